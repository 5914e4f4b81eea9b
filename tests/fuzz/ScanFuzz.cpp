// libFuzzer target: the page scanner and the whole-number reader on any page text.
#include "BotState.h"
#include "FakeBridge.h"
#include "PageScanner.h"
#include "Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first line is the threshold text, the rest the page.
    const auto brk = bytes.find('\n');
    const std::u16string threshold = bot::Utf8ToUtf16(bytes.substr(0, brk));
    test::FakeBridge bridge;
    bridge.page.body = bot::Utf8ToUtf16(brk == std::string::npos ? std::string() : bytes.substr(brk + 1));

    bot::BotState state;
    state.BaseUrl = u"http://127.0.0.1:8480";
    bot::PageScanner scanner(state, bridge);
    scanner.LoadPageLines();
    for (const auto* label : {u"<SPAN>Сервис</SPAN>", u"<SPAN>Диспетчерская</SPAN>"}) {
        int enough = 0;
        try {
            scanner.CheckSectionCount(
                label, [&] { return threshold; }, [] {}, [&] { ++enough; });
        } catch (const bot::ConversionError&) {
        }
        if (enough > 1)
            std::abort(); // the enough action runs at most once
    }
    for (const auto* id : {u"profitAllLink", u"allowAllLink", u"fuelAllLink"})
        scanner.FindActionLink(id);
    scanner.PageTextContains(u"Найден ключ");
    scanner.PageTextContains(u"a\r\nb");
    for (const auto& line : state.PageLines) {
        scanner.ReadSectionCount(line, u"<SPAN>Сервис</SPAN>");
        if (line.find_first_of(u"\r\n") != std::u16string::npos)
            std::abort(); // no line holds a break
    }
    try {
        const auto value = bot::StrToInt(threshold);
        (void)value;
    } catch (const bot::ConversionError&) {
    }
    const auto text = bot::Utf16ToUtf8(bridge.page.body);
    if (bot::Utf8ToUtf16(text) != bridge.page.body)
        std::abort(); // UTF-8 round trip of what came from UTF-8
    return 0;
}
