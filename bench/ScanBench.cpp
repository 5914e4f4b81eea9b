// bench-scan: page scanning over a 1 MiB body against one memmem pass over the same
// bytes, in the same run. Both are timed over many rounds, interleaved, and reported as
// medians with their spread; the last line is the ratio of the medians.
#include "BotState.h"
#include "FakeBridge.h"
#include "GamePages.h"
#include "PageScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tarmaq;

namespace {

// About 1 MiB of game-like lines; the labels and the link stand at the very end, so
// every search walks the whole page.
std::u16string MakeBody() {
    std::u16string body;
    const std::u16string filler = u"<LI><A href=\"./firm?id=12\" class=\"firm\"><SPAN "
                                  u"class=\"name\">Кафе «Полёт»</SPAN> — доход 120</A></LI>";
    while (body.size() * 2 < 1024 * 1024)
        body += filler + u"\r\n";
    std::u16string markup(bot::game::MarkupAfterCount, u' ');
    body += u"<LI><A href=\"./service\">" + std::u16string(bot::game::ServiceLabel) +
            u" (<SPAN>7</SPAN>)" + markup + u"</A></LI>\r\n";
    body += u"<P><A id=\"" + std::u16string(bot::game::ProfitAllLink) +
            u"\" href=\"./service?action=profit\">Собрать</A></P>\r\n";
    return body;
}

template <class F> double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

struct Spread {
    double median, low, high; // the median, and the 5th and 95th percentiles
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
    return {at(0.5), at(0.05), at(0.95)};
}

volatile std::size_t sink;

} // namespace

int main() {
    test::FakeBridge bridge;
    bridge.page.body = MakeBody();
    bot::BotState state;
    state.BaseUrl = u"http://127.0.0.1:8480";
    bot::PageScanner scanner(state.PageLines, state.BaseUrl, bridge);

    const char* bytes = reinterpret_cast<const char*>(bridge.page.body.data());
    const std::size_t size = bridge.page.body.size() * sizeof(char16_t);
    const char needle[] = "n\0o\0-\0s\0u\0c\0h\0-\0m\0a\0r\0k\0e\0r\0";

    const auto scan = [&] {
        test::RunAtOnce(scanner.LoadPageLines());
        const auto check =
            scanner.CheckSectionCount(bot::game::ServiceLabel, [] { return std::u16string(u"5"); });
        const bool found = scanner.FindActionLink(bot::game::ProfitAllLink).has_value();
        sink = check.findings.size() + found;
    };
    const auto pass = [&] {
        sink = reinterpret_cast<std::size_t>(memmem(bytes, size, needle, sizeof needle - 1));
    };

    // One round of each first, so that neither pays for the first touch of the pages.
    scan();
    pass();
    const int rounds = 300;
    std::vector<double> scans, passes, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double s = Seconds(scan);
        const double p = Seconds(pass);
        scans.push_back(s);
        passes.push_back(p);
        ratios.push_back(s / p);
    }
    const auto s = SpreadOf(scans), p = SpreadOf(passes), r = SpreadOf(ratios);
    std::printf("body: %zu bytes, %zu lines, %d rounds\n", size, state.PageLines.size(), rounds);
    std::printf("scan (LoadPageLines + CheckSectionCount + FindActionLink): median %.3f ms "
                "(5%%-95%%: %.3f-%.3f)\n",
                s.median * 1e3, s.low * 1e3, s.high * 1e3);
    std::printf("memmem pass: median %.3f ms (5%%-95%%: %.3f-%.3f)\n", p.median * 1e3, p.low * 1e3,
                p.high * 1e3);
    std::printf("per-round ratio: median %.2f (5%%-95%%: %.2f-%.2f)\n", r.median, r.low, r.high);
    // Reading a page costs a copy of it (the bridge hands it over) and one pass that finds
    // the labels and the links together.
    const double floor = 2.5, ratio = s.median / p.median;
    std::printf("scan/memmem ratio: %.2f (floor %.1f: %s)\n", ratio, floor,
                ratio <= floor ? "PASS" : "FAIL");
    return 0;
}
