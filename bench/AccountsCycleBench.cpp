// bench-accounts-cycle: three accounts' cycles at the same moment in one program, against
// one account's cycles in the same run, each account a session of its own (its own settings
// file, journal, log and browser profile) on the one browser engine, against one simulator,
// with the real periods: the 40 s transit wait and the 800 ms settle waits.
//
// First one account alone: its way in and first cycle, then `cycles` cycles, each begun by
// its main tick. Then three accounts, started together, and `cycles` times the main ticks of
// all three at the same moment. Each session is kept as the program without a window keeps
// it: its journal, and its page let go between cycles.
//
// For each cycle begun by a main tick (the way in left out, as bench-cycle leaves it out):
//   - its wall time, from the main tick to the bot following the send link;
//   - the waits the bot must make, counted as bench-cycle counts them: the settle waits
//     ended before the transit wait was armed, the transit wait (the transit timer's period;
//     the accepting pages go on during it), and the settle waits ended after its tick, each
//     settle wait at its nominal 800 ms;
//   - its overhead: (wall - waits) / waits;
//   - each page step: from NavigateTo to the handler holding the page text, the settle waits
//     on the way excluded.
// A settle wait is seen from the browser's side: the bot quiet from a page told to it, or an
// answer given to it, to its next call to the browser, between 0.7 and 10 s (anything longer
// is a wait of another kind: the transit wait, the time to the main tick).
//
// Bounds: each three-account cycle's overhead at most the one-account median overhead plus
// 5 points (5% of its own waits); the three accounts' median page step at most 1.2 times the
// one account's. Exit code 1 where one is not held.
//
// Usage: bench-accounts-cycle [cycles] (default 2). About a minute a cycle, twice over.
#include "BotCycle.h"
#include "BotSession.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WebEngineSetup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tarmaq;

namespace {

constexpr double SettleFromMs = 700;  // shorter quiet spans are the bot at work
constexpr double SettleToMs = 10000;  // longer ones are waits of another kind
constexpr double OverheadPoints = 5;  // three accounts' overhead over one's, in points
constexpr double PageStepBound = 1.2; // three accounts' median page step over one's

struct Span {
    double from = 0;
    double to = 0;
    double Length() const { return to - from; }
};

struct Spread {
    double median = 0, low = 0, high = 0;
    std::size_t count = 0;
};

// Of an even count, the mean of the two middle values.
Spread SpreadOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    const double median = v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    return {median, v.front(), v.back(), v.size()};
}

// Runs the event loop as the program runs it, for a while: never a loop that sleeps
// between its rounds (as QTest's waits do), which would stretch every step of the engine.
void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every 20 ms), `timeoutMs` at most.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The bridge a session is given, in front of its real one: the settle waits, and each page
// step with the settle waits on its way taken out.
class TimedBridge : public browser::Bridge {
public:
    TimedBridge(browser::Bridge& inner, const QElapsedTimer& clock) : inner_(inner), clock_(clock) {
        inner_.OnDocumentComplete = [this](const browser::LoadOutcome& load) {
            quietFrom_ = Now();
            if (stepPending_ && toldAt_ < 0)
                toldAt_ = quietFrom_;
            if (OnDocumentComplete)
                OnDocumentComplete(load);
        };
        inner_.OnLog = [this](const std::string& text) {
            if (OnLog)
                OnLog(text);
        };
    }

    std::vector<Span> settleWaits;
    std::vector<double> steps;
    std::vector<double> loads;          // of each step, from NavigateTo to the page told to the bot
    std::vector<std::string> stepPages; // the page of each step: its path and query
    int rests = 0;

    void NavigateTo(const std::u16string& url) override {
        Called();
        navigatedAt_ = Now();
        waitedSinceNavigation_ = 0;
        stepPending_ = true;
        toldAt_ = -1;
        pending_ = url;
        inner_.NavigateTo(url);
    }
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              browser::ReadCallback answer) override {
        Called();
        const bool body = path.size() == 3;
        inner_.ReadDocumentProperty(path, [this, body,
                                           answer = std::move(answer)](browser::ReadAnswer value) {
            if (stepPending_ && body) {
                steps.push_back(Now() - navigatedAt_ - waitedSinceNavigation_);
                loads.push_back(toldAt_ - navigatedAt_);
                const QUrl url(QString::fromStdU16String(pending_));
                stepPages.push_back(
                    (url.path() + (url.hasQuery() ? "?" + url.query() : QString())).toStdString());
                stepPending_ = false;
            }
            Answered(answer, std::move(value));
        });
    }
    void ReadLocationUrl(browser::ReadCallback answer) override {
        Called();
        inner_.ReadLocationUrl([this, answer = std::move(answer)](browser::ReadAnswer value) {
            Answered(answer, std::move(value));
        });
    }
    void SetInputValue(const std::u16string& name, const std::u16string& value,
                       browser::ReadCallback done) override {
        Called();
        inner_.SetInputValue(name, value,
                             [this, done = std::move(done)](browser::ReadAnswer answer) {
                                 Answered(done, std::move(answer));
                             });
    }
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
        inner_.SetRedirectFence(std::move(allows));
    }
    void ForgetSession() override { inner_.ForgetSession(); }
    // The bot has been quiet since the last cycle's end: no wait of its own.
    void CycleBegins() { quietFrom_ = -1; }
    void Rest() override {
        ++rests;
        inner_.Rest();
    }
    void Wake() override { inner_.Wake(); }
    bool Resting() const override { return inner_.Resting(); }

private:
    double Now() const { return double(clock_.nsecsElapsed()) / 1e6; }
    void Answered(const browser::ReadCallback& answer, browser::ReadAnswer value) {
        quietFrom_ = Now();
        answer(std::move(value));
    }
    void Called() {
        if (quietFrom_ >= 0) {
            const Span quiet{quietFrom_, Now()};
            if (quiet.Length() >= SettleFromMs && quiet.Length() < SettleToMs) {
                settleWaits.push_back(quiet);
                waitedSinceNavigation_ += quiet.Length();
            }
        }
        quietFrom_ = -1;
    }

    browser::Bridge& inner_;
    const QElapsedTimer& clock_;
    double quietFrom_ = -1; // since a page was told or an answer given, until the next call
    double navigatedAt_ = 0;
    double toldAt_ = -1; // the navigated page's first load told
    double waitedSinceNavigation_ = 0;
    bool stepPending_ = false; // navigated, the page text not read yet
    std::u16string pending_;
};

// One cycle of one account, on the run's clock.
struct Cycle {
    double begun = 0;
    double armed = -1;  // the transit wait armed
    double ticked = -1; // the transit timer's tick
    double ended = -1;  // the send link followed
    int rests = 0;      // the page let go meanwhile (the bridge's count, then the cycle's)
};

// One account: its folder, settings file, browser and session, kept as the program without
// a window keeps them.
struct Account : bot::BotListener {
    Account(const std::string& login, const std::string& password, test::SimProcess& sim,
            const QElapsedTimer& clock)
        : login(login), clock(clock) {
        test::WriteFile(
            settingsFile,
            "[Auth]\nType=1\nLogin=" + login +
                "\nPass=" + platform::ProtectPassword(protector, password) +
                "\n[Options]\nGetMoney=1\nServices=5\nGetTransit=1\nTransits=5\nMainPause=30\n");
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(
            u"S-1-5-21-1-2-3-1001\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current",
            u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
        auto& real = browser::MakePageBridge(owner, [](const std::u16string&) { return false; });
        bridge = std::make_unique<TimedBridge>(real, clock);
        const app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                       "Tarmaq Airport", "Playport"};
        session = std::make_unique<app::BotSession>(
            app::SessionEnvironment{settingsFile, &protector, &hive, sites, {}, {}, 1}, *bridge,
            settings);
        session->AddListener(*this);
        session->KeepJournal();
        // No one looks at the page: between cycles it is let go.
        QObject::connect(session.get(), &app::BotSession::HandlerEnded, &owner, [this] {
            if (session->BetweenCycles())
                session->Bridge().Rest();
        });
        QObject::connect(&session->TransitTimer(), &app::Timer::Tick, &owner, [this] {
            if (!cycles.empty() && cycles.back().ticked < 0)
                cycles.back().ticked = Now();
        });
    }
    ~Account() override { session.reset(); } // the session lets go of the bridge before it goes

    bool Start() {
        const auto loaded = session->LoadSettings();
        if (session->SettingsUnread()) {
            std::fprintf(stderr, "%s: %s\n", login.c_str(), loaded.said.c_str());
            return false;
        }
        settings.Set(shell::BotSettingsOf(loaded.values));
        Begin();
        session->Start(loaded.values);
        return session->Running();
    }
    // The main timer's tick, as it would come at the end of the pause.
    void Tick() {
        Begin();
        emit session->MainTimer().Tick();
    }
    // The cycle under way has followed the send link.
    void See() {
        const bot::BotState& state = session->Cycle().State();
        if (!cycles.empty() && cycles.back().ended < 0 && state.TransitPhase == 0 &&
            state.Step == 6 && status == u"Отправляем самолеты...") {
            cycles.back().ended = Now();
            cycles.back().rests = bridge->rests - cycles.back().rests;
        }
    }
    bool Ended() const { return !cycles.empty() && cycles.back().ended >= 0; }

    // The waits the bot had to make in a cycle, as bench-cycle counts them.
    double Mandated(const Cycle& cycle) const {
        double must = session->TransitTimer().Interval();
        for (const auto& wait : settleWaits(cycle))
            if (wait.to <= cycle.armed || wait.to >= cycle.ticked)
                must += bot::BotCycle::SettleWaitMs;
        return must;
    }
    std::vector<Span> settleWaits(const Cycle& cycle) const {
        std::vector<Span> waits;
        for (const auto& wait : bridge->settleWaits)
            if (wait.to >= cycle.begun && wait.to <= cycle.ended)
                waits.push_back(wait);
        return waits;
    }

    void StatusSaid(const bot::Status& said) override { status = bot::StatusText(said); }
    void TransitWaitArmed() override {
        if (!cycles.empty() && cycles.back().armed < 0)
            cycles.back().armed = Now();
    }
    void ErrorShown(const std::string& text) override { errors.push_back(text); }
    void ErrorReported(const std::string& text) override { errors.push_back(text); }

    std::string login;
    const QElapsedTimer& clock;
    test::TempDir dir;
    std::filesystem::path settingsFile = dir / "settings.ini";
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    QObject owner;
    std::unique_ptr<TimedBridge> bridge;
    bot::HeldSettings settings;
    std::unique_ptr<app::BotSession> session;
    std::vector<Cycle> cycles; // the first one the way in's
    std::u16string status;
    std::vector<std::string> errors;

private:
    double Now() const { return double(clock.nsecsElapsed()) / 1e6; }
    void Begin() {
        bridge->CycleBegins();
        status.clear();
        cycles.push_back({Now()});
        cycles.back().rests = bridge->rests;
    }
};

// What the cycles begun by a main tick came to, over the accounts of one part of the run.
struct Figures {
    std::vector<double> overheads; // percent of the cycle's waits
    std::vector<double> steps;
    std::vector<double> loads;
    std::map<std::string, std::vector<double>> stepsByPage;
    std::vector<std::string> pages; // in the order first met
    std::vector<double> settleWaits;
    std::vector<double> transitWaits;
    std::size_t errors = 0;
};

// Runs the accounts' way in and first cycle together, then `cycles` cycles each, the main
// ticks of all at the same moment. Prints each measured cycle; nothing when a cycle did not
// end in time.
std::optional<Figures> Run(const char* part, const std::vector<std::string>& logins,
                           test::SimProcess& sim, const QElapsedTimer& clock, int cycles) {
    std::vector<std::unique_ptr<Account>> accounts;
    for (const auto& login : logins)
        accounts.push_back(std::make_unique<Account>(login, login + "-pass", sim, clock));
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (auto& account : accounts)
            account->See();
    });
    look.start(20);
    // Where a cycle did not end: where each account stands.
    const auto allEnded = [&] {
        if (PumpUntil(
                [&] {
                    return std::all_of(accounts.begin(), accounts.end(),
                                       [](const auto& account) { return account->Ended(); });
                },
                300000))
            return true;
        for (const auto& account : accounts) {
            const bot::BotState& state = account->session->Cycle().State();
            std::fprintf(stderr,
                         "%s: %s; phases %d %d %d %d, step %d, %zu cycles, %zu errors, "
                         "status \"%s\"\n",
                         account->login.c_str(), account->Ended() ? "ended" : "under way",
                         state.LoginPhase, state.EntryPhase, state.ServicePhase, state.TransitPhase,
                         int(state.Step), account->cycles.size(), account->errors.size(),
                         QString::fromStdU16String(account->status).toUtf8().constData());
            for (const auto& error : account->errors)
                std::fprintf(stderr, "  error: %s\n", error.c_str());
        }
        std::fprintf(stderr, "the simulator: %s\n", sim.State().c_str());
        return false;
    };
    const auto ready = [&] {
        for (const auto& login : logins)
            sim.Control("player=" + login + "&ready=6&waiting=7&awards=101");
    };

    ready();
    for (auto& account : accounts)
        if (!account->Start())
            return std::nullopt;
    if (!allEnded()) {
        std::fprintf(stderr, "%s: the way in and first cycle did not end in 5 minutes\n", part);
        return std::nullopt;
    }
    for (auto& account : accounts) { // the way in's and the first cycle's
        account->bridge->steps.clear();
        account->bridge->loads.clear();
        account->bridge->stepPages.clear();
    }
    for (int c = 0; c < cycles; ++c) {
        PumpFor(5000); // between cycles: the pages let go
        ready();
        for (auto& account : accounts)
            account->Tick();
        if (!allEnded()) {
            std::fprintf(stderr, "%s: cycle %d did not end in 5 minutes\n", part, c + 1);
            return std::nullopt;
        }
    }
    PumpFor(1500); // the send link's page

    Figures figures;
    for (auto& account : accounts) {
        for (std::size_t c = 1; c < account->cycles.size(); ++c) {
            const Cycle& cycle = account->cycles[c];
            const double wall = cycle.ended - cycle.begun;
            const double must = account->Mandated(cycle);
            const auto waits = account->settleWaits(cycle);
            figures.overheads.push_back((wall / must - 1) * 100);
            for (const auto& wait : waits)
                figures.settleWaits.push_back(wait.Length());
            figures.transitWaits.push_back(cycle.ticked - cycle.armed);
            std::printf("%s, %s, cycle %zu: wall %.0f ms, waits the bot must make %.0f ms "
                        "(%zu settle waits, transit wait %.0f ms), overhead %+.2f%%; the page "
                        "let go %d times\n",
                        part, account->login.c_str(), c, wall, must, waits.size(),
                        cycle.ticked - cycle.armed, figures.overheads.back(), cycle.rests);
        }
        figures.steps.insert(figures.steps.end(), account->bridge->steps.begin(),
                             account->bridge->steps.end());
        figures.loads.insert(figures.loads.end(), account->bridge->loads.begin(),
                             account->bridge->loads.end());
        for (std::size_t i = 0; i < account->bridge->steps.size(); ++i) {
            const auto& page = account->bridge->stepPages[i];
            if (!figures.stepsByPage.count(page))
                figures.pages.push_back(page);
            figures.stepsByPage[page].push_back(account->bridge->steps[i]);
        }
        figures.errors += account->errors.size();
        for (const auto& error : account->errors)
            std::printf("%s, %s: error: %s\n", part, account->login.c_str(), error.c_str());
        account->session->Stop(notify::StopBy::ProgramEnd);
    }
    std::fflush(stdout);
    accounts.clear();
    PumpFor(500);
    return figures;
}

void PrintSpread(const char* what, const char* unit, const std::vector<double>& values) {
    const Spread s = SpreadOf(values);
    std::printf("  %-28s median %.2f %s (%.2f-%.2f) over %zu\n", what, s.median, unit, s.low,
                s.high, s.count);
}

} // namespace

int main(int argc, char** argv) {
    // The simulator is on loopback: no proxy in between.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server");
    browser::SetUpEngine(argc, argv);
    QGuiApplication app(argc, argv); // as the program without a window: no widgets
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;

    const std::vector<std::string> one{"solo"};
    const std::vector<std::string> three{"pilot", "navigator", "captain"};
    QStringList players{"--seed", "3"};
    for (const auto* logins : {&one, &three})
        for (const auto& login : *logins)
            players << "--player" << QString::fromStdString(login + ":" + login + "-pass");
    test::SimProcess sim;
    if (!sim.Start(players)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    const auto single = Run("one account", one, sim, clock, cycles);
    const auto several = single ? Run("three accounts", three, sim, clock, cycles) : std::nullopt;
    sim.Stop();
    if (!single || !several)
        return 1;

    for (const auto& [part, figures] :
         {std::pair{"one account", &*single}, std::pair{"three accounts", &*several}}) {
        std::printf("%s:\n", part);
        PrintSpread("cycle overhead:", "%", figures->overheads);
        PrintSpread("page step:", "ms", figures->steps);
        PrintSpread("  of which the load:", "ms", figures->loads);
        PrintSpread("settle wait as made:", "ms", figures->settleWaits);
        PrintSpread("transit wait as made:", "ms", figures->transitWaits);
        std::printf("  errors: %zu\n", figures->errors);
    }

    std::printf("page steps by page, median ms: one account, three accounts\n");
    for (const auto& page : several->pages) {
        const auto at = single->stepsByPage.find(page);
        std::printf("  %-48s %8.1f x%-3zu %8.1f x%zu\n", page.c_str(),
                    at == single->stepsByPage.end() ? 0 : SpreadOf(at->second).median,
                    at == single->stepsByPage.end() ? 0 : at->second.size(),
                    SpreadOf(several->stepsByPage.at(page)).median,
                    several->stepsByPage.at(page).size());
    }

    const double floorOverhead = SpreadOf(single->overheads).median;
    const double worst = *std::max_element(several->overheads.begin(), several->overheads.end());
    const bool waitsHeld = worst <= floorOverhead + OverheadPoints;
    std::printf("cycle overhead: each of three accounts' %zu cycles at most one account's "
                "median %+.2f%% + %.0f points = %+.2f%%; the worst %+.2f%%: %s\n",
                several->overheads.size(), floorOverhead, OverheadPoints,
                floorOverhead + OverheadPoints, worst, waitsHeld ? "PASS" : "FAIL");
    const double stepRatio = SpreadOf(several->steps).median / SpreadOf(single->steps).median;
    const bool stepsHeld = stepRatio <= PageStepBound;
    std::printf("page step: three accounts' median over one account's %.2f, at most %.1f: %s\n",
                stepRatio, PageStepBound, stepsHeld ? "PASS" : "FAIL");
    const bool clean = single->errors == 0 && several->errors == 0;
    if (!clean)
        std::printf("errors during the cycles: FAIL\n");
    return waitsHeld && stepsHeld && clean ? 0 : 1;
}
