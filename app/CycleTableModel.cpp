/*
 * Serves the journal's cycles to a table view and caches them in blocks of rows. Reload takes the
 * newest cycle's id and the number of rows, and drops the cached blocks. After that data gets each
 * row through RowAt, which reads a missing block from the journal with the same newest id, so row
 * numbers keep their meaning until the next Reload. The static functions for texts and colours
 * need no journal.
 */
#include "CycleTableModel.h"

#include "Journal.h"

#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <limits>

namespace tarmaq::app {

namespace {

// Enough for the screens a table fills and a little scrolling back and forth.
constexpr std::size_t KeptBlocks = 8;

QString Time(std::int64_t secondsSinceEpoch) {
    // Shown in the computer's local time.
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch)
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// An absent count becomes an invalid QVariant, which leaves the cell empty, so it differs from a
// count of 0.
QVariant Count(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant();
}

QString YesNo(bool yes) {
    return yes ? QStringLiteral("да") : QStringLiteral("нет");
}

} // namespace

// Reloads even for the same pointer, so no row of the previous journal stays in the cache.
void CycleTableModel::SetJournal(const journal::Journal* journal) {
    journal_ = journal;
    Reload();
}

void CycleTableModel::Reload() {
    // Views drop their indexes between begin and end of a reset. The journal's error is caught
    // inside so that endResetModel is still reached.
    beginResetModel();
    blocks_.clear();
    count_ = 0;
    if (journal_) {
        try {
            // The id is read first because the count is limited by it; a cycle begun between the
            // two calls is then left out of both.
            newest_ = journal_->NewestCycleId();
            // Qt counts rows in int, so a larger number is cut to the greatest int.
            count_ = int(std::min<std::int64_t>(journal_->CycleCount(newest_),
                                                std::numeric_limits<int>::max()));
        } catch (const journal::JournalError&) {
            count_ = 0; // the window says what is wrong; the table stays empty
        }
    }
    endResetModel();
}

int CycleTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : count_;
}

int CycleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Needs a journal, which data checks beforehand. The pointer leads into blocks_ and holds only
// until that block is dropped by a later call or by Reload.
const journal::CycleRow* CycleTableModel::RowAt(int row) const {
    // The division drops the remainder: row 600 gives 600 / 256 = 2, so its block starts at 512
    // and the row is number 88 in it.
    const std::int64_t first = row / BlockRows * std::int64_t(BlockRows);
    auto found = std::find_if(blocks_.begin(), blocks_.end(),
                              [&](const Block& b) { return b.first == first; });
    if (found == blocks_.end()) {
        Block block{first, {}};
        try {
            block.rows = journal_->Cycles(first, BlockRows, newest_);
        } catch (const journal::JournalError&) {
            // A failed read is not cached, so the next request for the row tries the journal
            // again.
            return nullptr;
        }
        blocks_.push_front(std::move(block));
        // At most 8 blocks of 256, or 2048 rows, are kept. The block read longest ago goes first,
        // even if it was used since.
        if (blocks_.size() > KeptBlocks)
            blocks_.pop_back();
        found = blocks_.begin();
    }
    const std::size_t at = std::size_t(row - first);
    // The last block may hold fewer rows than were asked for, so the position is checked.
    return at < found->rows.size() ? &found->rows[at] : nullptr;
}

QStringList CycleTableModel::WidestTexts(int column) {
    // Which digit is widest depends on the font, so there is one text for each: "dd.dd" gives
    // "00.00", "11.11" and so on.
    const auto digits = [](const char* pattern) {
        QStringList texts;
        for (char digit = '0'; digit <= '9'; ++digit)
            texts << QString::fromLatin1(pattern).replace(QLatin1Char('d'), QLatin1Char(digit));
        return texts;
    };
    switch (Column(column)) {
    case Started:
    case Ended:
        return digits("dd.dd.dddd dd:dd:dd");
    case Way:
        return {QStringLiteral("портал"), QStringLiteral("сайт игры")};
    case Outcome: {
        QStringList texts;
        for (const auto outcome :
             {journal::Outcome::UnderWay, journal::Outcome::Done, journal::Outcome::Idle,
              journal::Outcome::Stalled, journal::Outcome::Stopped})
            texts << OutcomeText(outcome);
        return texts;
    }
    case ProfitCollected:
    case Sent:
        return {YesNo(true), YesNo(false)};
    case ColumnCount:
        return {};
    default:
        // The remaining columns are counts, sized for four digits.
        return digits("dddd");
    }
}

QString CycleTableModel::OutcomeText(journal::Outcome outcome) {
    switch (outcome) {
    case journal::Outcome::UnderWay:
        return QStringLiteral("идет");
    case journal::Outcome::Done:
        return QStringLiteral("выполнен");
    case journal::Outcome::Idle:
        return QStringLiteral("нечего делать");
    case journal::Outcome::Stalled:
        return QStringLiteral("не завершен");
    case journal::Outcome::Stopped:
        return QStringLiteral("остановлен");
    }
    return {};
}

QColor CycleTableModel::OutcomeColour(journal::Outcome outcome) {
    switch (outcome) {
    case journal::Outcome::UnderWay:
        return QColor(0xFF, 0xF3, 0xC4);
    case journal::Outcome::Done:
        return QColor(0xD5, 0xEE, 0xCF);
    case journal::Outcome::Idle:
        return QColor(0xEC, 0xEC, 0xEC);
    case journal::Outcome::Stalled:
        return QColor(0xF8, 0xD6, 0xAA);
    case journal::Outcome::Stopped:
        return QColor(0xD9, 0xE1, 0xEE);
    }
    return {};
}

QVariant CycleTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !journal_)
        return {};
    const journal::CycleRow* row = RowAt(index.row());
    if (!row)
        return {};
    if (role == Qt::BackgroundRole)
        return OutcomeColour(row->outcome);
    // Relies on the order of the enum: each column from FirmsReady on is aligned right, the yes
    // and no columns among them.
    if (role == Qt::TextAlignmentRole && index.column() >= FirmsReady)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(index.column())) {
    case Started:
        return Time(row->started);
    case Ended:
        // A cycle with no end recorded shows an empty cell.
        return row->ended ? Time(*row->ended) : QString();
    case Way:
        return row->way == "portal" ? QStringLiteral("портал") : QStringLiteral("сайт игры");
    case Outcome:
        return OutcomeText(row->outcome);
    case FirmsReady:
        return Count(row->firmsReady);
    case ProfitCollected:
        return YesNo(row->profitCollected);
    case TransitsWaiting:
        return Count(row->transitsWaiting);
    case Accepts:
        return row->accepts;
    case Rewards:
        return row->rewards;
    case Awards:
        return row->awards;
    case Keys:
        return row->keys;
    case Sent:
        return YesNo(row->sent);
    case FailedLoads:
        return row->failedLoads;
    case Relogins:
        return row->relogins;
    case ColumnCount:
        break;
    }
    return {};
}

QVariant CycleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // One title for each of the 14 columns, in the order of the enum; a new column needs its title
    // at the same place.
    static const char* const Titles[] = {
        "Начало",  "Конец",   "Вход",    "Итог",  "Фирм готово", "Прибыль", "Транзитов",
        "Принято", "Награды", "Находки", "Ключи", "Отправлено",  "Сбои",    "Повт. входы"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(Titles[section]) : QVariant();
}

} // namespace tarmaq::app
