// bench-cycle: full bot cycles against the simulator through the real browser, measured
// against the engine's own floor in the same run.
//
//   1. per page step: from NavigateTo to the handler holding the page text, settle waits
//      excluded, against a minimal QWebEngineView that loads the same pages in the same
//      order and reads each body once; a plain HTTP fetch of the runways beside it;
//   2. a whole cycle's wall time against the sum of the waits the bot must make;
//   3. the whole process tree's PSS after the cycles against the minimal view's, and the
//      idle CPU between cycles, the simulator left out of both;
//   4. what keeping the journal costs the UI thread for each cycle (every call the bot makes
//      to it, timed), beside the page step of the same run (floor 0.2 ms a cycle, the median
//      with its spread); the calls of the second real cycle are then made again 500 times
//      to a journal file of their own, a step 2 ms apart, for a median over many cycles.
//
// Usage: bench-cycle [cycles] (default 2). Each cycle waits 40 s for the transit timer.
#include "BotCycle.h"
#include "HarnessHost.h"
#include "JournalRecorder.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "WebEngineBridge.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

using namespace tarmaq;

namespace {

// Of an even count, the mean of the two middle values.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Times every page the bot reads: from the navigation to the body in hand.
class TimingBridge : public browser::Bridge {
public:
    explicit TimingBridge(browser::Bridge& inner) : inner_(inner) {
        inner_.OnDocumentComplete = [this](const browser::LoadOutcome& load) {
            if (OnDocumentComplete)
                OnDocumentComplete(load);
        };
    }
    void NavigateTo(const std::u16string& url) override {
        clock_.start();
        waitedSinceNavigation = 0;
        pending_ = url;
        inner_.NavigateTo(url);
    }
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              browser::ReadCallback answer) override {
        const bool body = path.size() == 3;
        inner_.ReadDocumentProperty(
            path, [this, body, answer = std::move(answer)](browser::ReadAnswer value) {
                if (!pending_.empty() && body) {
                    steps.push_back(double(clock_.nsecsElapsed()) / 1e6 - waitedSinceNavigation);
                    stepUrls.push_back(QString::fromStdU16String(pending_));
                    pending_.clear();
                }
                answer(std::move(value));
            });
    }
    void ReadLocationUrl(browser::ReadCallback answer) override {
        inner_.ReadLocationUrl(std::move(answer));
    }
    void SetInputValue(const std::u16string& n, const std::u16string& v,
                       browser::ReadCallback done) override {
        inner_.SetInputValue(n, v, std::move(done));
    }
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
        inner_.SetRedirectFence(std::move(allows));
    }
    void ForgetSession() override { inner_.ForgetSession(); }

    std::vector<double> steps;
    QStringList stepUrls; // the page of each step, in the same order
    double waitedSinceNavigation = 0;

private:
    browser::Bridge& inner_;
    QElapsedTimer clock_;
    std::u16string pending_; // the page navigated to, until its body has been read
};

// Passes what the bot tells on to the journal and adds up the time each call takes; the
// calls of one cycle can be kept, to be made again.
class TimedJournal : public bot::BotListener {
public:
    using Call = std::function<void(bot::BotListener&)>;
    explicit TimedJournal(journal::JournalRecorder& journal) : journal_(journal) {}
    double spentMs = 0;
    std::vector<Call>* keep = nullptr; // where the calls go, while set

    void CycleBegun(bot::CycleStart how, bot::WayIn way) override {
        Time([=](auto& j) { j.CycleBegun(how, way); });
    }
    void OutsideWorkingHours() override {
        Time([](auto& j) { j.OutsideWorkingHours(); });
    }
    void CountRead(bot::Section section, int count, bool enough) override {
        Time([=](auto& j) { j.CountRead(section, count, enough); });
    }
    void ProfitCollected() override {
        Time([](auto& j) { j.ProfitCollected(); });
    }
    void Accepted() override {
        Time([](auto& j) { j.Accepted(); });
    }
    void TransitWaitArmed() override {
        Time([](auto& j) { j.TransitWaitArmed(); });
    }
    void RewardTaken() override {
        Time([](auto& j) { j.RewardTaken(); });
    }
    void AwardAsked(bool key) override {
        Time([=](auto& j) { j.AwardAsked(key); });
    }
    void Fuelled() override {
        Time([](auto& j) { j.Fuelled(); });
    }
    void Boarded() override {
        Time([](auto& j) { j.Boarded(); });
    }
    void Sent() override {
        Time([](auto& j) { j.Sent(); });
    }
    void LeftChainTakenOn(bot::Step step) override {
        Time([=](auto& j) { j.LeftChainTakenOn(step); });
    }
    void LoadFailed(const std::u16string& reason, int retryInMs) override {
        Time([=](auto& j) { j.LoadFailed(reason, retryInMs); });
    }
    void LoggingInAgain() override {
        Time([](auto& j) { j.LoggingInAgain(); });
    }
    void LeftForMainTick() override {
        Time([](auto& j) { j.LeftForMainTick(); });
    }
    void ErrorShown(const std::string& text) override {
        Time([=](auto& j) { j.ErrorShown(text); });
    }
    void Stopped() override {
        Time([](auto& j) { j.Stopped(); });
    }

private:
    void Time(const Call& call) {
        if (keep)
            keep->push_back(call);
        QElapsedTimer t;
        t.start();
        call(journal_);
        spentMs += double(t.nsecsElapsed()) / 1e6;
    }
    journal::JournalRecorder& journal_;
};

// The calls of a real cycle made again, `cycles` times, to a journal of its own in `dir`:
// each cycle's time on the calling thread, as the real cycles are timed.
std::vector<double> Replay(const std::vector<TimedJournal::Call>& calls, const QString& dir,
                           int cycles) {
    journal::JournalRecorder journal(
        (dir + "/replay.db").toStdString(),
        [] { return std::int64_t(QDateTime::currentSecsSinceEpoch()); },
        [](std::string text) { return text; },
        [](const std::string& problem) { std::fprintf(stderr, "journal: %s\n", problem.c_str()); });
    TimedJournal timed(journal);
    std::vector<double> times;
    for (int c = 0; c < cycles; ++c) {
        timed.spentMs = 0;
        for (const auto& call : calls) {
            QElapsedTimer t;
            t.start();
            call(journal);
            timed.spentMs += double(t.nsecsElapsed()) / 1e6;
            // The bot's steps are a page load apart: the writer has its turn between them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        times.push_back(timed.spentMs);
    }
    return times;
}

// A figure's median and spread (the 10th to the 90th percentile, and the whole range).
void PrintSpread(const char* what, std::vector<double> v, double floorMs) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::size_t(q * double(v.size() - 1) + 0.5)]; };
    std::printf("%s: median %.3f ms over %zu cycles, p10–p90 %.3f–%.3f ms, range %.3f–%.3f ms; "
                "floor %.1f ms: %s\n",
                what, Median(v), v.size(), at(0.1), at(0.9), v.front(), v.back(), floorMs,
                Median(v) <= floorMs ? "met" : "NOT MET");
}

// The floor: a bare view that loads the pages in order and reads each body once, `rounds`
// times over. Prints the time of every load, in order, then its median.
int RunFloor(const QString& portal, int rounds, const QStringList& pages) {
    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    auto* p = view.page();
    QEventLoop loop;
    QObject::connect(p, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    for (const auto& url :
         {portal + "/mysite/?name=pilot&password=bench", portal + "/app/?r=app/enter&enter=90"}) {
        p->load(QUrl(url));
        loop.exec();
    }
    std::vector<double> times;
    for (int i = 0; i < rounds * pages.size(); ++i) {
        QElapsedTimer t;
        t.start();
        p->load(QUrl(pages[i % pages.size()]));
        loop.exec();
        QString body;
        QEventLoop read;
        p->runJavaScript("document.body.innerHTML", [&](const QVariant& v) {
            body = v.toString();
            read.quit();
        });
        read.exec();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("floor-times");
    for (const double time : times)
        std::printf(" %.3f", time);
    std::printf("\nfloor %.3f\n", Median(times));
    std::printf("ready\n");
    std::fflush(stdout);
    // Measured by the parent meanwhile, for as long as it takes, then ended by it; it
    // never outlives the parent.
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 0;
#endif
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // The simulator is on loopback: no proxy in between.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server");
    browser::SetUpEngine(argc, argv);
    QApplication app(argc, argv);
    // --floor <portal> <rounds> <page>...
    if (argc >= 5 && QString(argv[1]) == "--floor")
        return RunFloor(argv[2], std::atoi(argv[3]), QApplication::arguments().mid(4));
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 2;

    // The simulator, in a process of its own.
    test::SimProcess sim;
    if (!sim.Start({"--player", "pilot:bench", "--seed", "3"})) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const std::string game = sim.PortalGameUrl();
    const std::string portal = sim.PortalUrl();
    test::SimClient http;

    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    browser::WebEngineBridge engine(&view);
    browser::ShowPageIn(engine, view);
    TimingBridge bridge(engine);
    test::HarnessHost host(u"bench");
    host.onWaited = [&](double tookMs) { bridge.waitedSinceNavigation += tookMs; };
    test::HarnessCycle cycle(bridge, host, test::SimConfig(sim.GameUrl(), game, portal));
    const bot::BotState& state = cycle.State();
    host.onTransitTick = [&] { cycle.TransitTimerTimer(); };
    host.onRetryTick = [&] { cycle.RetryTimerTimer(); };
    bridge.OnDocumentComplete = [&](const browser::LoadOutcome& load) {
        cycle.WebDocumentComplete(load);
    };
    // The journal, kept as the program keeps it, in a folder of its own.
    const QString journalDir =
        QDir::temp().filePath(QStringLiteral("tarmaq-cycle-bench-%1").arg(getpid()));
    QDir().mkpath(journalDir);
    journal::JournalRecorder journal(
        (journalDir + "/journal.db").toStdString(),
        [] { return std::int64_t(QDateTime::currentSecsSinceEpoch()); },
        [](std::string text) { return text; },
        [](const std::string& problem) { std::fprintf(stderr, "journal: %s\n", problem.c_str()); });
    TimedJournal timedJournal(journal);
    cycle.AddListener(timedJournal);

    sim.Control("ready=6&waiting=7&awards=101");
    if (!test::PortalLogin(cycle)) {
        std::fprintf(stderr, "the bot did not get into the game\n");
        return 1;
    }

    std::vector<double> cycleWall, cycleWaits, journalMs;
    std::vector<TimedJournal::Call> oneCycle; // the calls of the second cycle (a main tick's)
    for (int c = 0; c < cycles; ++c) {
        timedJournal.spentMs = 0;
        timedJournal.keep = c == 1 ? &oneCycle : nullptr;
        if (c > 0) {
            sim.Control("ready=6&waiting=7&awards=101");
            cycle.MainTimerTimer();
        }
        QElapsedTimer wall;
        wall.start();
        const double waitedBefore = host.waitedMs;
        // The cycle ends when the send link has been followed and its page has loaded.
        while (!(state.TransitPhase == 0 && state.Step == 6 &&
                 host.status == u"Отправляем самолеты..."))
            test::PumpFor(20);
        test::PumpFor(1500); // the page the send link returns: no flag, nothing happens
        // What the bot must wait: the settle waits up to the first accept, the 40 s transit
        // wait (the accepting pages go on during it), then the settle waits after its tick.
        const double must =
            (host.waitsBeforeArming - waitedBefore) + 40000 + (host.waitedMs - host.waitsAtTick);
        cycleWall.push_back(double(wall.nsecsElapsed()) / 1e6 - 1500);
        cycleWaits.push_back(must);
        journalMs.push_back(timedJournal.spentMs);
        std::printf("cycle %d: %.0f ms, waits the bot must make %.0f ms, journal %.3f ms\n", c + 1,
                    cycleWall.back(), must, journalMs.back());
        std::fflush(stdout);
    }

    // Idle between cycles, the simulator left out, and memory after them.
    const auto idle = [] { test::PumpFor(20000); };
    const double idleCpu =
        test::TreeCpu(getpid(), {int(sim.ProcessId())}).SpentDuring(idle).value_or(0) / 20.0 * 100;

    // The floor, in the same run: the pages of the bot's steps, in the same order, from the
    // game as the cycles began.
    sim.Control("ready=6&waiting=7&awards=101");
    QProcess floor;
    floor.start(argv[0],
                QStringList{"--floor", QString::fromStdString(portal), "1"} + bridge.stepUrls);
    double floorMs = 0, floorPss = 0;
    std::vector<double> floorSteps;
    QByteArray out;
    while (floor.waitForReadyRead(120000)) {
        out += floor.readAll();
        if (out.contains("ready"))
            break;
    }
    for (const auto& line : out.split('\n')) {
        if (line.startsWith("floor "))
            floorMs = line.mid(6).toDouble();
        if (line.startsWith("floor-times "))
            for (const auto& time : line.mid(12).split(' '))
                floorSteps.push_back(time.toDouble());
    }
    // Both trees at the same moment: the libraries they share count half to each.
    const double pss =
        test::TreePssMiB(getpid(), {int(sim.ProcessId()), int(floor.processId())}, "bot");
    floorPss = test::TreePssMiB(int(floor.processId()), {}, "floor");
    // The bare view's own idle CPU, for comparison.
    const auto floorIdle = test::TreeCpu(int(floor.processId())).SpentDuring(idle);
    if (!floorIdle)
        std::printf("the bare view ended while its idle CPU was measured\n");
    const double floorIdleCpu = floorIdle.value_or(0) / 20.0 * 100;
    floor.kill();
    floor.waitForFinished();

    // A plain HTTP fetch of the same page, for context.
    http.Get(portal + "/mysite/?name=pilot&password=bench");
    http.Get(portal + "/app/?r=app/enter&enter=90");
    std::vector<double> fetches;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        http.Get(game + "/runways");
        fetches.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    sim.Stop();

    const double step = Median(bridge.steps);
    double wall = 0, must = 0;
    for (std::size_t i = 0; i < cycleWall.size(); ++i) {
        wall += cycleWall[i];
        must += cycleWaits[i];
    }
    std::printf("page steps measured: %zu, errors: %d\n", bridge.steps.size(), host.errors);
    for (const auto& [text, count] : host.errorTexts)
        std::printf("  error box x%d: %s\n", count, text.c_str());
    // Each page of the steps beside the bare view's load of it, in the order first met.
    QStringList pages;
    std::map<QString, std::pair<std::vector<double>, std::vector<double>>> byPage;
    for (int i = 0; i < bridge.stepUrls.size(); ++i) {
        const QUrl url(bridge.stepUrls[i]);
        const QString page = url.path() + (url.hasQuery() ? "?" + url.query() : QString());
        if (!byPage.count(page))
            pages.push_back(page);
        byPage[page].first.push_back(bridge.steps[std::size_t(i)]);
        if (std::size_t(i) < floorSteps.size())
            byPage[page].second.push_back(floorSteps[std::size_t(i)]);
    }
    std::printf("the bare view loaded the steps' %zu pages (%lld different) in the same order:\n",
                floorSteps.size(), static_cast<long long>(pages.size()));
    for (const auto& page : pages)
        std::printf("  %-48s x%zu: bot %.1f ms, bare view %.1f ms\n", page.toUtf8().constData(),
                    byPage[page].first.size(), Median(byPage[page].first),
                    Median(byPage[page].second));
    std::printf("page step (navigate to page text, waits excluded): median %.1f ms\n", step);
    std::printf("engine floor (bare view, load and read body): median %.1f ms\n", floorMs);
    std::printf("plain HTTP fetch of the page: median %.2f ms\n", Median(fetches));
    std::printf("process tree PSS after %d cycles: %.1f MiB; bare view: %.1f MiB\n", cycles, pss,
                floorPss);
    std::printf("idle CPU between cycles: %.2f%% of one core; bare view showing its page: %.2f%%\n",
                idleCpu, floorIdleCpu);
    std::printf("cycle wall/waits: +%.1f%%\n", (wall / must - 1) * 100);
    std::printf("memory ratio: %.2f\n", floorPss > 0 ? pss / floorPss : 0);
    std::printf("page step/floor ratio: %.2f\n", floorMs > 0 ? step / floorMs : 0);
    std::printf("journal calls on the UI thread per cycle, beside a page step of %.1f ms:\n", step);
    PrintSpread("  real cycles", journalMs, 0.2);
    if (!oneCycle.empty()) {
        const int replays = 500;
        std::printf(
            "  a real cycle's %zu calls made again %d times to a journal file of its own:\n",
            oneCycle.size(), replays);
        PrintSpread("  replayed cycles", Replay(oneCycle, journalDir, replays), 0.2);
    }
    QDir(journalDir).removeRecursively();
    return 0;
}
