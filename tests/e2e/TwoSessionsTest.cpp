// Two bots in one process: two sessions, each on a browser of its own (its own profile) and a
// settings file of its own, playing two players of one simulator with the real timer
// periods. Neither may stretch the other's waits: each waits on its own timers while the
// other reads, waits and loads pages meanwhile.
#include "BotSession.h"
#include "GamePages.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "Utf8.h"
#include "WebEngineSetup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

// A stretch of time on the test's clock, in milliseconds.
struct Span {
    double from = 0;
    double to = 0;
    double Length() const { return to - from; }
    bool Overlaps(const Span& other) const { return from < other.to && other.from < to; }
};

// The bridge a session is given, in front of its real one: when each page load was told to
// the bot and when the bot next turned to the browser (a read, a navigation). A load the bot
// acts on begins its settle wait when it is told, and the wait ends with that next call.
class WatchedBridge : public browser::Bridge {
public:
    WatchedBridge(browser::Bridge& inner, const QElapsedTimer& clock)
        : inner_(inner), clock_(clock) {
        inner_.OnDocumentComplete = [this](const browser::LoadOutcome& load) {
            if (!partner_)
                return Tell(load);
            // Held until the partner's settle wait has run a while, at most a few seconds.
            const double came = Now();
            auto* poll = new QTimer(&owner_);
            QObject::connect(poll, &QTimer::timeout, &owner_, [this, poll, came, load] {
                const double partnerWaited = partner_->Waited();
                if ((partnerWaited < 100 || partnerWaited > 300) && Now() - came < 5000)
                    return;
                poll->deleteLater();
                poll->stop();
                Tell(load);
            });
            poll->start(5);
        };
        inner_.OnLog = [this](const std::string& text) {
            if (OnLog)
                OnLog(text);
        };
    }

    // From each page told to the bot to its next call, when one came.
    std::vector<Span> afterLoads;
    int loadsTold = 0;
    // From now on each page is told to the bot only once the partner's settle wait has run
    // a little (or after a few seconds without one): the bot's settle waits begin inside
    // the partner's, as they would by chance whenever two bots work at once.
    void Follow(const WatchedBridge& partner) { partner_ = &partner; }
    // How long the settle wait under way has run; -1 when none.
    double Waited() const {
        const double waited = told_ < 0 ? -1 : Now() - told_;
        return waited < 1000 ? waited : -1;
    }
    // What came so far is not the bot's.
    void Forget() {
        afterLoads.clear();
        told_ = -1;
    }

    void NavigateTo(const std::u16string& url) override {
        Called();
        inner_.NavigateTo(url);
    }
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              browser::ReadCallback answer) override {
        Called();
        inner_.ReadDocumentProperty(path, std::move(answer));
    }
    void ReadLocationUrl(browser::ReadCallback answer) override {
        Called();
        inner_.ReadLocationUrl(std::move(answer));
    }
    void SetInputValue(const std::u16string& name, const std::u16string& value,
                       browser::ReadCallback done) override {
        Called();
        inner_.SetInputValue(name, value, std::move(done));
    }
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
        inner_.SetRedirectFence(std::move(allows));
    }
    void ForgetSession() override { inner_.ForgetSession(); }
    void Rest() override { inner_.Rest(); }
    void Wake() override { inner_.Wake(); }
    bool Resting() const override { return inner_.Resting(); }

private:
    double Now() const { return double(clock_.nsecsElapsed()) / 1e6; }
    void Tell(const browser::LoadOutcome& load) {
        ++loadsTold;
        told_ = Now();
        if (OnDocumentComplete)
            OnDocumentComplete(load);
    }
    void Called() {
        if (told_ >= 0)
            afterLoads.push_back({told_, Now()});
        told_ = -1;
    }

    browser::Bridge& inner_;
    const QElapsedTimer& clock_;
    double told_ = -1; // when the last page was told, until the bot's next call
    const WatchedBridge* partner_ = nullptr;
    QObject owner_;
};

// When each transit wait of a session began (the bot armed it) and ended (its timer ticked).
struct TransitWaits : bot::BotListener {
    explicit TransitWaits(const QElapsedTimer& clock) : clock_(clock) {}
    std::vector<Span> waits;
    std::vector<std::string> errors;

    void TransitWaitArmed() override { waits.push_back({Now(), -1}); }
    void Ticked() {
        if (!waits.empty() && waits.back().to < 0)
            waits.back().to = Now();
    }
    void ErrorShown(const std::string& utf8Message) override { errors.push_back(utf8Message); }
    void ErrorReported(const std::string& utf8Message) override { errors.push_back(utf8Message); }

private:
    double Now() const { return double(clock_.nsecsElapsed()) / 1e6; }
    const QElapsedTimer& clock_;
};

// One bot: its folder, settings file, browser and session.
struct Bot {
    Bot(const std::string& login, const std::string& password, SimProcess& sim,
        const QElapsedTimer& clock)
        : login(login), clock(clock), heard(clock) {
        WriteFile(
            settingsFile,
            "[Auth]\nType=1\nLogin=" + login +
                "\nPass=" + platform::ProtectPassword(protector, password) +
                "\n[Options]\nGetMoney=1\nServices=5\nGetTransit=1\nTransits=5\nMainPause=1\n");
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(
            u"S-1-5-21-1-2-3-1001\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current",
            u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
        auto& real = browser::MakePageBridge(owner, [](const std::u16string&) { return false; });
        bridge = std::make_unique<WatchedBridge>(real, clock);
        const app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                       "Tarmaq Airport", "Playport"};
        session = std::make_unique<app::BotSession>(
            app::SessionEnvironment{settingsFile, &protector, &hive, sites, {}, {}, 1}, *bridge,
            settings);
        session->AddListener(heard);
        QObject::connect(&session->TransitTimer(), &app::Timer::Tick, &owner,
                         [this] { heard.Ticked(); });
    }
    ~Bot() { session.reset(); } // the session lets go of the bridge before it goes

    void Start() {
        const auto loaded = session->LoadSettings();
        ASSERT_FALSE(session->SettingsUnread()) << loaded.said;
        settings.Set(shell::BotSettingsOf(loaded.values));
        session->Start(loaded.values);
        ASSERT_TRUE(session->Running());
    }

    // The settle waits: every span from a page told to the bot's next call that is not a
    // wait of another kind (the transit wait, the main period).
    std::vector<Span> SettleWaits() const {
        std::vector<Span> waits;
        for (const auto& span : bridge->afterLoads)
            if (span.Length() < 10000)
                waits.push_back(span);
        return waits;
    }

    std::string login;
    const QElapsedTimer& clock;
    TempDir dir;
    std::filesystem::path settingsFile = dir / "settings.ini";
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    QObject owner;
    std::unique_ptr<WatchedBridge> bridge;
    bot::HeldSettings settings;
    TransitWaits heard;
    std::unique_ptr<app::BotSession> session;
};

// A player's own figure in the simulator's state.
long PlayerFigure(const std::string& state, const std::string& login, const char* name) {
    const auto at = state.find("\"" + login + "\":{\"firms_ready\"");
    return at == std::string::npos ? -1 : JsonNumber(state.substr(at), name);
}

} // namespace

TEST(TwoSessions, EachKeepsItsOwnWaitsWhileTheOtherWorks) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--player", "pilot:p&ss word", "--player", "navigator:w1nd"}));
    for (const char* player : {"pilot", "navigator"})
        sim.Control(std::string("player=") + player + "&ready=6&waiting=7&awards=101");

    QElapsedTimer clock;
    clock.start();
    Bot first("pilot", "p&ss word", sim, clock);
    Bot second("navigator", "w1nd", sim, clock);
    // Both browsers have been to the portal before either bot starts (the first page of a
    // browser takes seconds longer than the next); the second's pages are told to it while
    // the first waits, so that its waits begin inside the first's.
    const auto portal =
        text::Utf8ToUtf16(sim.PortalUrl()) + std::u16string(bot::game::PortalLoginPath);
    for (Bot* bot : {&first, &second})
        bot->bridge->NavigateTo(portal);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.bridge->loadsTold > 0 && second.bridge->loadsTold > 0; }, 30000));
    for (Bot* bot : {&first, &second})
        bot->bridge->Forget();
    second.bridge->Follow(*first.bridge);
    first.Start();
    second.Start();

    // Both through a whole cycle: profit, transits accepted, the transit wait, reward, fuel,
    // board and send.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto state = sim.State();
            return PlayerFigure(state, "pilot", "transits_sent") >= 7 &&
                   PlayerFigure(state, "navigator", "transits_sent") >= 7;
        },
        150000))
        << sim.State();
    QTest::qWait(1500); // the send link's page: the settle wait on it ends

    const auto state = sim.State();
    for (Bot* bot : {&first, &second}) {
        SCOPED_TRACE(bot->login);
        EXPECT_EQ(PlayerFigure(state, bot->login, "profit_collected"), 6);
        EXPECT_EQ(PlayerFigure(state, bot->login, "transits_accepted"), 7);
        EXPECT_EQ(PlayerFigure(state, bot->login, "keys_found"), 2);
        EXPECT_TRUE(bot->heard.errors.empty()) << bot->heard.errors.front();

        const Bot& other = bot == &first ? second : first;
        const auto waits = bot->SettleWaits();
        const auto others = other.SettleWaits();
        // Login, entry, the first page and the service's, the dispatcher's pages, the reward,
        // fuel, board and send: a dozen at least.
        EXPECT_GE(waits.size(), 12u);
        int overlapped = 0;
        for (const auto& wait : waits) {
            EXPECT_NEAR(wait.Length(), 800, 50) << "a settle wait from " << wait.from << " ms";
            overlapped += std::any_of(others.begin(), others.end(),
                                      [&](const Span& o) { return o.Overlaps(wait); });
        }
        EXPECT_GE(overlapped, 3) << "the other's settle waits never fell inside this one's";
        if (HasFailure())
            for (const Bot* each : {static_cast<const Bot*>(bot), &other})
                for (const auto& span : each->bridge->afterLoads)
                    std::printf("%s %.0f-%.0f\n", each->login.c_str(), span.from, span.to);

        ASSERT_EQ(bot->heard.waits.size(), 1u);
        const Span transit = bot->heard.waits.front();
        EXPECT_NEAR(transit.Length(), 40000, 1000) << "the transit wait";
        EXPECT_TRUE(std::any_of(others.begin(), others.end(), [&](const Span& o) {
            return transit.Overlaps(o);
        })) << "the other did nothing during this one's transit wait";
    }
}
