#include "CycleFigures.h"

#include "Journal.h"

#include <algorithm>
#include <vector>

namespace tarmaq::journal {

namespace {

// Reads and writes of one member of a row, whatever it holds.
template <auto Member> std::optional<std::int64_t> Get(const CycleRow& row) {
    const auto& value = row.*Member;
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::optional<int>>)
        return value ? std::optional<std::int64_t>(*value) : std::nullopt;
    else
        return std::int64_t(value);
}
template <auto Member> void Set(CycleRow& row, std::optional<std::int64_t> value) {
    auto& field = row.*Member;
    using Value = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<Value, std::optional<int>>)
        field = value ? std::optional<int>(int(*value)) : std::nullopt;
    else if constexpr (std::is_same_v<Value, bool>)
        field = value.value_or(0) != 0;
    else
        field = int(value.value_or(0));
}

#define TARMAQ_FIGURE(member) &Get<&CycleRow::member>, &Set<&CycleRow::member>

constexpr Figure Figures[] = {
    {"firms_ready", "Фирм готово", FigureKind::MaybeCount, nullptr, TARMAQ_FIGURE(firmsReady)},
    {"profit_collected", "Сборы прибыли", FigureKind::Flag, &Totals::profitCollections,
     TARMAQ_FIGURE(profitCollected)},
    {"transits_waiting", "Транзитов ждало", FigureKind::MaybeCount, nullptr,
     TARMAQ_FIGURE(transitsWaiting)},
    // The accept links followed are in the totals; the table, narrow enough to be seen
    // whole, counts the aircraft.
    {"accepts", "Приемов (переходов)", FigureKind::Count, &Totals::accepts, TARMAQ_FIGURE(accepts),
     /*shownAfter*/ {}, /*inTable*/ false},
    {"rewards", "Награды", FigureKind::Count, &Totals::rewards, TARMAQ_FIGURE(rewards)},
    {"awards", "Находки", FigureKind::Count, &Totals::awards, TARMAQ_FIGURE(awards)},
    {"keys", "Ключи", FigureKind::Count, &Totals::keys, TARMAQ_FIGURE(keys)},
    {"sent", "Отправлено цепочек", FigureKind::Flag, &Totals::chainsSent, TARMAQ_FIGURE(sent)},
    {"failed_loads", "Сбои загрузки", FigureKind::Count, &Totals::failedLoads,
     TARMAQ_FIGURE(failedLoads)},
    {"relogins", "Повторные входы", FigureKind::Count, &Totals::relogins, TARMAQ_FIGURE(relogins)},
    // What was read, then what was done: the aircraft beside the transits that waited.
    {"aircraft_accepted", "Принято самолетов", FigureKind::Count, &Totals::aircraftAccepted,
     TARMAQ_FIGURE(aircraftAccepted), /*shownAfter*/ "transits_waiting"},
};

#undef TARMAQ_FIGURE

} // namespace

std::span<const Figure> CycleFigures() {
    return Figures;
}

const Figure* FigureOf(std::string_view column) {
    for (const Figure& figure : Figures)
        if (figure.column == column)
            return &figure;
    return nullptr;
}

std::span<const Figure* const> FiguresAsShown() {
    static const std::vector<const Figure*> shown = [] {
        std::vector<const Figure*> ordered;
        for (const Figure& figure : Figures)
            if (figure.shownAfter.empty())
                ordered.push_back(&figure);
        for (const Figure& figure : Figures) {
            if (figure.shownAfter.empty())
                continue;
            auto place = std::find(ordered.begin(), ordered.end(), FigureOf(figure.shownAfter));
            // After those already placed there; at the end when that figure is not in place.
            if (place != ordered.end())
                for (++place; place != ordered.end() && (*place)->shownAfter == figure.shownAfter;)
                    ++place;
            ordered.insert(place, &figure);
        }
        return ordered;
    }();
    return shown;
}

} // namespace tarmaq::journal
