// bench-scan: page scanning over a 1 MiB body against one memmem pass over the same
// bytes, in the same run. Prints the ratio on its last line.
#include "BotState.h"
#include "FakeBridge.h"
#include "PageScanner.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tarmaq;

namespace {


// About 1 MiB of game-like lines; the labels and the link stand at the very end, so
// every search walks the whole page.
std::u16string MakeBody() {
    std::u16string body;
    const std::u16string filler =
        u"<LI><A href=\"./firm?id=12\" class=\"firm\"><SPAN class=\"name\">Кафе «Полёт»</SPAN> — доход 120</A></LI>";
    while (body.size() * 2 < 1024 * 1024)
        body += filler + u"\r\n";
    std::u16string markup(73, u' ');
    body += u"<LI><A href=\"./service\"><SPAN>Сервис</SPAN> (<SPAN>7</SPAN>)" + markup + u"</A></LI>\r\n";
    body += u"<P><A id=\"profitAllLink\" href=\"./service?action=profit\">Собрать</A></P>\r\n";
    return body;
}

template <class F> double BestSeconds(int rounds, F&& f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

volatile std::size_t sink;

} // namespace

int main() {
    test::FakeBridge bridge;
    bridge.page.body = MakeBody();
    bot::BotState state;
    state.BaseUrl = u"http://127.0.0.1:8480";
    bot::PageScanner scanner(state, bridge);

    const int rounds = 30;
    const double scan = BestSeconds(rounds, [&] {
        scanner.LoadPageLines();
        int enough = 0;
        scanner.CheckSectionCount(
            u"<SPAN>Сервис</SPAN>", [] { return std::u16string(u"5"); }, [] {}, [&] { ++enough; });
        const bool found = scanner.FindActionLink(u"profitAllLink");
        sink = std::size_t(enough) + found + state.PageLines.size();
    });

    const char* bytes = reinterpret_cast<const char*>(bridge.page.body.data());
    const std::size_t size = bridge.page.body.size() * sizeof(char16_t);
    const char needle[] = "n\0o\0-\0s\0u\0c\0h\0-\0m\0a\0r\0k\0e\0r\0";
    const double memmemTime = BestSeconds(rounds, [&] {
        sink = reinterpret_cast<std::size_t>(memmem(bytes, size, needle, sizeof needle - 1));
    });

    std::printf("body: %zu bytes, %zu lines\n", size, state.PageLines.size());
    std::printf("scan (LoadPageLines + CheckSectionCount + FindActionLink): %.3f ms\n", scan * 1e3);
    std::printf("memmem pass: %.3f ms\n", memmemTime * 1e3);
    std::printf("scan/memmem ratio: %.2f\n", scan / memmemTime);
    return 0;
}
