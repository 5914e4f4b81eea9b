#include "PageScanner.h"

#include "Awaits.h"

#include "GamePages.h"
#include "MarkFinder.h"
#include "NumberText.h"
#include "StringRules.h"
#include "TextSearch.h"

namespace tarmaq::bot {

namespace {
// How far short of the line's first "</A>" the first cut of a count line ends its length:
// a number of the game's page shapes, and enough for the cut to reach past that "</A>".
constexpr std::int64_t CountCutShortfall = 5;
// Likewise for the first cut of a link line, short of its first "\">".
constexpr std::int64_t TargetCutShortfall = 2;

// What the steps of a cycle look for on a page, found together.
const MarkFinder& StepMarks() {
    static const MarkFinder marks({game::ServiceLabel, game::DispatcherLabel, game::ProfitAllLink,
                                   game::AllowAllLink, game::RewardAllLink, game::FuelAllLink,
                                   game::BoardAllLink, game::StartAllLink});
    return marks;
}
} // namespace

const std::vector<std::size_t>* PageScanner::PlacesOf(std::u16string_view pattern) const {
    const MarkFinder& marks = StepMarks();
    const std::size_t index = marks.IndexOf(pattern);
    if (index == marks.size())
        return nullptr;
    const std::u16string_view text = lines_.Text();
    if (!marksFound_ || marksRevision_ != lines_.Revision() || marksText_ != text.data() ||
        marksSize_ != text.size()) {
        marks_ = marks.PlacesIn(text);
        marksRevision_ = lines_.Revision();
        marksText_ = text.data();
        marksSize_ = text.size();
        marksFound_ = true;
    }
    return &marks_[index];
}

Task<> PageScanner::LoadPageLines() {
    // Read first: a failed read leaves the previous page's lines in place.
    std::vector<std::u16string> body{u"document", u"body", u"innerHTML"};
    auto html = co_await ReadProperty(bridge_, std::move(body));
    lines_.Assign(std::move(html));
}

bool PageScanner::PageTextContains(std::u16string_view marker) const {
    if (const auto* places = PlacesOf(marker))
        return !places->empty();
    return lines_.Contains(marker);
}

std::u16string PageScanner::ReadSectionCount(std::u16string_view line,
                                             std::u16string_view label) const {
    // From the end of the label on, a cut that reaches past the line's first "</A>", then
    // everything up to the markup before that "</A>".
    const std::int64_t linkClose = Pos(game::LinkClose, line);
    const std::int64_t labelAt = Pos(label, line);
    auto cut = Cut(line, labelAt + std::int64_t(label.size()), linkClose - CountCutShortfall);
    const std::int64_t cutClose = Pos(game::LinkClose, cut);
    cut = Cut(cut, 1, cutClose - 1 - std::int64_t(game::MarkupAfterCount));
    // What is left is the count part: a space, the count and its wrapping.
    cut = ReplaceEvery(cut, game::CountOpen, u"");
    return ReplaceEvery(cut, game::CountClose, u"");
}

SectionCheck
PageScanner::CheckSectionCount(std::u16string_view label,
                               const std::function<std::u16string()>& thresholdText) const {
    SectionCheck check;
    // One line's finding; false when the check ends with it.
    const auto examine = [&](std::u16string_view line) {
        try {
            check.lastCut = ReadSectionCount(line, label);
            const std::int32_t threshold = StrToInt(thresholdText());
            const std::int32_t count = StrToInt(*check.lastCut);
            check.findings.push_back(
                {count >= threshold ? SectionCount::Enough : SectionCount::NotEnough, count});
            return check.findings.back().verdict == SectionCount::NotEnough;
        } catch (const ConversionError&) {
            check.failure = std::current_exception();
            return false;
        }
    };
    const PageText& page = lines_;
    if (!PageText::OnOneLine(label)) {
        // On every line, or on none: read line by line.
        if (page.Contains(std::u16string(label) + std::u16string(game::NoCountEnd)))
            return {{{SectionCount::NotEnough}}, {}, {}};
        for (std::size_t i = page.FirstLineWith(label); i < page.size() && examine(page[i]);
             i = page.FirstLineWith(label, i + 1)) {
        }
        return check;
    }
    // Every place of the label, found in one pass over the text; the no-count form is the
    // label followed by its end, and then no line is looked at.
    const std::u16string_view text = page.Text();
    std::vector<std::size_t> found;
    const std::vector<std::size_t>* places = PlacesOf(label);
    if (!places) {
        const TextFinder finder(label);
        for (std::size_t at = finder.In(text); at != std::u16string_view::npos;
             at = finder.In(text, at + 1))
            found.push_back(at);
        places = &found;
    }
    for (const std::size_t at : *places)
        if (text.substr(at + label.size()).starts_with(game::NoCountEnd))
            return {{{SectionCount::NotEnough}}, {}, {}};
    std::size_t examinedUpTo = 0; // the end of the last line examined
    for (const std::size_t at : *places) {
        if (at < examinedUpTo)
            continue; // the same line again
        const auto line = page.LineAround(at);
        examinedUpTo = page.EndOf(line);
        if (!examine(line))
            break;
    }
    return check;
}

std::optional<std::u16string>
PageScanner::FindActionLink(std::u16string_view linkId,
                            const std::function<void()>& beforeLine) const {
    const PageText& page = lines_;
    std::u16string_view line;
    const auto* places = PlacesOf(linkId);
    if (PageText::OnOneLine(linkId) && !beforeLine) {
        // The id's first place in the text is on the first line that holds it.
        const std::size_t at = places
                                   ? (places->empty() ? std::u16string_view::npos : places->front())
                                   : TextFinder(linkId).In(page.Text());
        if (at == std::u16string_view::npos)
            return std::nullopt;
        line = page.LineAround(at);
    } else {
        const std::size_t index =
            places ? (places->empty() ? page.size() : page.LineAt(places->front()))
                   : page.FirstLineWith(linkId);
        if (beforeLine) {
            // Every line up to the link's, or all of them, has been looked at.
            const std::size_t examined = index < page.size() ? index + 1 : page.size();
            for (std::size_t i = 0; i < examined; ++i)
                beforeLine();
        }
        if (index >= page.size())
            return std::nullopt;
        line = page[index];
    }
    // From the "=" after the line's first "href" to just before its first "\">" (a cut
    // that reaches past that "\">" when the href stands before it), then the target is
    // made absolute on BaseUrl.
    const std::int64_t targetEnd = Pos(game::TargetEnd, line);
    const std::int64_t href = Pos(game::Href, line);
    auto work = Cut(line, href + std::int64_t(game::Href.size()), targetEnd - TargetCutShortfall);
    const std::int64_t cutEnd = Pos(game::TargetEnd, work);
    work = Cut(work, 1, cutEnd - 1);
    return ReplaceEvery(work, game::SiteRelativeTarget, baseUrl_);
}

} // namespace tarmaq::bot
