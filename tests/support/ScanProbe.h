#pragma once

// Reads a page as the bot reads it: counts beside section labels and link targets.

#include "PageScanner.h"
#include "Utf8.h"

#include <string>

namespace tarmaq::test {

// The count text shown beside the label (threshold 0), "nothing" for the no-count form,
// "none" without a label line.
inline std::string SectionCount(const bot::PageScanner& scanner, std::u16string_view label) {
    const auto check = scanner.CheckSectionCount(label, [] { return std::u16string(u"0"); });
    if (check.failure)
        std::rethrow_exception(check.failure);
    if (check.findings.empty())
        return "none";
    if (check.findings.back().verdict == bot::SectionCount::NotEnough)
        return "nothing";
    return text::Utf16ToUtf8(check.lastCut.value_or(u""));
}

// The absolute address of the link, or empty when the page does not offer it.
inline std::string ActionLink(const bot::PageScanner& scanner, std::u16string_view id) {
    return text::Utf16ToUtf8(scanner.FindActionLink(id).value_or(u""));
}

} // namespace tarmaq::test
