#pragma once

#include "BotListener.h"
#include "CycleRow.h"
#include "Journal.h"
#include "JournalWriter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmaq::journal {

// Listens to the bot and keeps the journal: one row per cycle, written as the cycle goes
// (a kill loses at most the step under way), and the events a player may look up. The
// journal never stands in the bot's way: its writes go to a thread of their own (see
// JournalWriter), and one that cannot be opened is said once (through `say`) and the bot
// goes on without it; a file that is not a journal is left as it is. Writes that fail are
// kept and tried again: the failure is said once, and so is the moment the journal takes
// them again.
//
// Everything the recorder calls (`say`, the clock, the mask, OnCycleSaved, OnCycleEnded)
// runs on the thread that calls it, the bot's; what the writer has written is told there
// when TellWritten runs: at each call, at Flush, at the end, and whenever WhenWritten's wake
// asks for it.
class JournalRecorder : public bot::BotListener {
public:
    using Clock = std::function<std::int64_t()>;          // seconds since 1970
    using Mask = std::function<std::string(std::string)>; // takes secrets out of a text
    using Say = std::function<void(const std::string&)>;  // a problem, in the user's words
    struct Waits {
        // A write waits this long for a lock another program holds on the file.
        std::chrono::milliseconds lockAtMost{2000};
        // The end waits this long for the writes still under way.
        std::chrono::milliseconds endAtMost{3000};
        // How the writer looks for the records of a run of steps (see JournalWriter::Watch).
        JournalWriter::Watch watch;
        // How often writes that failed are tried again, and how many records are kept
        // for that at most (see JournalWriter::Retry).
        std::chrono::milliseconds retryEvery = JournalWriter::Retry{}.every;
        std::size_t heldAtMost = JournalWriter::Retry{}.heldAtMost;
    };

    // Opens the journal (on the writer's thread) and waits for that.
    JournalRecorder(std::filesystem::path path, Clock now, Mask mask, Say say);
    JournalRecorder(std::filesystem::path path, Clock now, Mask mask, Say say, Waits waits);
    ~JournalRecorder() override;

    // The program ends: the cycle under way ends (as stopped, unless its work was done),
    // and everything said to the journal is written before this returns, unless that takes
    // longer than Waits::endAtMost; then that is said.
    void ProgramEnding();
    // Waits until everything said so far is written (for Waits::endAtMost at most), then
    // tells it; returns whether all of it was.
    bool Flush();
    // Tells what the writer has written since the last time: OnCycleSaved, OnCycleEnded,
    // a write that failed. On the recorder's own thread.
    void TellWritten();
    // `wake` is called on the writer's thread when something written waits to be told: it
    // must only ask for TellWritten on the recorder's thread (post it), and be quick.
    void WhenWritten(std::function<void()> wake);
    // The folder of page copies as a page change's event names it ("pages" by default).
    void SetPagesFolder(std::string name) { pagesFolder_ = std::move(name); }
    // Called when a cycle has ended, with its row as written (and, when the next one began
    // with that end, once the next one is written too).
    std::function<void(const CycleRow&)> OnCycleEnded;
    // Called after each write of the cycle under way, with its row as written: a view can
    // show it as it goes. It must be quick; it comes on the recorder's thread.
    std::function<void(const CycleRow&)> OnCycleSaved;

    // The notices made for the player and what became of them, written as the rest is
    // (texts and failures masked): KeepNotice gives the notice its id and returns it (0
    // without a journal), KeepDelivery says what became of it on a channel.
    std::int64_t KeepNotice(NoticeRow notice);
    void KeepDelivery(std::int64_t notice, DeliveryRow delivery);
    // The notices that waited for a channel when the journal opened, oldest first.
    const std::vector<NoticeRow>& WaitingNotices() const { return writer_->WaitingNotices(); }

    bool Open() const { return writer_->Open(); }
    const std::filesystem::path& Path() const { return path_; }
    // The cycle under way, if any.
    const std::optional<CycleRow>& Current() const { return current_; }
    // The write-ahead log is copied into the file, on a thread of its own, once it holds
    // this many frames (a frame is a page of 4 KiB): rarely, since the first write after a
    // copy begins the log again, and that flushes the log's header to the disk on the
    // journal's writing thread.
    static constexpr int LogFramesBeforeCheckpoint = 500;
    // Past this the writes have left that thread no pause to copy the log in, and it is
    // copied on the writing thread after the write (as SQLite does by itself at 1000),
    // once a copy under way has ended.
    static constexpr int LogFramesAtMost = 4 * LogFramesBeforeCheckpoint;
    // Whether no copy of the log is asked for or under way, and the last one was whole.
    bool LogCopied() const { return writer_->LogCopied(); }

    // bot::BotListener
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void OutsideWorkingHours() override;
    void WaitingForLogin() override;
    void CountRead(bot::Section section, int count, bool enough) override;
    void ProfitCollected() override;
    void Accepted() override;
    void RewardTaken() override;
    void AwardAsked(bool key) override;
    void Sent() override;
    void LeftChainTakenOn(bot::Step step) override;
    void LoadFailed(const std::u16string& reason, int retryInMs) override;
    void LoggingInAgain() override;
    void LeftForMainTick() override;
    void ErrorShown(const std::string& utf8Message) override;
    void Stopped() override;
    void LoginRefused() override;
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override;
    void PagesAsExpected() override;

private:
    std::string pagesFolder_ = "pages";

    // What the cycle set out to do, and whether it was left for the main tick.
    struct Aims {
        bool profit = false;
        bool transit = false;
        bool stalled = false;
        bool waitingLogin = false; // the game's form waits for "Войти", the menu unread since
        bool loginRefused = false; // the way in was refused: the stop that follows is its end
    };
    // Ends the cycle under way (if any) and writes its end; returns it as written.
    std::optional<CycleRow> CloseCycle(bool stopped);
    void EndCycle(bool stopped); // and tells OnCycleEnded
    void Announce(const std::optional<CycleRow>& ended);
    Outcome OutcomeOf(bool stopped) const;
    // Writes the row under way.
    void Save();
    void AddEvent(EventKind kind, std::string text);
    void Put(JournalWriter::Record record);
    // That the journal takes writes again, and what of the kept ones went past the bound.
    std::string RecoveredText(std::size_t lostCycles, std::size_t lostEvents) const;

    std::filesystem::path path_;
    Clock now_;
    Mask mask_;
    Say say_;
    Waits waits_;
    std::unique_ptr<JournalWriter> writer_;
    std::int64_t lastCycleId_ = 0; // ids are given here, so that a cycle is named at once
    std::int64_t lastNoticeId_ = 0;
    bool endSaid_ = false; // the end's writes did not finish in time, and that was said
    std::optional<CycleRow> current_;
    Aims aims_;
    std::optional<int> waitingAtAccept_; // the count beside "Диспетчерская" last read
    bool failureSaid_ = false;           // a write failed, and that was said; not yet recovered
};

} // namespace tarmaq::journal
