#include "JournalWriter.h"

#include "Process.h"

#include <utility>

namespace tarmaq::journal {

JournalWriter::JournalWriter(std::filesystem::path path, std::chrono::milliseconds lockAtMost,
                             int logFramesBeforeCheckpoint, int logFramesAtMost, Watch watch)
    : path_(std::move(path)), lockAtMost_(lockAtMost),
      logFramesBeforeCheckpoint_(logFramesBeforeCheckpoint), logFramesAtMost_(logFramesAtMost),
      watch_(watch) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return opened_; });
}

JournalWriter::~JournalWriter() {
    Stop();
}

void JournalWriter::Stop() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    WhenTold(nullptr);
    givingUp_ = true;
    wake_.notify_one();
    thread_.join();
}

void JournalWriter::Put(Record record) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
        wake = !watching_;
    }
    if (wake)
        wake_.notify_one();
}

bool JournalWriter::Drain(std::chrono::milliseconds atMost) {
    std::unique_lock lock(mutex_);
    // Somebody waits for the writes now: they are no longer work for an idle moment.
    hurry_ = true;
    wake_.notify_one();
    return settled_.wait_for(lock, atMost, [this] { return queue_.empty() && !writing_; });
}

std::vector<JournalWriter::Told> JournalWriter::TakeTold() {
    const std::lock_guard lock(mutex_);
    return std::exchange(told_, {});
}

void JournalWriter::WhenTold(std::function<void()> wake) {
    // Once this returns, the wake set before is not called any more.
    const std::lock_guard waking(wakeMutex_);
    whenTold_ = std::move(wake);
}

void JournalWriter::Write(const Record& record) {
    switch (record.kind) {
    case Record::Kind::Cycle:
        journal_->SaveCycle(record.row, record.now);
        break;
    case Record::Kind::Event:
        journal_->AddEvent(record.cycle, record.event);
        break;
    case Record::Kind::Prune:
        journal_->Prune(record.now);
        break;
    case Record::Kind::Ended:
        break;
    }
}

void JournalWriter::Run() {
    try {
        journal_ = std::make_unique<Journal>(path_, Journal::Mode::Write);
        newestCycleId_ = journal_->NewestCycleId();
        open_ = true;
    } catch (const JournalError& e) {
        journal_.reset();
        openFailure_ = e.what();
    }
    if (journal_) {
        try {
            checkpointer_ = std::make_unique<Checkpointer>(path_);
            journal_->LeaveCheckpointsToAnother(
                [this](int logFrames) {
                    if (logFrames >= logFramesAtMost_)
                        // The writes have left the checkpointer no pause: the log is copied
                        // here, after the write, once its copy under way (if any) has let the
                        // log go. This thread is the journal's own; nobody waits for it.
                        checkpointer_->WaitWhileRunning(lockAtMost_);
                    else if (logFrames >= logFramesBeforeCheckpoint_)
                        checkpointer_->Request();
                },
                logFramesAtMost_);
        } catch (const JournalError&) {
            // SQLite's own checkpoints then keep the log short, on this thread.
            checkpointer_.reset();
        }
        journal_->WaitForLocks(lockAtMost_, [this] { return givingUp_.load(); });
    }
    // From here on the writes wait for the bot's steps, never the other way round: woken by
    // a step, this thread would otherwise take the processor from the step that woke it.
    // The open before was waited for; so is the end's last writing, which is done at the
    // usual priority again.
    platform::LowerThisThreadsPriority();
    bool lowered = true;
    std::unique_lock lock(mutex_);
    opened_ = true;
    settled_.notify_all();
    const auto due = [&] { return !queue_.empty() || stopping_ || (hurry_ && lowered); };
    bool wrote = false;
    for (;;) {
        // A while after a write the next record is looked for (see Watch), then waited for.
        if (std::exchange(wrote, false)) {
            const auto watchUntil = std::chrono::steady_clock::now() + watch_.during;
            watching_ = true;
            while (!due() && std::chrono::steady_clock::now() < watchUntil)
                wake_.wait_for(lock, watch_.every, due);
            watching_ = false;
        }
        wake_.wait(lock, due);
        if (hurry_ && lowered) {
            lowered = false;
            platform::ResetThisThreadsPriority();
        }
        if (queue_.empty() && !stopping_)
            continue;
        if (queue_.empty() || givingUp_)
            break;
        std::vector<Record> batch = std::exchange(queue_, {});
        writing_ = true;
        lock.unlock();
        std::string failure;
        bool anyWrite = false;
        for (const Record& record : batch)
            anyWrite = anyWrite || record.kind != Record::Kind::Ended;
        if (journal_ && anyWrite) {
            try {
                journal_->InOneTransaction([&] {
                    for (const Record& record : batch)
                        Write(record);
                });
            } catch (const JournalError& e) {
                failure = e.what();
            }
        }
        lock.lock();
        writing_ = false;
        wrote = journal_ && anyWrite; // ends alone, without a journal, are no run of writes
        if (!failure.empty())
            told_.push_back({Told::Kind::Failed, CycleRow{}, failure});
        for (Record& record : batch) {
            if (record.kind == Record::Kind::Cycle && journal_ && failure.empty())
                told_.push_back({Told::Kind::Saved, std::move(record.row), std::string()});
            else if (record.kind == Record::Kind::Ended)
                told_.push_back({Told::Kind::Ended, std::move(record.row), std::string()});
        }
        const bool tell = !told_.empty();
        settled_.notify_all();
        lock.unlock();
        // Outside the lock that the recorder's thread takes to hear what was written: woken
        // by this, that thread may run at once while this one waits for a processor.
        if (tell) {
            const std::lock_guard waking(wakeMutex_);
            if (whenTold_)
                whenTold_();
        }
        lock.lock();
    }
    // What is left is given up; the connections close on this thread, the journal's first.
    queue_.clear();
    lock.unlock();
    journal_.reset();
    checkpointer_.reset();
    lock.lock();
    settled_.notify_all();
}

} // namespace tarmaq::journal
