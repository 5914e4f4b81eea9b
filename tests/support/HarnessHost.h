#pragma once

// The window's side of the bot for harnesses that run the real cycle and the real
// browser without the window (benchmarks, the soak): fixed answers for the controls, a
// transit timer, and settle waits that can be compressed.

#include "BotCycle.h"
#include "BotHost.h"
#include "BotListener.h"
#include "BotSettings.h"
#include "Bridge.h"
#include "Utf8.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarmaq::test {

// Runs the event loop for a while.
inline void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class HarnessHost : public bot::BotHost, public bot::BotListener, public bot::SettingsSource {
public:
    // compress divides the settle waits and the 40 s transit wait.
    HarnessHost(std::u16string password, int compress = 1)
        : password_(std::move(password)), compress_(compress) {
        transit_.setSingleShot(true);
        transit_.setInterval(40000 / compress);
        QObject::connect(&transit_, &QTimer::timeout, [this] {
            waitsAtTick = waitedMs;
            if (onTransitTick)
                onTransitTick();
        });
        retry_.setSingleShot(true);
        QObject::connect(&retry_, &QTimer::timeout, [this] {
            if (onRetryTick)
                onRetryTick();
        });
    }

    bool RetryPending() const { return retry_.isActive(); }
    bool TransitWaitArmed() const { return transit_.isActive(); }

    std::function<void()> onTransitTick;
    std::function<void()> onRetryTick;
    std::function<void(double tookMs)> onWaited;
    double waitedMs = 0;          // the settle waits the bot asked for, uncompressed
    double waitsBeforeArming = 0; // waitedMs when the transit timer was armed
    double waitsAtTick = 0;       // waitedMs when it ticked
    std::u16string status;
    int errors = 0;
    std::map<std::string, int> errorTexts; // boxes a user would have closed
    int reportedErrors = 0; // errors that came while a box was open: no box of their own
    int openBoxes = 0;
    int mostOpenBoxes = 0;                // boxes open at the same time, at worst
    int boxOpenMs = 0;                    // how long a box stays open (nobody at the machine)
    std::vector<std::u16string> statuses; // every status text, in order
    std::vector<std::u16string> notes;
    int refusedLogins = 0; // the bot stopped for a refused login

    bot::BotSettings Settings() override {
        bot::BotSettings settings;
        settings.way = bot::WayIn::Portal;
        settings.login = u"pilot";
        settings.password = password_;
        settings.serviceThreshold = u"1";
        settings.transitThreshold = u"1";
        return settings;
    }
    void StatusSaid(const bot::Status& said) override {
        status = bot::StatusText(said);
        statuses.push_back(status);
    }
    void SetTransitTimerEnabled(bool enabled) override {
        if (enabled && !transit_.isActive()) {
            transit_.start();
            waitsBeforeArming = waitedMs;
        }
        if (!enabled)
            transit_.stop();
    }
    void ShowLoginMessage(const std::u16string&, std::function<void()> closed) override {
        closed();
    }
    void ShowError(const std::string& text, std::function<void()> closed) override {
        ++errors;
        ++errorTexts[text];
        // Events go on being handled while the box is open.
        mostOpenBoxes = std::max(mostOpenBoxes, ++openBoxes);
        if (boxOpenMs <= 0) {
            --openBoxes;
            closed();
            return;
        }
        QTimer::singleShot(boxOpenMs, &context_, [this, closed = std::move(closed)] {
            --openBoxes;
            closed();
        });
    }
    void ErrorReported(const std::string&) override { ++reportedErrors; }
    void Noted(const std::u16string& text) override { notes.push_back(text); }
    void SetRetryTimer(int ms) override {
        if (ms > 0)
            retry_.start(std::max(1, ms / compress_));
        else
            retry_.stop();
    }
    void StopForRefusedLogin(const std::u16string& text) override {
        ++refusedLogins;
        status = text;
    }
    void Wait(int ms, std::function<void()> done) override {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        QTimer::singleShot(std::max(1, ms / compress_), Qt::PreciseTimer, &context_,
                           [this, ms, started, done = std::move(done)] {
                               waitedMs += ms;
                               if (onWaited)
                                   onWaited(double(started->nsecsElapsed()) / 1e6);
                               done();
                           });
    }

private:
    std::u16string password_;
    int compress_;
    QObject context_; // the waits' and boxes' timers go with the host
    QTimer transit_;
    QTimer retry_;
};

// The cycle on a harness host, which hears first what the cycle says and gives its
// settings.
struct HarnessCycle : bot::BotCycle {
    HarnessCycle(browser::Bridge& bridge, HarnessHost& host, bot::BotConfig config)
        : BotCycle(bridge, host, host, std::move(config)) {
        AddListener(host);
    }
};

// The cycle's configuration for the simulator's hosts.
inline bot::BotConfig SimConfig(const std::string& game, const std::string& portalGame,
                                const std::string& portal) {
    return {text::Utf8ToUtf16(portal), u"Playport", text::Utf8ToUtf16(game),
            text::Utf8ToUtf16(portalGame)};
}

// Logs the bot in through the portal as Start does; true once the game's entry has been
// opened.
inline bool PortalLogin(bot::BotCycle& cycle) {
    const bot::BotState& state = cycle.State();
    cycle.Begin(bot::WayIn::Portal);
    for (int i = 0;
         i < 600 && (state.ServicePhase == 0 || state.EntryPhase == 1 || state.LoginPhase == 1);
         ++i)
        PumpFor(50);
    return state.ServicePhase == 1;
}

} // namespace tarmaq::test
