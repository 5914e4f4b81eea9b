#pragma once

#include "BotState.h"
#include "Bridge.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::bot {

// Splits a text into lines at CR, LF or CRLF (one break); no empty last line after a
// final break; an empty text gives no lines.
void SplitPageLines(std::u16string_view text, std::vector<std::u16string>& lines);

// The page scanning the phases use: the body HTML as the bridge serialises it, cut at
// fixed distances from fixed markers. Nothing here navigates or touches the flags.
class PageScanner {
public:
    PageScanner(BotState& state, browser::Bridge& bridge) : state_(state), bridge_(bridge) {}

    // PageLines becomes the lines of document.body.innerHTML of the page now shown.
    void LoadPageLines();

    bool PageTextContains(std::u16string_view marker) const;

    // The count text beside the label on the line; also left in WorkText.
    std::u16string ReadSectionCount(std::u16string_view line, std::u16string_view label);

    // The section-count check. The threshold text is asked for anew for every label
    // line and read before the count. notEnough may run once per line; enough runs at
    // most once and always last.
    void CheckSectionCount(std::u16string_view label,
                           const std::function<std::u16string()>& thresholdText,
                           const std::function<void()>& notEnough,
                           const std::function<void()>& enough);

    // On the first line holding the id, WorkText becomes the link's absolute address.
    // beforeLine, when given, runs before each line is examined.
    bool FindActionLink(std::u16string_view linkId,
                        const std::function<void()>& beforeLine = nullptr);

private:
    BotState& state_;
    browser::Bridge& bridge_;
};

} // namespace tarmaq::bot
