// What the bot makes beside a settings file is its user's alone, whatever the umask: the
// journal with its write-ahead log and index, the lock of its writer, the log and the logs
// rotated out, the folder of page copies and the copies in it.
#include "ActivityLog.h"
#include "Journal.h"
#include "JournalFixture.h"
#include "PageCopies.h"
#include "SettingsFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

using namespace tarmaq;
using tarmaq::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The rights of what is in the folder, by name (folders with a "/" after it).
std::map<std::string, unsigned> ModesIn(const fs::path& dir) {
    std::map<std::string, unsigned> modes;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        auto name = entry.path().lexically_relative(dir).string();
        if (S_ISDIR(st.st_mode))
            name += '/';
        modes[name] = st.st_mode & 07777;
    }
    return modes;
}

// Sets the umask for a scope and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

} // namespace

TEST(PrivateFiles, EveryFileBesideTheSettingsIsTheUsersAlone) {
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const Umask umask(mask);
        TempDir dir;
        const shell::SettingsFiles files(dir / "alice.ini");
        std::map<std::string, unsigned> modes;
        {
            journal::Journal journal(files.Journal(), journal::Journal::Mode::Write);
            journal::CycleRow row;
            row.started = 1'800'000'000;
            row.way = "portal";
            journal.AddCycle(row, row.started);

            shell::ActivityLog log(files.Log(), files.Pages());
            // Enough distinct lines for the log to be rotated once (and a bound, should it
            // never be).
            const std::string filler(1000, 'x');
            auto rotated = files.Log();
            rotated += ".1";
            for (int i = 0; i < 3000 && !fs::exists(rotated); ++i)
                log.Note(std::to_string(i) + filler);
            shell::PageCopies(files.Pages(), nullptr)
                .Keep(row.started, "/runways", "<html></html>");
            modes = ModesIn(dir.Path()); // the journal still open: its -wal and -shm are there
        }
        ASSERT_EQ(modes.size(), 8u) << ::testing::PrintToString(modes);
        const std::pair<const char*, unsigned> expected[] = {
            {"alice.journal.db", 0600},
            {"alice.journal.db-wal", 0600},
            {"alice.journal.db-shm", 0600},
            {"alice.journal.db.lock", 0600},
            {"alice.log", 0600},
            {"alice.log.1", 0600},
            {"alice.pages/", 0700},
        };
        for (const auto& [name, mode] : expected) {
            SCOPED_TRACE(name);
            ASSERT_EQ(modes.count(name), 1u) << ::testing::PrintToString(modes);
            EXPECT_EQ(modes[name], mode);
        }
        for (const auto& [name, mode] : modes) {
            if (name.rfind("alice.pages/", 0) == 0 && name != "alice.pages/") {
                EXPECT_EQ(mode, 0600u) << name << ": the page copy";
            }
        }
    }
}

// A journal an earlier build made with the umask's rights is the user's alone once it is
// written again, its write-ahead log with it; one that is turned away keeps its rights.
TEST(PrivateFiles, AnEarlierJournalIsMadePrivateWhenItIsWritten) {
    const Umask umask(022);
    TempDir dir;
    const auto path = dir / "journal.db";
    test::WriteTodaysJournal(path);
    test::RunSql(path, "PRAGMA user_version=" + std::to_string(journal::Journal::LayoutVersion()),
                 /* leaveLog */ true);
    for (const char* name : {"journal.db", "journal.db-wal"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0) << name;
    {
        const journal::Journal journal(path, journal::Journal::Mode::Write);
        const auto modes = ModesIn(dir.Path());
        for (const auto& [name, mode] : modes)
            EXPECT_EQ(mode, 0600u) << name;
        EXPECT_EQ(modes.count("journal.db-wal"), 1u) << ::testing::PrintToString(modes);
    }
    const auto foreign = dir / "notes.db";
    test::RunSql(foreign, "CREATE TABLE notes(text)");
    ::chmod(foreign.c_str(), 0644);
    EXPECT_THROW(journal::Journal(foreign, journal::Journal::Mode::Write), journal::JournalError);
    EXPECT_EQ(ModesIn(dir.Path())["notes.db"], 0644u) << "another program's file is left as it is";
}

// Making its files private costs the journal's writer none of the locks SQLite holds on
// them: another process (a reader, a second copy) sees the journal and its index in use,
// and never takes the index for one nobody has open, which it would clear under the
// writer's feet.
TEST(PrivateFiles, TheJournalsWriterKeepsItsLocks) {
    TempDir dir;
    const shell::SettingsFiles files(dir / "alice.ini");
    journal::Journal journal(files.Journal(), journal::Journal::Mode::Write);
    journal::CycleRow row;
    row.started = 1'800'000'000;
    row.way = "portal";
    journal.AddCycle(row, row.started);
    for (const char* suffix : {"", "-shm"}) {
        auto file = files.Journal();
        file += suffix;
        SCOPED_TRACE(file.filename().string());
        // The child says through its exit whether a write lock on the whole file would
        // clash with one held elsewhere: 0 it would, 1 the file is free, 2 no answer.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0)
                ::_exit(2);
            ::_exit(lock.l_type == F_UNLCK ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another process finds the file free, 2: no answer";
    }
    // Still the journal it was, for the writer and for a reader.
    journal::CycleRow next;
    next.started = row.started + 600;
    next.way = "portal";
    journal.AddCycle(next, next.started);
    EXPECT_EQ(journal::Journal(files.Journal(), journal::Journal::Mode::Read).CycleCount(), 2);
}
