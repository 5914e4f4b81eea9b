#include "JournalWriter.h"

#include "Process.h"

#include <algorithm>
#include <utility>

namespace tarmaq::journal {

JournalWriter::JournalWriter(std::filesystem::path path, std::chrono::milliseconds lockAtMost,
                             int logFramesBeforeCheckpoint, int logFramesAtMost, Watch watch,
                             Retry retry)
    : path_(std::move(path)), lockAtMost_(lockAtMost),
      logFramesBeforeCheckpoint_(logFramesBeforeCheckpoint), logFramesAtMost_(logFramesAtMost),
      watch_(watch), retry_(retry) {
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
    ++draining_; // a kept batch is tried again sooner
    wake_.notify_one();
    const bool written = settled_.wait_for(
        lock, atMost, [this] { return queue_.empty() && !holding_ && !writing_; });
    --draining_;
    return written;
}

bool JournalWriter::Holding() const {
    const std::lock_guard lock(mutex_);
    return holding_;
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
    case Record::Kind::Notice:
        journal_->AddNotice(record.notice);
        break;
    case Record::Kind::Delivery:
        journal_->SaveDelivery(record.cycle.value_or(0), record.delivery);
        break;
    case Record::Kind::Ended:
        break;
    }
}

void JournalWriter::Keep(std::vector<Record>& records) {
    for (Record& record : records) {
        if (record.kind == Record::Kind::Cycle || record.kind == Record::Kind::Prune) {
            // A row is the whole cycle as it stands, and a prune goes by its newest time:
            // the newest takes the place of the one kept, which stays before the events
            // that name its cycle.
            const auto same = std::find_if(held_.rbegin(), held_.rend(), [&](const Record& kept) {
                return kept.kind == record.kind &&
                       (record.kind == Record::Kind::Prune || kept.row.id == record.row.id);
            });
            if (same != held_.rend()) {
                *same = std::move(record);
                continue;
            }
        }
        if (record.kind != Record::Kind::Ended) // told already, nothing to write
            held_.push_back(std::move(record));
    }
    KeepWithinBound();
}

void JournalWriter::KeepWithinBound() {
    if (held_.size() <= retry_.heldAtMost)
        return;
    // Down to nine tenths of the bound at once, so that this is rare.
    const std::size_t keep = retry_.heldAtMost - retry_.heldAtMost / 10;
    for (const Record::Kind kind : {Record::Kind::Event, Record::Kind::Cycle}) {
        std::size_t over = held_.size() > keep ? held_.size() - keep : 0;
        std::size_t& lost = kind == Record::Kind::Event ? lostEvents_ : lostCycles_;
        // The oldest of the kind go, the rest keep their order.
        const auto end = std::remove_if(held_.begin(), held_.end(), [&](const Record& record) {
            if (over == 0 || record.kind != kind)
                return false;
            --over;
            ++lost;
            return true;
        });
        held_.erase(end, held_.end());
    }
}

void JournalWriter::Run() {
    try {
        journal_ = std::make_unique<Journal>(path_, Journal::Mode::Write);
        newestCycleId_ = journal_->NewestCycleId();
        newestNoticeId_ = journal_->NewestNoticeId();
        waitingNotices_ = journal_->WaitingNotices(0);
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
    std::chrono::steady_clock::time_point failedAt;
    for (;;) {
        // A while after a write the next record is looked for (see Watch), then waited for.
        if (std::exchange(wrote, false)) {
            const auto watchUntil = std::chrono::steady_clock::now() + watch_.during;
            watching_ = true;
            while (!due() && std::chrono::steady_clock::now() < watchUntil)
                wake_.wait_for(lock, watch_.every, due);
            watching_ = false;
        }
        if (holding_) {
            // What was kept is tried again after a pause, a short one while somebody waits
            // for it; what comes meanwhile joins it then.
            for (;;) {
                const bool draining = draining_ > 0;
                const auto retryAt =
                    failedAt +
                    (draining ? std::min(retry_.every, RetryWhileDraining) : retry_.every);
                if (stopping_ || std::chrono::steady_clock::now() >= retryAt)
                    break;
                wake_.wait_until(lock, retryAt,
                                 [&] { return stopping_ || (draining_ > 0) != draining; });
            }
        } else {
            wake_.wait(lock, due);
        }
        if (hurry_ && lowered) {
            lowered = false;
            platform::ResetThisThreadsPriority();
        }
        if (stopping_ || givingUp_)
            break;
        if (queue_.empty() && !holding_)
            continue;
        std::vector<Record> batch = std::exchange(queue_, {});
        writing_ = true;
        lock.unlock();
        std::string failure;
        bool anyWrite = !held_.empty();
        for (const Record& record : batch)
            anyWrite = anyWrite || record.kind != Record::Kind::Ended;
        if (journal_ && anyWrite) {
            try {
                journal_->InOneTransaction([&] {
                    for (const Record& record : held_)
                        Write(record);
                    for (const Record& record : batch)
                        Write(record);
                });
            } catch (const JournalError& e) {
                failure = e.what();
            }
        }
        std::vector<Told> told;
        if (!failure.empty()) {
            if (!std::exchange(failing_, true))
                told.push_back({Told::Kind::Failed, CycleRow{}, failure});
            // The ends are told all the same; the rest is kept for the next try.
            for (Record& record : batch)
                if (record.kind == Record::Kind::Ended)
                    told.push_back({Told::Kind::Ended, std::move(record.row), std::string()});
            Keep(batch);
            failedAt = std::chrono::steady_clock::now();
        } else {
            for (Record& record : held_)
                if (record.kind == Record::Kind::Cycle)
                    told.push_back({Told::Kind::Saved, std::move(record.row), std::string()});
            held_.clear();
            for (Record& record : batch) {
                if (record.kind == Record::Kind::Cycle && journal_)
                    told.push_back({Told::Kind::Saved, std::move(record.row), std::string()});
                else if (record.kind == Record::Kind::Ended)
                    told.push_back({Told::Kind::Ended, std::move(record.row), std::string()});
            }
            if (std::exchange(failing_, false)) {
                Told recovered{Told::Kind::Recovered, CycleRow{}, std::string()};
                recovered.lostCycles = std::exchange(lostCycles_, 0);
                recovered.lostEvents = std::exchange(lostEvents_, 0);
                told.push_back(std::move(recovered));
            }
        }
        lock.lock();
        writing_ = false;
        holding_ = !held_.empty();
        // Ends alone, without a journal, and a failed write are no run of writes.
        wrote = journal_ && anyWrite && failure.empty();
        for (Told& each : told)
            told_.push_back(std::move(each));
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
    held_.clear();
    holding_ = false;
    lock.unlock();
    journal_.reset();
    checkpointer_.reset();
    lock.lock();
    settled_.notify_all();
}

} // namespace tarmaq::journal
