#pragma once

#include "BotState.h"
#include "Bridge.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::bot {

// What one line of a section-count check says.
enum class SectionCount {
    NotEnough, // fewer than the threshold, or the section shows no count at all
    Enough,    // at least the threshold
};

// A section-count check's findings, in line order. Enough, when found, is the last; there
// are none when no line holds the label. A threshold or count that is no whole number ends
// the check: `failure` holds that error, to be raised once the findings before it have
// been acted on.
struct SectionCheck {
    std::vector<SectionCount> findings;
    std::exception_ptr failure;
};

// The page scanning the phases use: the body HTML as the bridge serialises it, cut at
// fixed distances from the markers of GamePages.h. Nothing here navigates or touches the
// flags.
class PageScanner {
public:
    PageScanner(BotState& state, browser::Bridge& bridge) : state_(state), bridge_(bridge) {}

    // PageLines becomes document.body.innerHTML of the page now shown, as lines.
    void LoadPageLines();

    bool PageTextContains(std::u16string_view marker) const;

    // The count text beside the label on the line; also left in WorkText.
    std::u16string ReadSectionCount(std::u16string_view line, std::u16string_view label);

    // The section-count check on the lines read last: a section that shows no count is
    // not enough (no line is looked at); otherwise every line holding the label, in
    // order, until one shows at least the threshold. The threshold text is asked for and
    // read as a number anew for every such line, before its count.
    SectionCheck CheckSectionCount(std::u16string_view label,
                                   const std::function<std::u16string()>& thresholdText);

    // On the first line holding the id, WorkText becomes the link's absolute address.
    // beforeLine, when given, runs before each line is examined.
    bool FindActionLink(std::u16string_view linkId,
                        const std::function<void()>& beforeLine = nullptr);

private:
    BotState& state_;
    browser::Bridge& bridge_;
};

} // namespace tarmaq::bot
