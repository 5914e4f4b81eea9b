/*
 * Decides when something the bot reports is worth a notice, and maps events to their stored names
 * and back. Offer holds back repeats by remembering the last notice let through, while Running,
 * CycleWorked and CycleFailed feed the state from which NoWorkDue answers. SummaryDue keeps
 * nothing, so its caller must remember the day it returns.
 */
#include "NoticeRules.h"

#include <array>
#include <utility>

namespace tarmaq::notify {

namespace {

// Both lookups walk this table: an event without a row gets an empty name and cannot be read back.
constexpr std::array<std::pair<NoticeEvent, const char*>, 7> Names{{
    {NoticeEvent::LoginRefused, "login_refused"},
    {NoticeEvent::PageChanged, "page_changed"},
    {NoticeEvent::PagesBack, "pages_back"},
    {NoticeEvent::NoWork, "no_work"},
    {NoticeEvent::Stopped, "stopped"},
    {NoticeEvent::Summary, "summary"},
    {NoticeEvent::Test, "test"},
}};

// "HH:MM" as minutes of the day; none for anything else.
std::optional<int> MinuteOfClock(const std::string& text) {
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    for (const int i : {0, 1, 3, 4})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

} // namespace

const char* EventName(NoticeEvent event) {
    for (const auto& [each, name] : Names)
        if (each == event)
            return name;
    return "";
}

std::optional<NoticeEvent> EventOfName(std::string_view name) {
    for (const auto& [each, eachName] : Names)
        if (name == eachName)
            return each;
    return std::nullopt;
}

NoticeRules::NoticeRules(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

bool NoticeRules::Offer(NoticeEvent event, const std::string& text) {
    // A test, and each day's summary, is no repeat of the one before.
    if (event == NoticeEvent::Test || event == NoticeEvent::Summary)
        return true;
    // Only the latest notice counts: A, B, A are three notices, A, A is one.
    if (last_ && last_->first == event && last_->second == text)
        return false;
    last_ = {event, text};
    return true;
}

void NoticeRules::Running(bool running) {
    // Only the change from stopped to running restarts the wait; a repeated Running(true) must not
    // put the "no work" notice off.
    if (running && !running_) {
        lastWork_ = now_();
        noWorkSaid_ = false;
    }
    running_ = running;
}

void NoticeRules::CycleWorked() {
    lastWork_ = now_();
    noWorkSaid_ = false;
    reason_.clear();
}

void NoticeRules::CycleFailed(const std::string& reason) {
    reason_ = reason;
}

std::optional<std::string> NoticeRules::NoWorkDue() {
    // Exactly two hours is enough: with the last work at 10:00 the notice is due from 12:00.
    if (!running_ || noWorkSaid_ || now_() - lastWork_ < NoWorkAfter)
        return std::nullopt;
    noWorkSaid_ = true;
    return "Бот не может работать уже 2 ч: " +
           (reason_.empty() ? std::string("причина не сообщалась.") : reason_);
}

std::optional<std::string> NoticeRules::SummaryDue(const std::string& summaryTime,
                                                   const std::string& today, int minuteOfDay,
                                                   const std::string& lastSentDay) {
    const auto at = MinuteOfClock(summaryTime);
    // "21:30" is minute 1290: at 1289 nothing is due, from 1290 on today is, until lastSentDay
    // equals today. An empty or malformed time is never due.
    if (!at || minuteOfDay < *at || lastSentDay == today)
        return std::nullopt;
    return today;
}

} // namespace tarmaq::notify
