#pragma once

#include "Bridge.h"
#include "PageText.h"
#include "Task.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::bot {

// What one line of a section-count check says.
enum class SectionCount {
    NotEnough, // fewer than the threshold, or the section shows no count at all
    Enough,    // at least the threshold
};

// One label line's finding, and the count it read.
struct SectionFinding {
    SectionCount verdict;
    std::int32_t count = 0; // 0 for a section that shows no count
};

// A section-count check's findings, in line order. Enough, when found, is the last; there
// are none when no line holds the label. A threshold or count that is no whole number ends
// the check: `failure` holds that error, to be raised once the findings before it have
// been acted on.
struct SectionCheck {
    std::vector<SectionFinding> findings;
    // The count text cut out beside the label on the last line examined, also when it is
    // no number; none when no line was examined.
    std::optional<std::u16string> lastCut;
    std::exception_ptr failure;
};

// The page scanning the phases use: the body HTML as the bridge serialises it, cut at
// fixed distances from the markers of GamePages.h. It returns what it cuts; nothing here
// navigates or touches the flags.
class PageScanner {
public:
    // Reads pages into `lines` (the state's PageLines) and makes links absolute on
    // `baseUrl` (the state's BaseUrl as it is at the time of the cut).
    PageScanner(PageText& lines, const std::u16string& baseUrl, browser::Bridge& bridge)
        : lines_(lines), baseUrl_(baseUrl), bridge_(bridge) {}

    // The lines become document.body.innerHTML of the page now shown.
    Task<> LoadPageLines();

    bool PageTextContains(std::u16string_view marker) const;

    // The count text beside the label on the line.
    std::u16string ReadSectionCount(std::u16string_view line, std::u16string_view label) const;

    // The section-count check on the lines read last: a section that shows no count is
    // not enough (no line is looked at); otherwise every line holding the label, in
    // order, until one shows at least the threshold. The threshold text is asked for and
    // read as a number anew for every such line, before its count.
    SectionCheck CheckSectionCount(std::u16string_view label,
                                   const std::function<std::u16string()>& thresholdText) const;

    // The absolute address of the link on the first line holding the id; none when no
    // line does. beforeLine, when given, runs before each line is examined.
    std::optional<std::u16string>
    FindActionLink(std::u16string_view linkId,
                   const std::function<void()>& beforeLine = nullptr) const;

private:
    // The places of a mark a page step looks for (a section's label, an action link's id)
    // in the lines read last; none for any other pattern. Every such mark is found in one
    // pass over the text, when the first of them is asked for.
    const std::vector<std::size_t>* PlacesOf(std::u16string_view pattern) const;

    PageText& lines_;
    const std::u16string& baseUrl_;
    browser::Bridge& bridge_;
    // The marks' places, and the text they were found in.
    mutable std::vector<std::vector<std::size_t>> marks_;
    mutable std::uint64_t marksRevision_ = 0;
    mutable const char16_t* marksText_ = nullptr;
    mutable std::size_t marksSize_ = 0;
    mutable bool marksFound_ = false;
};

} // namespace tarmaq::bot
