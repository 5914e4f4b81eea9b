// soak: many time-compressed bot cycles against the simulator with faults on, portal way.
//
// The bot runs as the program runs it: a session (BotSession) on the real browser bridge,
// with its settings file, its log and its journal in a folder of its own. Its time is
// compressed through its environment: the settle waits, the 40 s transit wait, the retry
// pauses and the main period are divided by `compress`, and the simulator's clocks run as
// much faster. The soak begins each cycle itself with the main timer's tick, as soon as the
// one before is done (the timer's own ticks are off), and checks that it completes within
// the main period. Faults: 5% HTTP 500, 5% slow pages, 2% dropped connections, and about
// every 50 cycles the game ends the player's session at some page of the cycle. Every cycle
// has work (firms with profit, aircraft waiting). An error box stays open for a while, as it
// would with nobody at the machine, and the bot goes on meanwhile; an error that comes while
// it is open is only logged, as the window does.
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
#include "BotSession.h"
#include "ProcessStats.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SimProcess.h"
#include "Status.h"
#include "TempDir.h"
#include "Utf8.h"
#include "WebEngineBridge.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

using namespace tarmaq;

namespace {

// Runs the event loop for a while.
void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the bot says, as the soak counts it.
struct Heard : bot::BotListener {
    std::u16string status;
    std::vector<std::u16string> statuses; // every status text, in order
    std::vector<std::u16string> retries;  // those of a retry or a step left for the next cycle
    int reportedErrors = 0;            // errors that came while a box was open: no box of their own
    int refusals = 0, pageChanges = 0; // neither may come from faults the bot rides out

    void StatusSaid(const bot::Status& said) override {
        status = bot::StatusText(said);
        statuses.push_back(status);
        if (said.kind == bot::StatusKind::RetryIn || said.kind == bot::StatusKind::LeftForNextCycle)
            retries.push_back(status);
    }
    void ErrorReported(const std::string&) override { ++reportedErrors; }
    void LoginRefused() override { ++refusals; }
    void PageChanged(const std::u16string&, const std::u16string&, const std::u16string&) override {
        ++pageChanges;
    }
};

// The window's boxes with nobody at the machine: an error box stays open for a while, the
// bot going on meanwhile; one box at a time, as the window shows them.
struct Unattended : app::SessionFront {
    explicit Unattended(int openMs) : openMs(openMs) {}
    int openMs;
    int open = 0;
    int mostOpen = 0; // boxes open at the same time, at worst
    int shown = 0;
    std::map<std::string, int> texts; // boxes a user would have closed
    int refusedLogins = 0;            // the bot stopped for a refused login

    void AskToLogIn(const QString&, std::function<void()> closed) override {
        QTimer::singleShot(0, std::move(closed)); // the portal's way never asks
    }
    bool ShowError(const QString& text, std::function<void()> closed) override {
        if (open > 0)
            return false; // the session logs it
        ++shown;
        ++texts[text.toStdString()];
        mostOpen = std::max(mostOpen, ++open);
        QTimer::singleShot(openMs, [this, closed = std::move(closed)] {
            --open;
            closed();
        });
        return true;
    }
    void LoginRefused(const QString&) override { ++refusedLogins; }
};

} // namespace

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

    // The session's folder, keys and registry; the portal way, thresholds 1, a pause of 7.
    test::TempDir dir;
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    hive.AddKey(u"S-1-5-18");
    hive.SetCurrentUser(u"S-1-5-18");
    shell::SettingsValues values;
    values.type = 1;
    values.login = "pilot";
    values.pass = "soak";
    values.services = values.transits = "1";
    values.mainPause = "7";
    bot::HeldSettings settings(shell::BotSettingsOf(values));
    const app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                   "Tarmaq Airport", "Playport"};
    app::BotSession session({dir / "settings.ini", &protector, &hive, sites, {}, {}, compress},
                            bridge, settings);
    Heard heard;
    session.AddListener(heard);
    Unattended boxes(3000);
    session.SetFront(&boxes);
    session.KeepJournal();
    const bot::BotState& state = session.Cycle().State();
    int rendererEnds = 0;
    auto toSession = bridge.OnDocumentComplete;
    bridge.OnDocumentComplete = [&](const browser::LoadOutcome& load) {
        if (load.kind == browser::LoadOutcome::Kind::RendererGone)
            ++rendererEnds;
        toSession(load);
    };

    // Log in through the portal with Start, with no faults yet.
    session.Start(values);
    session.MainTimer().SetEnabled(false); // the soak ticks it itself
    for (int i = 0;
         i < 600 && (state.ServicePhase == 0 || state.EntryPhase == 1 || state.LoginPhase == 1);
         ++i)
        PumpFor(50);
    if (state.ServicePhase != 1) {
        std::fprintf(stderr, "the bot did not get into the game\n");
        return 1;
    }
    const auto MainTick = [&] { emit session.MainTimer().Tick(); };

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
        const std::size_t statusesBefore = heard.statuses.size();
        MainTick();
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (!done && t.elapsed() < mainPeriodMs) {
            PumpFor(25);
            done = state.TransitPhase == 0 && state.Step == 6 && !session.Cycle().Busy() &&
                   test::JsonNumber(Control(""), "transits_sent") > sentBefore;
        }
        completed += done;
        expiriesRecovered += expiry && done;
        if (!done) {
            std::printf("  cycle %d did not complete: status \"%s\"\n", c + 1,
                        text::Utf16ToUtf8(heard.status).c_str());
            // What the airport showed then, and the cycle's last steps, to tell why.
            const auto now = Control("");
            std::printf(
                "    runways: landing %ld, landed %ld, rewarded %ld, fuelled %ld, boarded %ld\n",
                test::JsonNumber(now, "landing"), test::JsonNumber(now, "landed"),
                test::JsonNumber(now, "rewarded"), test::JsonNumber(now, "fueled"),
                test::JsonNumber(now, "boarded"));
            const std::size_t from = heard.statuses.size() > statusesBefore + 16
                                         ? heard.statuses.size() - 16
                                         : statusesBefore;
            for (std::size_t i = from; i < heard.statuses.size(); ++i)
                std::printf("    %s\n", text::Utf16ToUtf8(heard.statuses[i]).c_str());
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
    MainTick();
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < mainPeriodMs) {
            PumpFor(25);
            if (!session.Cycle().Busy() && state.ServicePhase == 0 && state.TransitPhase == 0 &&
                !session.RetryTimer().isActive() && !session.TransitTimer().Enabled())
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
    for (const auto& status : heard.retries)
        ++retries[status];
    for (const auto& [text, count] : retries)
        std::printf("  status x%d: %s\n", count, text::Utf16ToUtf8(text).c_str());
    for (const auto& [text, count] : boxes.texts)
        std::printf("  error box x%d: %s\n", count, text.c_str());
    std::printf("render processes that ended: %d\n", rendererEnds);
    std::printf("errors while a box was open (logged, no box): %d\n", heard.reportedErrors);

    // Slow pages of 20 s and more cost some cycles their main period however the bot waits.
    const double floor = slowSeconds < 20 ? 99.9 : 99.5;
    const bool cyclesOk = completedShare >= floor;
    const bool noneLost = accepted == sent;
    const bool expiriesOk = expiriesRecovered == expiries;
    const bool boxesOk = boxes.mostOpen <= 1;
    const bool rssOk = growth < 10.0;
    std::printf(
        "cycles with work completed within their main period: %d of %d (%.1f%%, floor %.1f%%)\n",
        completed, cycles, completedShare, floor);
    std::printf("session expiries recovered within one main period: %d of %d\n", expiriesRecovered,
                expiries);
    std::printf("crashes: 0 (the run reached its end)\n");
    std::printf("error boxes: %d, open at the same time at most: %d (floor 1)\n", boxes.shown,
                boxes.mostOpen);
    std::printf("RSS after warm-up: %.1f MiB, at the end: %.1f MiB, growth: %.1f%% (floor 10%%)\n",
                rssWarm, rssEnd, growth);
    std::printf("aircraft accepted: %ld\n", accepted);
    std::printf("aircraft sent: %ld\n", sent);
    std::printf("aircraft lost: %ld (floor 0)\n", accepted - sent);
    std::printf("refused logins reported: %d (floor 0)\n", heard.refusals);
    std::printf("changed pages reported: %d (floor 0)\n", heard.pageChanges);
    const bool noNotices =
        heard.refusals == 0 && heard.pageChanges == 0 && boxes.refusedLogins == 0;
    const bool pass = cyclesOk && expiriesOk && boxesOk && rssOk && noneLost && noNotices;
    std::printf("result: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 2;
}
