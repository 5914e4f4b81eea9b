// libFuzzer target: the page scanner and the whole-number reader on any page text.
#include "BotState.h"
#include "FakeBridge.h"
#include "GamePages.h"
#include "NumberText.h"
#include "PageScanner.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first line is the threshold text, the rest the page.
    const auto brk = bytes.find('\n');
    const std::u16string threshold = text::Utf8ToUtf16(bytes.substr(0, brk));
    test::FakeBridge bridge;
    bridge.page.body =
        text::Utf8ToUtf16(brk == std::string::npos ? std::string() : bytes.substr(brk + 1));

    bot::BotState state;
    state.BaseUrl = u"http://127.0.0.1:8480";
    bot::PageScanner scanner(state.PageLines, state.BaseUrl, bridge);
    test::RunAtOnce(scanner.LoadPageLines());
    for (const auto label : {bot::game::ServiceLabel, bot::game::DispatcherLabel}) {
        const auto check = scanner.CheckSectionCount(label, [&] { return threshold; });
        const auto enough =
            std::count_if(check.findings.begin(), check.findings.end(),
                          [](const auto& f) { return f.verdict == bot::SectionCount::Enough; });
        if (enough > 1 ||
            (enough == 1 && check.findings.back().verdict != bot::SectionCount::Enough))
            std::abort(); // enough is found at most once, and last
        if (enough == 1 && check.failure)
            std::abort(); // a failure ends the check before anything is enough
    }
    for (const auto id :
         {bot::game::ProfitAllLink, bot::game::AllowAllLink, bot::game::FuelAllLink})
        scanner.FindActionLink(id);
    // The labels and link ids are found together in one pass: each is on the page exactly
    // when a plain search finds it.
    for (const auto mark :
         {bot::game::ServiceLabel, bot::game::DispatcherLabel, bot::game::ProfitAllLink,
          bot::game::AllowAllLink, bot::game::RewardAllLink, bot::game::FuelAllLink,
          bot::game::BoardAllLink, bot::game::StartAllLink})
        if (scanner.PageTextContains(mark) != (bridge.page.body.find(mark) != std::u16string::npos))
            std::abort();
    scanner.PageTextContains(bot::game::KeyFoundMark);
    scanner.PageTextContains(u"a\r\nb");
    for (const auto line : state.PageLines) {
        scanner.ReadSectionCount(line, bot::game::ServiceLabel);
        if (line.find_first_of(u"\r\n") != std::u16string::npos)
            std::abort(); // no line holds a break
    }
    try {
        const auto value = bot::StrToInt(threshold);
        (void)value;
    } catch (const bot::ConversionError&) {
    }
    const auto text = text::Utf16ToUtf8(bridge.page.body);
    if (text::Utf8ToUtf16(text) != bridge.page.body)
        std::abort(); // UTF-8 round trip of what came from UTF-8
    return 0;
}
