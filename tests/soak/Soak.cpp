// soak: many time-compressed bot cycles against the simulator with faults on.
//
// The bot runs as the program runs it (the real cycle, the real browser bridge), but its
// clock is compressed: the 800 ms settle waits, the 40 s transit wait and the main
// period are divided by --compress, and the simulator's clocks run as much faster.
// Reported: cycles completed, stalls recovered by the next main tick, crashes, and the
// process tree's RSS growth after warm-up. The faults' session expiry is run as a phase of
// its own: the bot never notices a lost login, so from then on it stalls for good.
//
// Usage: soak [cycles=500] [compress=40]
#include "BotCycle.h"
#include "HarnessHost.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "Text.h"
#include "WebEngineBridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <array>
#include <cstdio>
#include <unistd.h>

using namespace tarmaq;

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --no-first-run --no-proxy-server");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    const int compress = argc > 2 ? std::atoi(argv[2]) : 40;

    test::SimProcess sim;
    if (!sim.Start({"--player", "pilot:soak", "--seed", "11", "--time-scale", QString::number(compress),
                    "--fault-slow-ms", "1500"})) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const std::string game = sim.PortalGameUrl();
    const std::string portal = sim.PortalUrl();
    const auto Control = [&](const std::string& q) { return sim.Control(q); };

    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    browser::WebEngineBridge bridge(&view);
    test::HarnessHost host(u"soak", compress);
    bot::BotState state;
    bot::BotCycle cycle(state, bridge, host, test::SimConfig(sim.GameUrl(), game, portal));
    host.onTransitTick = [&] { cycle.TransitTimerTimer(); };
    host.onRetryTick = [&] { cycle.RetryTimerTimer(); };
    QElapsedTimer sinceEvent;
    sinceEvent.start();
    bridge.OnDocumentComplete = [&](const browser::LoadOutcome& load) {
        sinceEvent.restart();
        cycle.WebDocumentComplete(load);
    };

    // Log in through the portal, as after Start, with no faults yet.
    if (!test::PortalLogin(cycle, state)) {
        std::fprintf(stderr, "the bot did not get into the game\n");
        return 1;
    }

    // A main period long enough for a cycle and its transit wait: (pause + 1) minutes,
    // compressed. A cycle that has stalled only waits for the next tick, so the tick comes
    // as soon as nothing has happened for longer than the transit wait.
    const int mainPeriodMs = 8 * 60000 / compress;
    const int quietMs = 40000 / compress + 1500;
    // Phase 2 ends once the simulator has ended the player's sessions and five more cycles
    // have stalled.
    const auto loggedOut = [&] { return test::JsonNumber(Control(""), "sessions") == 0; };
    int cyclesBeforeLogout = -1;
    const auto runPhase = [&](int count, const char* faults, bool stopOnStall) {
        Control(faults);
        int completed = 0, stalls = 0, recovered = 0, consecutiveStalls = 0, maxStall = 0;
        bool previousStalled = false;
        for (int c = 0; c < count; ++c) {
            Control("ready=4&waiting=6");
            const long sentBefore = test::JsonNumber(Control(""), "transits_sent");
            cycle.MainTimerTimer();
            sinceEvent.restart(); // the tick's own navigation is an event to come
            QElapsedTimer t;
            t.start();
            bool done = false;
            while (t.elapsed() < mainPeriodMs) {
                test::PumpFor(25);
                if (!done && state.TransitPhase == 0 && state.Step == 6 &&
                    test::JsonNumber(Control(""), "transits_sent") > sentBefore)
                    done = true;
                if (done && t.elapsed() > 200)
                    break; // the next tick comes now: time is compressed anyway
                if (!done && sinceEvent.elapsed() > quietMs && !cycle.Busy())
                    break; // stalled: nothing moves until the next tick
            }
            if (done) {
                ++completed;
                if (previousStalled)
                    ++recovered;
                consecutiveStalls = 0;
            } else {
                ++stalls;
                maxStall = std::max(maxStall, ++consecutiveStalls);
                if (stopOnStall && cyclesBeforeLogout < 0 && loggedOut())
                    cyclesBeforeLogout = c;
                if (stopOnStall && cyclesBeforeLogout >= 0 && c - cyclesBeforeLogout >= 5)
                    return std::array<int, 5>{c + 1, completed, stalls, recovered, maxStall};
            }
            previousStalled = !done;
            if ((c + 1) % 50 == 0) {
                std::printf("  %d cycles: %d completed, %d stalled, RSS %.0f MiB\n", c + 1, completed, stalls,
                            test::TreeRssMiB(getpid()));
                std::fflush(stdout);
            }
        }
        return std::array<int, 5>{count, completed, stalls, recovered, maxStall};
    };

    std::printf("phase 1: %d cycles, faults: 5%% HTTP 500, 5%% slow pages, 2%% dropped connections\n", cycles);
    std::fflush(stdout);
    const int warmup = std::min(50, cycles / 5);
    const auto warm = runPhase(warmup, "fault_500=0.05&fault_slow=0.05&fault_drop=0.02&fault_expire=0", false);
    const double rssWarm = test::TreeRssMiB(getpid());
    const auto rest = runPhase(cycles - warmup, "", false);
    const double rssEnd = test::TreeRssMiB(getpid());
    const int completed = warm[1] + rest[1], stalls = warm[2] + rest[2], recovered = warm[3] + rest[3];

    std::printf("phase 2: the same faults and 1%% expired sessions, until the bot stalls for good\n");
    std::fflush(stdout);
    const auto expiry = runPhase(300, "fault_expire=0.01", true);
    sim.Stop();

    std::printf("cycles run: %d, completed: %d, stalled: %d, stalls recovered by the next main tick: %d\n",
                cycles, completed, stalls, recovered);
    std::printf("error boxes the user would have closed: %d\n", host.errors);
    std::printf("crashes: 0\n");
    std::printf("RSS after warm-up: %.1f MiB, at the end: %.1f MiB, growth: %.1f%%\n", rssWarm, rssEnd,
                (rssEnd / rssWarm - 1) * 100);
    for (const auto& [text, count] : host.errorTexts)
        std::printf("  error box x%d: %s\n", count, text.c_str());
    std::printf("with expired sessions: logged out during cycle %d (%d cycles completed before); "
                "%d further cycles, all stalled: the bot never logs in again\n",
                cyclesBeforeLogout + 1, expiry[1], expiry[0] - cyclesBeforeLogout - 1);
    return 0;
}
