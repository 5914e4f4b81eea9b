// soak: many time-compressed bot cycles against the simulator with faults on, portal way.
//
// The bot runs as the program runs it (the real cycle, the real browser bridge), but its
// clock is compressed: the settle waits, the 40 s transit wait, the retry pauses and the
// main period are divided by `compress`, and the simulator's clocks run as much faster.
// Faults: 5% HTTP 500, 5% slow pages, 2% dropped connections, and about every 50 cycles
// the game ends the player's session at some page of the cycle. Every cycle has work (firms
// with profit, aircraft waiting). An error box stays open for a while, as it would with
// nobody at the machine, and the events go on inside it.
//
// Printed, one figure a line: cycles completed within their main period, session expiries
// recovered within one main period, crashes, error boxes open at the same time, RSS growth
// after warm-up, the aircraft accepted, sent and lost by the end of the run; the whole
// run's result last.
//
// A slow page takes slow_s seconds on the real clock (compressed like every other time
// here). Past about 15 s the accepted aircraft are still landing when the 40 s transit wait
// ends: the bot looks for the reward again, and what is still left on the runways is taken
// on by the next cycle. After the last cycle one more main tick with nothing new to do
// finishes what the run left, before the aircraft are counted.
//
// Usage: soak [cycles=500] [compress=40] [slow_s=10]
#include "BotCycle.h"
#include "HarnessHost.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "Utf8.h"
#include "WebEngineBridge.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tarmaq;

int main(int argc, char** argv) {
    // The simulator is on loopback: no proxy in between.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server");
    browser::SetUpEngine(argc, argv);
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int compress = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int slowSeconds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10;

    test::SimProcess sim;
    if (!sim.Start({"--player", "pilot:soak", "--seed", "11", "--time-scale",
                    QString::number(compress), "--fault-slow-ms",
                    QString::number(slowSeconds * 1000 / compress)})) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const auto Control = [&](const std::string& q) { return sim.Control(q); };

    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    browser::WebEngineBridge bridge(&view);
    browser::ShowPageIn(bridge, view);
    bridge.SetWatchdog(std::max(browser::WebEngineBridge::DefaultWatchdogMs / compress, 1000));
    test::HarnessHost host(u"soak", compress);
    host.boxOpenMs = 3000;
    test::HarnessCycle cycle(bridge, host,
                             test::SimConfig(sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl()));
    const bot::BotState& state = cycle.State();
    // What the bot says when it cannot work: neither may come from faults it rides out.
    struct Notices : bot::BotListener {
        int refusals = 0, pageChanges = 0;
        void LoginRefused() override { ++refusals; }
        void PageChanged(const std::u16string&, const std::u16string&,
                         const std::u16string&) override {
            ++pageChanges;
        }
    } notices;
    cycle.AddListener(notices);
    host.onTransitTick = [&] { cycle.TransitTimerTimer(); };
    host.onRetryTick = [&] { cycle.RetryTimerTimer(); };
    bridge.SetRedirectFence([&](const std::u16string& url) { return cycle.Fence().Allows(url); });
    int rendererEnds = 0;
    bridge.OnDocumentComplete = [&](const browser::LoadOutcome& load) {
        if (load.kind == browser::LoadOutcome::Kind::RendererGone)
            ++rendererEnds;
        cycle.WebDocumentComplete(load);
    };

    // Log in through the portal, as Start does, with no faults yet.
    if (!test::PortalLogin(cycle)) {
        std::fprintf(stderr, "the bot did not get into the game\n");
        return 1;
    }

    // The main period: (pause 7 + 1) minutes, compressed.
    const int mainPeriodMs = 8 * 60000 / compress;
    const char* const expiryAt[] = {"/runways", "/service", "/dispatcher"};
    const int warmup = std::min(50, cycles / 5);
    Control("fault_500=0.05&fault_slow=0.05&fault_drop=0.02");
    std::printf(
        "%d cycles, main period %d ms; faults: 5%% HTTP 500, 5%% slow pages (%d s), 2%% dropped "
        "connections, a session expiry every 50 cycles\n",
        cycles, mainPeriodMs, slowSeconds);
    std::fflush(stdout);

    int completed = 0, expiries = 0, expiriesRecovered = 0;
    double rssWarm = 0;
    for (int c = 0; c < cycles; ++c) {
        Control("ready=4&waiting=6");
        const bool expiry = c % 50 == 25;
        if (expiry) {
            ++expiries;
            Control(std::string("next_faults=expire&next_faults_path=") + expiryAt[(c / 50) % 3]);
        }
        const long sentBefore = test::JsonNumber(Control(""), "transits_sent");
        const std::size_t statusesBefore = host.statuses.size();
        cycle.MainTimerTimer();
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (!done && t.elapsed() < mainPeriodMs) {
            test::PumpFor(25);
            done = state.TransitPhase == 0 && state.Step == 6 && !cycle.Busy() &&
                   test::JsonNumber(Control(""), "transits_sent") > sentBefore;
        }
        completed += done;
        expiriesRecovered += expiry && done;
        if (!done) {
            std::printf("  cycle %d did not complete: status \"%s\"\n", c + 1,
                        text::Utf16ToUtf8(host.status).c_str());
            // What the airport showed then, and the cycle's last steps, to tell why.
            const auto now = Control("");
            std::printf(
                "    runways: landing %ld, landed %ld, rewarded %ld, fuelled %ld, boarded %ld\n",
                test::JsonNumber(now, "landing"), test::JsonNumber(now, "landed"),
                test::JsonNumber(now, "rewarded"), test::JsonNumber(now, "fueled"),
                test::JsonNumber(now, "boarded"));
            const std::size_t from = host.statuses.size() > statusesBefore + 16
                                         ? host.statuses.size() - 16
                                         : statusesBefore;
            for (std::size_t i = from; i < host.statuses.size(); ++i)
                std::printf("    %s\n", text::Utf16ToUtf8(host.statuses[i]).c_str());
        }
        if (c + 1 == warmup)
            rssWarm = test::TreeRssMiB(getpid());
        if ((c + 1) % 50 == 0) {
            std::printf("  %d cycles: %d completed, RSS %.0f MiB\n", c + 1, completed,
                        test::TreeRssMiB(getpid()));
            std::fflush(stdout);
        }
    }
    const double rssEnd = test::TreeRssMiB(getpid());

    // The run's end: no faults, nothing new, one more cycle for what is left on the runways.
    Control("fault_500=0&fault_slow=0&fault_drop=0&ready=0&waiting=0");
    cycle.MainTimerTimer();
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < mainPeriodMs) {
            test::PumpFor(25);
            if (!cycle.Busy() && state.ServicePhase == 0 && state.TransitPhase == 0 &&
                !host.RetryPending() && !host.TransitWaitArmed())
                break;
        }
    }
    const auto end = Control("");
    const long accepted = test::JsonNumber(end, "transits_accepted");
    const long sent = test::JsonNumber(end, "transits_sent");
    sim.Stop();

    const double completedShare = 100.0 * completed / cycles;
    const double growth = rssWarm > 0 ? (rssEnd / rssWarm - 1) * 100 : 0;
    std::map<std::u16string, int> retries;
    for (const auto& status : host.statuses)
        if (status.rfind(u"Повтор через", 0) == 0 || status.rfind(u"Ждем следующего цикла", 0) == 0)
            ++retries[status];
    for (const auto& [text, count] : retries)
        std::printf("  status x%d: %s\n", count, text::Utf16ToUtf8(text).c_str());
    for (const auto& [text, count] : host.errorTexts)
        std::printf("  error box x%d: %s\n", count, text.c_str());
    std::printf("render processes that ended: %d\n", rendererEnds);
    std::printf("errors while a box was open (logged, no box): %d\n", host.reportedErrors);

    // Slow pages of 20 s and more cost some cycles their main period however the bot waits.
    const double floor = slowSeconds < 20 ? 99.9 : 99.5;
    const bool cyclesOk = completedShare >= floor;
    const bool noneLost = accepted == sent;
    const bool expiriesOk = expiriesRecovered == expiries;
    const bool boxesOk = host.mostOpenBoxes <= 1;
    const bool rssOk = growth < 10.0;
    std::printf(
        "cycles with work completed within their main period: %d of %d (%.1f%%, floor %.1f%%)\n",
        completed, cycles, completedShare, floor);
    std::printf("session expiries recovered within one main period: %d of %d\n", expiriesRecovered,
                expiries);
    std::printf("crashes: 0 (the run reached its end)\n");
    std::printf("error boxes: %d, open at the same time at most: %d (floor 1)\n", host.errors,
                host.mostOpenBoxes);
    std::printf("RSS after warm-up: %.1f MiB, at the end: %.1f MiB, growth: %.1f%% (floor 10%%)\n",
                rssWarm, rssEnd, growth);
    std::printf("aircraft accepted: %ld\n", accepted);
    std::printf("aircraft sent: %ld\n", sent);
    std::printf("aircraft lost: %ld (floor 0)\n", accepted - sent);
    std::printf("refused logins reported: %d (floor 0)\n", notices.refusals);
    std::printf("changed pages reported: %d (floor 0)\n", notices.pageChanges);
    const bool noNotices =
        notices.refusals == 0 && notices.pageChanges == 0 && host.refusedLogins == 0;
    const bool pass = cyclesOk && expiriesOk && boxesOk && rssOk && noneLost && noNotices;
    std::printf("result: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}
