#include "JournalRecorder.h"

#include "PageWatch.h"
#include "Utf8.h"

#include <utility>

namespace tarmaq::journal {

JournalRecorder::JournalRecorder(std::filesystem::path path, Clock now, Mask mask, Say say)
    : path_(std::move(path)), now_(std::move(now)), mask_(std::move(mask)), say_(std::move(say)) {
    try {
        journal_ = std::make_unique<Journal>(path_, Journal::Mode::Write);
    } catch (const JournalError& e) {
        say_(std::string(e.what()) + ". Бот работает без журнала.");
        return;
    }
    try {
        checkpointer_ = std::make_unique<Checkpointer>(path_);
        journal_->LeaveCheckpointsToAnother(
            [this](int logFrames) {
                if (logFrames >= LogFramesBeforeCheckpoint)
                    checkpointer_->Request();
            },
            LogFramesAtMost);
    } catch (const JournalError&) {
        // SQLite's own checkpoints then keep the log short, on this thread.
        checkpointer_.reset();
    }
    Attempt([this] { journal_->Prune(now_()); });
}

JournalRecorder::~JournalRecorder() {
    ProgramEnding();
}

void JournalRecorder::ProgramEnding() {
    EndCycle(true);
}

void JournalRecorder::Attempt(const std::function<void()>& write) {
    if (!journal_)
        return;
    try {
        write();
    } catch (const JournalError& e) {
        // Said once; later writes are still tried, so the journal goes on when it can.
        if (!std::exchange(failureSaid_, true))
            say_(std::string(e.what()) + ". Бот работает дальше.");
    }
}

void JournalRecorder::Save() {
    if (!current_)
        return;
    Attempt([this] {
        // A cycle whose first write failed is added once the journal takes writes again.
        if (current_->id == 0)
            journal_->AddCycle(*current_, now_());
        else
            journal_->UpdateCycle(*current_, now_());
    });
    if (OnCycleSaved && current_->id != 0)
        OnCycleSaved(*current_);
}

void JournalRecorder::AddEvent(EventKind kind, std::string text) {
    const std::optional<std::int64_t> cycle =
        current_ && current_->id != 0 ? std::optional(current_->id) : std::nullopt;
    Attempt([&] { journal_->AddEvent(cycle, {now_(), kind, mask_(std::move(text))}); });
}

Outcome JournalRecorder::OutcomeOf(bool stopped) const {
    const CycleRow& row = *current_;
    const bool aimed = aims_.profit || aims_.transit;
    // A stop after the last of the work takes nothing from the cycle.
    if (aimed && (!aims_.profit || row.profitCollected) && (!aims_.transit || row.sent))
        return Outcome::Done;
    if (stopped)
        return Outcome::Stopped;
    if (!aimed && !aims_.stalled)
        return Outcome::Idle;
    return Outcome::Stalled;
}

std::optional<CycleRow> JournalRecorder::CloseCycle(bool stopped) {
    if (!current_)
        return std::nullopt;
    current_->ended = now_();
    current_->outcome = OutcomeOf(stopped);
    Save();
    return std::exchange(current_, std::nullopt);
}

void JournalRecorder::EndCycle(bool stopped) {
    Announce(CloseCycle(stopped));
}

void JournalRecorder::Announce(const std::optional<CycleRow>& ended) {
    if (ended && OnCycleEnded)
        OnCycleEnded(*ended);
}

void JournalRecorder::CycleBegun(bot::CycleStart, bot::WayIn way) {
    // The end is told once the next cycle is written too, so that whoever reads the
    // journal then finds both.
    const std::optional<CycleRow> ended = CloseCycle(false);
    const std::int64_t now = now_();
    CycleRow row;
    row.started = now;
    row.way = way == bot::WayIn::Portal ? "portal" : "game";
    current_ = std::move(row);
    aims_ = {};
    waitingAtAccept_.reset();
    Attempt([&] { journal_->Prune(now); });
    Save();
    Announce(ended);
}

void JournalRecorder::OutsideWorkingHours() {
    EndCycle(false);
}

void JournalRecorder::CountRead(bot::Section section, int count, bool enough) {
    if (!current_)
        return;
    if (section == bot::Section::Service) {
        current_->firmsReady = count;
        aims_.profit = aims_.profit || enough;
    } else {
        current_->transitsWaiting = count;
        waitingAtAccept_ = count;
        aims_.transit = aims_.transit || enough;
    }
    Save();
}

void JournalRecorder::ProfitCollected() {
    if (!current_)
        return;
    current_->profitCollected = true;
    Save();
}

void JournalRecorder::Accepted() {
    if (!current_)
        return;
    ++current_->accepts;
    // The accept link takes in the aircraft the count beside it showed; a second follow
    // with no count read between them adds none it cannot vouch for.
    current_->aircraftAccepted += std::exchange(waitingAtAccept_, std::nullopt).value_or(0);
    Save();
}

void JournalRecorder::RewardTaken() {
    if (!current_)
        return;
    ++current_->rewards;
    Save();
}

void JournalRecorder::AwardAsked(bool key) {
    if (!current_)
        return;
    ++current_->awards;
    if (key)
        ++current_->keys;
    Save();
    if (key)
        AddEvent(EventKind::Key, "Найден ключ");
}

void JournalRecorder::Sent() {
    if (!current_)
        return;
    current_->sent = true;
    Save();
}

void JournalRecorder::LeftChainTakenOn(bot::Step) {
    // The aircraft of an earlier chain are this cycle's to send.
    aims_.transit = true;
}

void JournalRecorder::LoadFailed(const std::u16string& reason, int retryInMs) {
    if (current_) {
        ++current_->failedLoads;
        Save();
    }
    const std::string next = retryInMs > 0
                                 ? "повтор через " + std::to_string(retryInMs / 1000) + " с"
                                 : "ждем следующего цикла";
    AddEvent(EventKind::FailedLoad, text::Utf16ToUtf8(reason) + "; " + next);
}

void JournalRecorder::LoggingInAgain() {
    if (current_) {
        ++current_->relogins;
        Save();
    }
    AddEvent(EventKind::Relogin, "Сессия завершена, авторизуемся заново");
}

void JournalRecorder::LeftForMainTick() {
    aims_.stalled = true;
}

void JournalRecorder::ErrorShown(const std::string& utf8Message) {
    AddEvent(EventKind::Error, utf8Message);
}

void JournalRecorder::Stopped() {
    AddEvent(EventKind::Stop, "Бот остановлен");
    EndCycle(true);
}

void JournalRecorder::LoginRefused() {
    AddEvent(EventKind::LoginRefused, text::Utf16ToUtf8(bot::LoginRefusedText));
}

void JournalRecorder::PageChanged(const std::u16string& path, const std::u16string& marker,
                                  const std::u16string& copy) {
    std::string text = text::Utf16ToUtf8(bot::PageChangedText(path, marker));
    if (!copy.empty())
        text += " Копия: pages/" + text::Utf16ToUtf8(copy);
    AddEvent(EventKind::PageChanged, std::move(text));
}

void JournalRecorder::PagesAsExpected() {
    AddEvent(EventKind::PagesBack, text::Utf16ToUtf8(bot::PagesAsExpectedText));
}

} // namespace tarmaq::journal
