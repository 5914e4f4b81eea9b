/*
 * Keeps the row of the bot's cycle under way and turns the bot's calls into records for a
 * JournalWriter: calls that count something change current_, and Save queues a copy of the row.
 * CycleBegun closes the cycle before and opens the next; leaving working hours, a stop or the
 * program's end close one too, with an outcome worked out from aims_. The writer's reports come
 * back through TellWritten, run by each Put and Flush, so listeners are called in the caller's
 * thread. Ids are given here, before the write.
 */
#include "JournalRecorder.h"

#include "FileSystem.h"
#include "PageWatch.h"
#include "Utf8.h"

#include <utility>

namespace tarmaq::journal {

JournalRecorder::JournalRecorder(std::filesystem::path path, Clock now, Mask mask, Say say)
    : JournalRecorder(std::move(path), std::move(now), std::move(mask), std::move(say), Waits{}) {}

JournalRecorder::JournalRecorder(std::filesystem::path path, Clock now, Mask mask, Say say,
                                 Waits waits)
    : path_(std::move(path)), now_(std::move(now)), mask_(std::move(mask)), say_(std::move(say)),
      waits_(waits) {
    writer_ = std::make_unique<JournalWriter>(
        path_, waits_.lockAtMost, LogFramesBeforeCheckpoint, LogFramesAtMost, waits_.watch,
        JournalWriter::Retry{waits_.retryEvery, waits_.heldAtMost});
    // The recorder stays usable when the journal does not open: ids count on from their initial
    // values, and Put then lets only the ends of cycles through to the writer.
    if (!writer_->Open()) {
        say_(writer_->OpenFailure() + ". Бот работает без журнала.");
        return;
    }
    // New ids go on from the newest ones in the file, so that rows can be numbered here without
    // waiting for a write.
    lastCycleId_ = writer_->NewestCycleId();
    lastNoticeId_ = writer_->NewestNoticeId();
    Put(JournalWriter::Record::Of(JournalWriter::Record::Kind::Prune, now_()));
}

JournalRecorder::~JournalRecorder() {
    // The order matters: the open cycle is ended and flushed while say_ still works, then the
    // writer is stopped, and only then are its last reports taken.
    ProgramEnding();
    writer_->Stop(); // what did not make it in time is given up
    // Who listens may be ending too: what is left to tell goes only to the views still set,
    // and a problem is no longer said.
    say_ = [](const std::string&) {};
    TellWritten();
}

// May run more than once, as the destructor calls it again. A second EndCycle finds no cycle, and
// once a failure has been said endSaid_ skips Flush, so its wait is not repeated.
void JournalRecorder::ProgramEnding() {
    EndCycle(true);
    if (!endSaid_ && !Flush()) {
        endSaid_ = true;
        const std::string journal = "Журнал " + platform::PathToUtf8(path_) + " не дописан: ";
        if (writer_->Holding())
            say_(journal +
                 "записать в него так и не удалось, и все, что бот сделал с тех пор, как запись "
                 "перестала удаваться, в нем пропадет.");
        else
            say_(journal + "запись не закончилась за " + std::to_string(waits_.endAtMost.count()) +
                 " мс до выхода программы, последние шаги в нем пропадут.");
    }
}

// Waits no longer than endAtMost. What was written by then is told even when the result is false.
bool JournalRecorder::Flush() {
    const bool written = writer_->Drain(waits_.endAtMost);
    TellWritten();
    return written;
}

void JournalRecorder::WhenWritten(std::function<void()> wake) {
    writer_->WhenTold(std::move(wake));
}

void JournalRecorder::TellWritten() {
    for (const JournalWriter::Told& told : writer_->TakeTold()) {
        switch (told.kind) {
        case JournalWriter::Told::Kind::Saved:
            if (OnCycleSaved)
                OnCycleSaved(told.row);
            break;
        case JournalWriter::Told::Kind::Ended:
            if (OnCycleEnded)
                OnCycleEnded(told.row);
            break;
        case JournalWriter::Told::Kind::Failed:
            // Said once; what was not written is kept and tried again.
            if (!std::exchange(failureSaid_, true))
                say_(told.failure +
                     ". Бот работает дальше, журнал будет дописан, когда запись снова удастся.");
            break;
        case JournalWriter::Told::Kind::Recovered:
            // A recovery is said only after a failure that was said. Clearing the flag lets the
            // next failure be said anew.
            if (std::exchange(failureSaid_, false))
                say_(RecoveredText(told.lostCycles, told.lostEvents));
            break;
        }
    }
}

// With 3 cycles and 2 events lost, both counts are named, joined by " и "; when one of them is 0,
// only the other is named.
std::string JournalRecorder::RecoveredText(std::size_t lostCycles, std::size_t lostEvents) const {
    const std::string journal = "Журнал " + platform::PathToUtf8(path_) + " снова записывается";
    if (lostCycles == 0 && lostEvents == 0)
        return journal + ": в нем все, что бот сделал за это время.";
    std::string lost;
    if (lostCycles > 0)
        lost = std::to_string(lostCycles) + " самых старых циклов";
    if (lostEvents > 0)
        lost += (lost.empty() ? "" : " и ") + std::to_string(lostEvents) + " самых старых событий";
    return journal + ", но в нем нет " + lost +
           " за это время: их было больше, чем программа держит в памяти.";
}

void JournalRecorder::Put(JournalWriter::Record record) {
    TellWritten(); // what has been written meanwhile, so that nothing waits long to be told
    // Without a journal only the ends are told.
    if (writer_->Open() || record.kind == JournalWriter::Record::Kind::Ended)
        writer_->Put(std::move(record));
}

// Returns the id at once, before the notice is written, so that deliveries can refer to it. 0
// means that no journal is open and nothing was kept; KeepDelivery ignores that id.
std::int64_t JournalRecorder::KeepNotice(NoticeRow notice) {
    if (!writer_->Open())
        return 0;
    notice.id = ++lastNoticeId_;
    // Masked before the record is queued, so that the writer receives only the masked words.
    notice.text = mask_(std::move(notice.text));
    for (DeliveryRow& delivery : notice.deliveries)
        delivery.failure = mask_(std::move(delivery.failure));
    auto record = JournalWriter::Record::Of(JournalWriter::Record::Kind::Notice);
    record.notice = std::move(notice);
    // Read out first, because the record is moved away by Put.
    const std::int64_t id = record.notice.id;
    Put(std::move(record));
    return id;
}

void JournalRecorder::KeepDelivery(std::int64_t notice, DeliveryRow delivery) {
    if (notice == 0)
        return;
    delivery.failure = mask_(std::move(delivery.failure));
    auto record = JournalWriter::Record::Of(JournalWriter::Record::Kind::Delivery);
    // For a delivery the record's cycle field carries the notice's id.
    record.cycle = notice;
    record.delivery = std::move(delivery);
    Put(std::move(record));
}

// Each record holds the whole row as it stands, not just the change, so current_ can go on
// changing after it is queued.
void JournalRecorder::Save() {
    if (!current_)
        return;
    auto record = JournalWriter::Record::Of(JournalWriter::Record::Kind::Cycle, now_());
    record.row = *current_;
    Put(std::move(record));
}

void JournalRecorder::AddEvent(EventKind kind, std::string text) {
    auto record = JournalWriter::Record::Of(JournalWriter::Record::Kind::Event);
    // Between cycles the event is kept without a cycle.
    if (current_)
        record.cycle = current_->id;
    record.event = {now_(), kind, mask_(std::move(text))};
    Put(std::move(record));
}

// Needs a cycle in current_, which CloseCycle checks. If both aims are set and profit was
// collected but nothing sent, a stop gives Stopped and a plain end Stalled; if profit was the only
// aim, both give Done. A refused login counts only when the cycle is stopped.
Outcome JournalRecorder::OutcomeOf(bool stopped) const {
    const CycleRow& row = *current_;
    const bool aimed = aims_.profit || aims_.transit;
    // A stop after the last of the work takes nothing from the cycle.
    if (aimed && (!aims_.profit || row.profitCollected) && (!aims_.transit || row.sent))
        return Outcome::Done;
    if (stopped)
        return aims_.loginRefused ? Outcome::LoginRefused : Outcome::Stopped;
    if (aims_.waitingLogin)
        return Outcome::WaitingLogin;
    // A cycle that aimed at nothing is idle, unless LeftForMainTick marked it as stalled.
    if (!aimed && !aims_.stalled)
        return Outcome::Idle;
    return Outcome::Stalled;
}

// The end and outcome are set before Save, and current_ is emptied last, as Save does nothing
// without it. A further call returns nothing, so one cycle is not ended twice.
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

// Queued behind the row's final Save. Unlike other records, this kind passes Put even without an
// open journal.
void JournalRecorder::Announce(const std::optional<CycleRow>& ended) {
    if (!ended)
        return;
    auto record = JournalWriter::Record::Of(JournalWriter::Record::Kind::Ended);
    record.row = *ended;
    Put(std::move(record));
}

void JournalRecorder::CycleBegun(bot::CycleStart, bot::WayIn way) {
    // The end is told once the next cycle is written too, so that whoever reads the
    // journal then finds both.
    const std::optional<CycleRow> ended = CloseCycle(false);
    const std::int64_t now = now_();
    CycleRow row;
    row.id = ++lastCycleId_;
    row.started = now;
    row.way = way == bot::WayIn::Portal ? "portal" : "game";
    current_ = std::move(row);
    // Reset only after CloseCycle above, which reads the old cycle's aims for its outcome.
    aims_ = {};
    waitingAtAccept_.reset();
    // Asked for at every cycle, so that a long run prunes more than once; Journal::Prune itself
    // skips the work if it was done less than a day ago.
    Put(JournalWriter::Record::Of(JournalWriter::Record::Kind::Prune, now));
    Save();
    Announce(ended);
}

void JournalRecorder::OutsideWorkingHours() {
    EndCycle(false);
}

void JournalRecorder::WaitingForLogin() {
    aims_.waitingLogin = true;
}

// The counts are overwritten by each read, but an aim once set holds until the next cycle: reading
// 4 firms with enough true, then 1 with it false, leaves firmsReady at 1 and profit still aimed
// at.
void JournalRecorder::CountRead(bot::Section section, int count, bool enough) {
    if (!current_)
        return;
    aims_.waitingLogin = false; // the player went in: the game's menu is read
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

// With 5 read and then two calls, accepts grows by 2 but aircraftAccepted by 5, since the first
// call empties waitingAtAccept_.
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

// A key counts as an award as well, and also leaves an event of its own, queued after the row.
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

// From here on the cycle needs a Sent to end as Done, even if no count read was enough.
void JournalRecorder::LeftChainTakenOn(bot::Step) {
    // The aircraft of an earlier chain are this cycle's to send.
    aims_.transit = true;
}

// The wait is told in whole seconds, so 2500 ms reads as 2; with 0 or less the text says that the
// next cycle is awaited. Outside a cycle nothing is counted, but the event is still kept.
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

// The event goes first, while current_ is still set, so that it carries the cycle's id.
void JournalRecorder::Stopped() {
    AddEvent(EventKind::Stop, "Бот остановлен");
    EndCycle(true);
}

// The cycle is not ended here: the flag makes a later stop close it as LoginRefused instead of
// Stopped, unless its work was already done.
void JournalRecorder::LoginRefused() {
    aims_.loginRefused = true;
    AddEvent(EventKind::LoginRefused, text::Utf16ToUtf8(bot::LoginRefusedText));
}

void JournalRecorder::PageChanged(const std::u16string& path, const std::u16string& marker,
                                  const std::u16string& copy) {
    std::string text = text::Utf16ToUtf8(bot::PageChangedText(path, marker));
    // With an empty copy the text names no file.
    if (!copy.empty())
        text += " Копия: " + pagesFolder_ + "/" + text::Utf16ToUtf8(copy);
    AddEvent(EventKind::PageChanged, std::move(text));
}

void JournalRecorder::PagesAsExpected() {
    AddEvent(EventKind::PagesBack, text::Utf16ToUtf8(bot::PagesAsExpectedText));
}

} // namespace tarmaq::journal
