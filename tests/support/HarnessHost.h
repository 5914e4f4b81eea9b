#pragma once

// The window's side of the bot for harnesses that run the real cycle and the real
// browser without the window (benchmarks, the soak): fixed answers for the controls, a
// transit timer, and settle waits that can be compressed.

#include "BotHost.h"
#include "BotState.h"
#include "Bridge.h"
#include "Text.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace tarmaq::test {

// Runs the event loop for a while.
inline void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class HarnessHost : public bot::BotHost {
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
    }

    std::function<void()> onTransitTick;
    std::function<void(double tookMs)> onWaited;
    double waitedMs = 0;          // the settle waits the bot asked for, uncompressed
    double waitsBeforeArming = 0; // waitedMs when the transit timer was armed
    double waitsAtTick = 0;       // waitedMs when it ticked
    std::u16string status;
    int errors = 0;
    std::map<std::string, int> errorTexts; // boxes a user would have closed

    std::u16string Login() override { return u"pilot"; }
    std::u16string Password() override { return password_; }
    int AuthItem() override { return 1; }
    std::u16string ServiceThreshold() override { return u"1"; }
    std::u16string TransitThreshold() override { return u"1"; }
    bool TransitChecked() override { return true; }
    void SetStatus(const std::u16string& text) override { status = text; }
    void SetKeysPanel(const std::u16string&) override {}
    void SetTrayHint(const std::u16string&) override {}
    void SetTransitTimerEnabled(bool enabled) override {
        if (enabled && !transit_.isActive()) {
            transit_.start();
            waitsBeforeArming = waitedMs;
        }
        if (!enabled)
            transit_.stop();
    }
    void ShowLoginMessage(const std::u16string&) override {}
    void ShowError(const std::string& text) override {
        ++errors;
        ++errorTexts[text];
    }
    void Wait(int ms) override {
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(std::max(1, ms / compress_), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        waitedMs += ms;
        if (onWaited)
            onWaited(double(t.nsecsElapsed()) / 1e6);
    }

private:
    std::u16string password_;
    int compress_;
    QTimer transit_;
};

// Logs the bot in through the portal as it does after Start; true once the game's
// entry has been opened.
inline bool PortalLogin(bot::BotState& state, browser::Bridge& bridge, const std::string& game,
                        const std::string& portal) {
    state.BaseUrl = bot::Utf8ToUtf16(game);
    state.LoginPhase = 1;
    bridge.NavigateTo(bot::Utf8ToUtf16(portal + "/registration/?r=reg/loginform"));
    for (int i = 0; i < 600 && (state.ServicePhase == 0 || state.EntryPhase == 1 || state.LoginPhase == 1); ++i)
        PumpFor(50);
    return state.ServicePhase == 1;
}

} // namespace tarmaq::test
