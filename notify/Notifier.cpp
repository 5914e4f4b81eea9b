/*
 * Carries what the bot reports to the player's channels and keeps trying until a notice is
 * delivered or given up. The bot's callbacks and Tick go through Tell, which asks rules_ and puts
 * one entry per channel that is on into pending_. SendDue starts the requests that are due, and
 * Answered removes the entry or sets its next try, then calls SendDue again for the next in line.
 * Callers must keep calling Tick, since nothing here wakes up by itself for a retry, the "no work"
 * notice or the summary.
 */
#include "Notifier.h"

#include "PageWatch.h"
#include "RetryLadder.h"
#include "Utf8.h"

#include <algorithm>
#include <ctime>

namespace tarmaq::notify {

namespace {

// Failed tries in a row after which a channel is said to be failing.
constexpr int SaidFailingAfter = 2;

// The local day ("YYYY-MM-DD") and the minute of the day of a time.
std::pair<std::string, int> LocalDayAndMinute(std::time_t time) {
    std::tm local{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to localtime_r.
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return {day, local.tm_hour * 60 + local.tm_min};
}

} // namespace

// rules_ gets a copy of now_, so now_ must be declared before rules_ in the class: members are
// initialised in the order of declaration. self_ is the handle by which late answers learn whether
// this object still lives.
Notifier::Notifier(HttpClient& client, std::string host, std::string telegramUrl,
                   std::function<Clock::time_point()> now)
    : client_(client), host_(std::move(host)), telegramUrl_(std::move(telegramUrl)),
      now_(std::move(now)), rules_(now_), self_(std::make_shared<Notifier*>(this)) {}

// A request may still be on its way; its callback then finds the handle gone or null and drops the
// answer.
Notifier::~Notifier() {
    *self_ = nullptr;
}

void Notifier::Configure(NotifySettings settings, std::string account) {
    settings_ = std::move(settings);
    account_ = std::move(account);
    SendDue(); // notices an earlier run left waiting, now that their channels are known
}

void Notifier::Resume(std::vector<Resumed> waiting) {
    const auto now = now_();
    for (Resumed& each : waiting) {
        Pending pending{std::move(each.notice), each.channel, {},        now,
                        each.failures,          false,        nextId_++, each.kept};
        // The age counts from when the notice was made, not from this restart, so restarts do not
        // prolong the tries.
        pending.made = Clock::from_time_t(pending.notice.time);
        std::optional<Clock::time_point> next = now;
        // Too old is given up untried; one with failures takes up its place on the ladder from its
        // last try; one never tried is due at once.
        if (now - pending.made > RetryLadder::GiveUpAfter)
            next.reset();
        else if (pending.failures > 0)
            next = RetryLadder::NextTry(pending.made, pending.failures, each.lastTry);
        if (!next) {
            SayDelivery(pending, Delivery::State::GivenUp,
                        "прошли сутки, а уведомление не доставлено");
            continue;
        }
        pending.next = *next;
        pending_.push_back(std::move(pending));
    }
    SendDue();
}

void Notifier::SayDelivery(const Pending& pending, Delivery::State state, std::string failure) {
    // kept is 0 when nobody stored the notice, and then there is no record to update.
    if (OnDelivery && pending.kept != 0)
        OnDelivery(pending.kept, pending.channel,
                   {state, now_(), pending.failures, std::move(failure)});
}

void Notifier::Tell(NoticeEvent event, const std::string& text) {
    const auto channels = ChannelsOn(settings_);
    // The channels are checked first, so that with none on Offer does not remember a notice that
    // went nowhere and hold back the same one later.
    if (channels.empty() || !rules_.Offer(event, text))
        return;
    const auto now = now_();
    const Notice notice{event, text, account_, host_, Clock::to_time_t(now)};
    // The channels' entries share this one number, so OnDelivery names the channel along with it.
    const std::int64_t kept = OnNoticeMade ? OnNoticeMade(notice, channels) : 0;
    for (const auto channel : channels)
        pending_.push_back({notice, channel, now, now, 0, false, nextId_++, kept});
    SendDue();
}

std::string Notifier::StoppedText(StopBy who) {
    switch (who) {
    case StopBy::Bot:
        break;
    case StopBy::Button:
        return "Бот остановлен кнопкой «Стоп».";
    case StopBy::LaterStart:
        return "Бот остановлен запуском программы с --stop.";
    case StopBy::ProgramEnd:
        return "Бот остановлен: программа завершается.";
    case StopBy::Command:
        return "Бот остановлен командой /stop из Telegram.";
    }
    return "Бот остановлен.";
}

void Notifier::StoppedBy(StopBy who) {
    // Cleared before anything else, so that a Stopped call following this one adds no second,
    // vaguer notice.
    running_ = false;
    rules_.Running(false);
    if (settings_.stopped)
        Tell(NoticeEvent::Stopped, StoppedText(who));
}

void Notifier::Stopped() {
    if (running_)
        StoppedBy(StopBy::Bot);
}

void Notifier::Tick() {
    if (const auto noWork = rules_.NoWorkDue())
        Tell(NoticeEvent::NoWork, *noWork);
    if (!settings_.summary.empty() && SummaryText) {
        const auto [today, minute] = LocalDayAndMinute(Clock::to_time_t(now_()));
        // A time that passed before the first look is not today's to say any more: the
        // summary is said at its time, not at a start later in the evening.
        if (!summarySentDay_) {
            summarySentDay_ = std::string();
            // With the summary set to 21:00, a first look at 22:15 marks today as sent, while one
            // at 20:00 leaves the day empty and the summary goes at 21:00.
            if (NoticeRules::SummaryDue(settings_.summary, today, minute, ""))
                summarySentDay_ = today;
        }
        if (const auto day =
                NoticeRules::SummaryDue(settings_.summary, today, minute, *summarySentDay_)) {
            // The day is spent before Tell, so a summary that finds no channel on is not tried
            // again at the next Tick.
            summarySentDay_ = *day;
            Tell(NoticeEvent::Summary, SummaryText());
        }
    }
    SendDue();
}

void Notifier::SendDue() {
    const auto now = now_();
    const auto on = ChannelsOn(settings_);
    for (auto& each : pending_) {
        // An entry waiting for its retry does not hold up later ones for the same channel.
        if (each.onItsWay || each.next > now)
            continue;
        // A notice an earlier run left for a channel that is off now waits for it.
        if (std::find(on.begin(), on.end(), each.channel) == on.end())
            continue;
        // One at a time to a channel: the earliest first.
        const bool busy = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return p.onItsWay && p.channel == each.channel;
        });
        if (busy)
            continue;
        each.onItsWay = true;
        // The callback carries the id, not a reference, because the entry may have moved or gone
        // by the time the answer comes.
        const std::uint64_t id = each.id;
        std::weak_ptr<Notifier*> self = self_;
        // This loop relies on done never being called from inside Send: Answered can erase from
        // pending_ while it is being walked.
        client_.Send(ChannelRequest(each.channel, each.notice, settings_, telegramUrl_),
                     [self, id](HttpAnswer answer) {
                         if (const auto alive = self.lock(); alive && *alive)
                             (*alive)->Answered(id, answer);
                     });
    }
}

void Notifier::Answered(std::uint64_t id, const HttpAnswer& answer) {
    const auto at = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.id == id; });
    if (at == pending_.end())
        return;
    // Copied out because the entry may be erased before the last use.
    const Channel channel = at->channel;
    auto& state = channels_[channel];
    if (answer.Delivered()) {
        SayDelivery(*at, Delivery::State::Delivered, {});
        pending_.erase(at);
        if (state.saidFailing && OnChannelSaid)
            OnChannelSaid(std::string("Уведомления через ") + ChannelName(channel) +
                          " снова доходят.");
        // One delivery ends the row of failures and lets a later failing spell be told again.
        state = {};
    } else {
        at->onItsWay = false;
        ++at->failures;
        ++state.failuresInARow;
        // Comes after the count went up, as the ladder picks the step by the number of failures.
        const auto next = NextTry(*at);
        const bool givenUp = !next;
        if (next)
            at->next = *next;
        // The row counts failures across the channel's notices, not per notice: the first stays
        // quiet, the second is told, and further ones are silent until something is delivered.
        if (state.failuresInARow >= SaidFailingAfter && !state.saidFailing) {
            state.saidFailing = true;
            if (OnChannelSaid)
                OnChannelSaid(std::string("Уведомления через ") + ChannelName(channel) +
                              " не доходят: " + DeliveryText(answer) +
                              ". Бот попробует отправить их позже.");
        }
        // Must come before the erase, since it reads the entry.
        SayDelivery(*at, givenUp ? Delivery::State::GivenUp : Delivery::State::Waiting,
                    DeliveryText(answer));
        if (givenUp)
            pending_.erase(at);
    }
    SendDue();
}

std::optional<Notifier::Clock::time_point> Notifier::NextTry(const Pending& pending) const {
    // The ladder is asked in stretched time and its answer shrunk back. With a scale of 60, one
    // minute since the notice counts as an hour, and a try the ladder sets two hours after it
    // comes after two minutes.
    const auto ran = (now_() - pending.made) * timeScale_;
    const auto next = RetryLadder::NextTry(pending.made, pending.failures, pending.made + ran);
    if (!next)
        return std::nullopt;
    return pending.made + (*next - pending.made) / timeScale_;
}

void Notifier::WayInBegun(bot::WayIn, const std::u16string&) {
    running_ = true;
    rules_.Running(true);
}

void Notifier::CountRead(bot::Section, int, bool) {
    rules_.CycleWorked(); // the game's pages were there to read
}

void Notifier::LoadFailed(const std::u16string& reason, int) {
    // No notice goes out here; the reason waits to be named if "no work" falls due.
    rules_.CycleFailed(text::Utf16ToUtf8(reason));
}

void Notifier::LoginRefused() {
    // The refusal is the stop's own notice: with running_ cleared, a following Stopped says
    // nothing more.
    running_ = false;
    rules_.Running(false);
    Tell(NoticeEvent::LoginRefused, text::Utf16ToUtf8(bot::LoginRefusedText));
}

void Notifier::PageChanged(const std::u16string& path, const std::u16string& marker,
                           const std::u16string& copy) {
    std::string text = text::Utf16ToUtf8(bot::PageChangedText(path, marker));
    if (!copy.empty())
        text += " Копия страницы: " + text::Utf16ToUtf8(copy) + ".";
    Tell(NoticeEvent::PageChanged, text);
}

void Notifier::PagesAsExpected() {
    // May be called on every good look: Offer lets it through once, and again only after another
    // notice, tests and summaries aside, has gone out.
    Tell(NoticeEvent::PagesBack, text::Utf16ToUtf8(bot::PagesAsExpectedText));
}

} // namespace tarmaq::notify
