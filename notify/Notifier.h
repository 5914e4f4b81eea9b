#pragma once

#include "BotListener.h"
#include "ChannelRequests.h"
#include "HttpClient.h"
#include "NoticeRules.h"
#include "NotifySettings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmaq::notify {

// What stopped the bot, for the "stopped" notice: the bot itself (it cannot go on), the
// button "Стоп", a later start's --stop, the program's end (a signal, the desktop session's
// end, "Закрыть"), the player's /stop in Telegram.
enum class StopBy { Bot, Button, LaterStart, ProgramEnd, Command };

// The bot's notices: one more listener of what the bot says. It turns a refused login, a
// changed page, the pages back, a stop (when the player asked for it) and two hours without
// a working cycle into notices (NoticeRules), and gives each to every channel that is on,
// through the client, never on the bot's steps: a call only queues, and a channel that is
// down, slow or hanging delays nothing but its own notices. What a channel did not take is
// tried again by the ladder (RetryLadder); one notice at a time is on its way to a channel.
// A channel that keeps failing is said once (OnChannelSaid), and once more when it works
// again. The clock is given, so that the rules can be played through in a test.
class Notifier : public bot::BotListener {
public:
    using Clock = std::chrono::system_clock;

    Notifier(HttpClient& client, std::string host, std::string telegramUrl,
             std::function<Clock::time_point()> now);
    ~Notifier() override;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // The ladder's waits as many times shorter as the bot's own are (its time compressed).
    void SetTimeScale(int scale) { timeScale_ = scale > 1 ? scale : 1; }
    // Where the notices go from now, and the account they name (a Start).
    void Configure(NotifySettings settings, std::string account);
    // Tries what is due and looks whether "no work" is: called now and then (four times a minute).
    void Tick();
    // What a channel keeps doing wrong, or that it works again: for the status line and the log.
    std::function<void(const std::string&)> OnChannelSaid;
    // The day's totals as the journal has them, for the summary at its time (Summary=HH:MM).
    std::function<std::string()> SummaryText;

    // What became of a notice on a channel, for whoever keeps the notices.
    struct Delivery {
        enum class State { Waiting, Delivered, GivenUp };
        State state = State::Waiting;
        Clock::time_point at; // when the try ended
        int failures = 0;     // the tries that failed
        std::string failure;  // the last failure's words
    };
    // A notice an earlier run left waiting for a channel.
    struct Resumed {
        std::int64_t kept = 0; // as OnNoticeMade named it
        Notice notice;
        Channel channel = Channel::Telegram;
        int failures = 0;
        Clock::time_point lastTry; // the notice's time when none was made
    };
    // Where the notices are kept, so that those that wait outlive the program: each notice
    // as it is made, with the channels it goes to (returns the name it is kept under, 0:
    // not kept), and what became of it on a channel as each try ends.
    std::function<std::int64_t(const Notice&, const std::vector<Channel>&)> OnNoticeMade;
    std::function<void(std::int64_t kept, Channel, const Delivery&)> OnDelivery;
    // Takes the notices an earlier run left waiting back: each is tried again on its ladder
    // (at once when it had no try), and one past the ladder's day is given up.
    void Resume(std::vector<Resumed> waiting);

    // Notices waiting for a channel, in the order made.
    std::size_t Waiting() const { return pending_.size(); }

    // Queues a notice of this event to every channel that is on, as the rules let it.
    void Tell(NoticeEvent event, const std::string& text);
    // A stop, said when the player asked for it, with what stopped the bot.
    void StoppedBy(StopBy who);
    // The stopped notice's text.
    static std::string StoppedText(StopBy who);

    void WayInBegun(bot::WayIn way, const std::u16string& login) override;
    void CountRead(bot::Section section, int count, bool enough) override;
    void LoadFailed(const std::u16string& reason, int retryInMs) override;
    void LoginRefused() override;
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override;
    void PagesAsExpected() override;
    // A stop of the bot that was running; the one after a refused login is that notice's.
    void Stopped() override;

private:
    struct Pending {
        Notice notice;
        Channel channel;
        Clock::time_point made;
        Clock::time_point next;
        int failures = 0;
        bool onItsWay = false;
        std::uint64_t id = 0;
        std::int64_t kept = 0; // the name OnNoticeMade gave it
    };
    struct ChannelState {
        int failuresInARow = 0;
        bool saidFailing = false;
    };

    void SendDue();
    // When a notice that failed is tried again, as the ladder has it in the bot's time.
    std::optional<Clock::time_point> NextTry(const Pending& pending) const;
    void Answered(std::uint64_t id, const HttpAnswer& answer);
    void SayDelivery(const Pending& pending, Delivery::State state, std::string failure);

    HttpClient& client_;
    std::string host_;
    std::string telegramUrl_;
    std::function<Clock::time_point()> now_;
    NoticeRules rules_;
    NotifySettings settings_;
    std::string account_;
    std::vector<Pending> pending_;
    std::map<Channel, ChannelState> channels_;
    std::uint64_t nextId_ = 1;
    bool running_ = false;
    int timeScale_ = 1;
    // The local day the summary last went, or was due before this program looked first.
    std::optional<std::string> summarySentDay_;
    // Answers that come after this object is gone are dropped.
    std::shared_ptr<Notifier*> self_;
};

} // namespace tarmaq::notify
