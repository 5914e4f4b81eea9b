#pragma once

// A scripted browser and window for the bot's unit tests.

#include "BotCycle.h"
#include "BotHost.h"
#include "BotListener.h"
#include "BotSettings.h"
#include "BotState.h"
#include "Bridge.h"
#include "NumberText.h"
#include "Utf8.h"

#include <deque>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarmaq::test {

// The phase flags and the step of a bot state; what is not named is 0.
struct Phases {
    int login = 0, entry = 0, service = 0, transit = 0, step = 0;
};

inline void SetPhases(bot::BotState& state, const Phases& p) {
    state.LoginPhase = std::uint8_t(p.login);
    state.EntryPhase = std::uint8_t(p.entry);
    state.ServicePhase = std::uint8_t(p.service);
    state.TransitPhase = std::uint8_t(p.transit);
    state.Step = p.step;
}

struct FakePage {
    std::u16string title;
    std::u16string url;
    std::u16string body;
};

class FakeBridge : public browser::Bridge {
public:
    FakePage page;
    std::vector<std::u16string> navigations;
    std::vector<std::pair<std::u16string, std::u16string>> inputs;
    int failReads = 0;            // the next n reads fail
    std::function<void()> onRead; // runs inside every read, before it answers
    // Reads answer only when the test says (AnswerRead), from the page as it is then, as a
    // real page's answer comes later from the event loop.
    bool holdReads = false;
    std::deque<std::function<void()>> heldReads;
    void AnswerRead() {
        auto answer = std::move(heldReads.front());
        heldReads.pop_front();
        answer();
    }

    void NavigateTo(const std::u16string& url) override { navigations.push_back(url); }

    // Every read answers at once.
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              browser::ReadCallback answer) override {
        Reply([this, path, answer = std::move(answer)] {
            answer(Answer([&] { return Property(path); }));
        });
    }

    void ReadLocationUrl(browser::ReadCallback answer) override {
        Reply([this, answer = std::move(answer)] {
            answer(Answer([&] {
                Before();
                return page.url;
            }));
        });
    }

    void SetInputValue(const std::u16string& name, const std::u16string& value,
                       browser::ReadCallback done) override {
        inputs.emplace_back(name, value);
        done({});
    }

    // A scripted page follows no redirects: there is nothing to fence.
    void SetRedirectFence(std::function<bool(const std::u16string&)>) override {}

    // The forgetting is counted, and where it stands among the navigations.
    int sessionsForgotten = 0;
    std::vector<std::size_t> forgottenBeforeNavigation; // the navigation count at each
    void ForgetSession() override {
        ++sessionsForgotten;
        forgottenBeforeNavigation.push_back(navigations.size());
    }

private:
    void Reply(std::function<void()> answer) {
        if (holdReads)
            heldReads.push_back(std::move(answer));
        else
            answer();
    }
    std::u16string Property(const std::vector<std::u16string>& path) {
        Before();
        if (path == std::vector<std::u16string>{u"document", u"title"})
            return page.title;
        if (path == std::vector<std::u16string>{u"document", u"body", u"innerHTML"})
            return page.body;
        throw browser::BridgeError("no such property");
    }
    template <typename Read> static browser::ReadAnswer Answer(Read read) {
        try {
            return {read(), {}};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    }
    void Before() {
        if (onRead)
            onRead();
        if (failReads > 0) {
            --failReads;
            throw browser::BridgeError("Страница не ответила");
        }
    }
};

// The bot's surroundings for unit tests: its host, a listener that records what the bot
// says, and its settings.
class FakeHost : public bot::BotHost, public bot::BotListener, public bot::SettingsSource {
public:
    std::u16string login = u"pilot";
    std::u16string password = u"s3cret";
    bot::WayIn way = bot::WayIn::Portal;
    std::u16string serviceThreshold = u"5";
    std::u16string transitThreshold = u"5";
    bool transitChecked = true;
    bot::WorkHours hours;      // all day unless a test limits them
    int minuteOfDay = 12 * 60; // the clock: noon unless a test moves it

    std::vector<std::u16string> statuses;
    std::u16string keysPanel;
    std::u16string trayHint = u"Tarmaq Bot";
    bool transitTimer = false;
    int transitTimerArmings = 0;
    std::vector<std::u16string> loginMessages;
    std::vector<std::string> errors;
    std::vector<int> waits;
    std::vector<std::string> reportedErrors;   // errors while a box was open
    std::vector<std::u16string> notifications; // messages beside the tray icon
    std::vector<std::u16string> notes;         // lines for the log only
    int retryTimer = 0;                        // the pending retry pause, 0 when none
    std::vector<int> retryPauses;              // every pause the bot asked for
    // Everything in the order it happened: "wait 800", "status …", "error …", "box …".
    std::vector<std::string> journal;
    std::function<void(int)> onWait;
    std::function<void()> onLoginMessage;
    std::function<void()> onError;
    // The waits and boxes end only when the test says (EndNext), as real ones end later
    // from the event loop; the oldest first.
    bool holdEnds = false;
    std::deque<std::function<void()>> heldEnds;
    void EndNext() {
        auto end = std::move(heldEnds.front());
        heldEnds.pop_front();
        end();
    }
    void EndNewest() {
        auto end = std::move(heldEnds.back());
        heldEnds.pop_back();
        end();
    }
    std::vector<std::u16string> refusedLogins; // the stops for a refused login, with their text
    std::function<void()> onRefusedLogin;      // e.g. the Stop, as the window does it
    // The pages kept for a look: their paths and bodies as the bot read them.
    std::vector<std::pair<std::u16string, std::u16string>> pageCopies;

    std::u16string Status() const { return statuses.empty() ? u"" : statuses.back(); }

    // bot::SettingsSource
    bot::BotSettings Settings() override {
        bot::BotSettings settings;
        settings.way = way;
        settings.login = login;
        settings.password = password;
        settings.serviceThreshold = serviceThreshold;
        settings.transitThreshold = transitThreshold;
        settings.transitChecked = transitChecked;
        settings.hours = hours;
        return settings;
    }

    // bot::BotListener
    void StatusSaid(const bot::Status& status) override {
        const auto text = bot::StatusText(status);
        statuses.push_back(text);
        journal.push_back("status " + text::Utf16ToUtf8(text));
    }
    void KeysCounted(const std::u16string& text) override { keysPanel = text; }
    void HintSet(const std::u16string& text) override { trayHint = text; }
    void ErrorReported(const std::string& message) override {
        reportedErrors.push_back(message);
        journal.push_back("reported " + message);
    }
    void UserNotified(const std::u16string& text) override { notifications.push_back(text); }
    void Noted(const std::u16string& text) override {
        notes.push_back(text);
        journal.push_back("note " + text::Utf16ToUtf8(text));
    }

    // bot::BotHost
    int MinuteOfDay() override { return minuteOfDay; }
    void SetTransitTimerEnabled(bool enabled) override {
        if (enabled && !transitTimer)
            ++transitTimerArmings;
        transitTimer = enabled;
    }
    // The boxes are closed as soon as what the test runs while they are open has run.
    void ShowLoginMessage(const std::u16string& text, std::function<void()> closed) override {
        loginMessages.push_back(text);
        journal.push_back("box " + text::Utf16ToUtf8(text));
        if (onLoginMessage)
            onLoginMessage();
        End(std::move(closed));
    }
    void ShowError(const std::string& message, std::function<void()> closed) override {
        errors.push_back(message);
        journal.push_back("error " + message);
        if (onError)
            onError();
        End(std::move(closed));
    }
    void SetRetryTimer(int ms) override {
        retryTimer = ms;
        if (ms > 0)
            retryPauses.push_back(ms);
    }
    // A wait is over at once, after what the test runs during it.
    void Wait(int ms, std::function<void()> done) override {
        waits.push_back(ms);
        journal.push_back("wait " + std::to_string(ms));
        if (onWait)
            onWait(ms);
        End(std::move(done));
    }
    void End(std::function<void()> end) {
        if (holdEnds)
            heldEnds.push_back(std::move(end));
        else
            end();
    }
    void StopForRefusedLogin(const std::u16string& text) override {
        refusedLogins.push_back(text);
        journal.push_back("refused " + text::Utf16ToUtf8(text));
        if (onRefusedLogin)
            onRefusedLogin();
    }
    std::u16string KeepPageCopy(const std::u16string& path, std::u16string_view body) override {
        pageCopies.emplace_back(path, std::u16string(body));
        return u"copy" + bot::IntToText(std::int32_t(pageCopies.size())) + u".html";
    }
};

// The cycle on a fake host, which hears first what the cycle says and gives its settings.
// Runs a task whose every answer comes at once (a fake bridge's reads) to its end: what it
// returned, or its exception.
template <typename T> T RunAtOnce(bot::Task<T> task) {
    task.Start(nullptr);
    if (!task.Done())
        throw std::logic_error("the task waits for an answer that does not come at once");
    return task.Result();
}

struct FakeCycle : bot::BotCycle {
    FakeCycle(browser::Bridge& bridge, FakeHost& host, bot::BotConfig config)
        : BotCycle(bridge, host, host, std::move(config)) {
        AddListener(host);
    }
};

} // namespace tarmaq::test
