// The folder of the user's sockets and spare locks: the same in every environment of the
// user's, made 0700 whatever the umask, and refused when another user could have planted
// it or what is in it.
#include "PrivateFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

using tarmaq::test::TempDir;
namespace fs = std::filesystem;
namespace platform = tarmaq::platform;

namespace {

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets or unsets an environment variable for a scope.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(PrivateFolder, TheSameWhateverTheEnvironmentSays) {
    const fs::path plain = [] {
        const Variable runtime("XDG_RUNTIME_DIR", nullptr);
        const Variable temp("TMPDIR", nullptr);
        return platform::UserRuntimeFolder();
    }();
    const Variable runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    const Variable temp("TMPDIR", "/var/tmp/elsewhere");
    const Variable home("HOME", "/var/tmp/another-home");
    const Variable cache("XDG_CACHE_HOME", "/var/tmp/another-cache");
    EXPECT_EQ(platform::UserRuntimeFolder(), plain);
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(plain, platform::UserRuntimeFolderIn(user->pw_dir))
        << "the home the user database gives";
}

// In the user's home where it can be used; in /tmp, named after the user, where it cannot
// or where a socket in it would not fit the 108 bytes of a socket's address.
TEST(PrivateFolder, InTheHomeOrElseInTmp) {
    TempDir dir;
    const fs::path shared = "/tmp/tarmaq-bot-" + std::to_string(::getuid());
    tarmaq::test::WriteFile(dir / "a-file", "");
    fs::create_directories(dir / "c" / ".cache");
    // The folder's path with a socket in it, its end included, is 108 bytes at most.
    const auto homeOf = [&](std::size_t socketPath) {
        const std::size_t fixed = (dir / "").native().size() +
                                  std::string("/.cache/tarmaq-bot/run/").size() +
                                  platform::LongestRuntimeName + 1;
        const auto home = dir / std::string(socketPath - fixed, 'h');
        fs::create_directory(home);
        return home;
    };
    const fs::path fits = homeOf(108);
    const fs::path tooLong = homeOf(109);
    const struct {
        const char* name;
        fs::path home;
        fs::path folder;
    } cases[] = {
        {"a home", dir.Path(), dir / ".cache" / "tarmaq-bot" / "run"},
        {"a home given with a slash at its end", dir / "c" / "",
         dir / "c" / ".cache" / "tarmaq-bot" / "run"},
        {"a socket that just fits", fits, fits / ".cache" / "tarmaq-bot" / "run"},
        {"a socket one byte too long", tooLong, shared},
        {"no home known", "", shared},
        {"a relative home", "home", shared},
        {"a home that is not there", dir / "nonexistent", shared},
        {"a home that is a file", dir / "a-file", shared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::UserRuntimeFolderIn(c.home), c.folder);
    }

    // Made with what is missing above it, all of it the user's alone; what was there stays.
    ::chmod((dir / "c" / ".cache").c_str(), 0755);
    const mode_t old = ::umask(022);
    const auto folder = platform::UserRuntimeFolderIn(dir / "c");
    EXPECT_NO_THROW(platform::ClaimPrivateFolder(folder));
    ::umask(old);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(dir / "c" / ".cache"), 0755u);
    EXPECT_EQ(platform::UserRuntimeFolderIn(dir / "c"), folder) << "once made";

    if (::geteuid() == 0) {
        std::printf("skipped \"a home the user may not write\": root may write anywhere\n");
        return;
    }
    fs::create_directory(dir / "read-only");
    ::chmod((dir / "read-only").c_str(), 0555);
    EXPECT_EQ(platform::UserRuntimeFolderIn(dir / "read-only"), shared);
    ::chmod((dir / "read-only").c_str(), 0755);
}

TEST(PrivateFolder, MadeForTheUserAloneAndRefusedWhenPlanted) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> plant; // none: nothing there yet
        const char* refused;                               // empty: taken
        bool asRootOnly = false;
    };
    const Case cases[] = {
        {"nothing there yet", nullptr, ""},
        {"the user's own, 0700",
         [](auto& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
         },
         ""},
        {"open to the group",
         [](auto& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0750);
         },
         "доступ к ней есть не только у владельца"},
        {"open to everyone, as /tmp is",
         [](auto& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 01777);
         },
         "доступ к ней есть не только у владельца"},
        {"a link to a private folder of the user's",
         [](auto& f) {
             fs::create_directory(f.string() + "-real");
             ::chmod((f.string() + "-real").c_str(), 0700);
             fs::create_directory_symlink(f.string() + "-real", f);
         },
         "это ссылка, а не папка"},
        {"a file", [](auto& f) { tarmaq::test::WriteFile(f, ""); }, "это не папка"},
        {"another user's",
         [](auto& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
             ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0);
         },
         "она принадлежит другому пользователю", true},
    };
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(0777)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", umask " + std::to_string(mask));
            if (c.asRootOnly && ::geteuid() != 0) {
                std::printf("skipped \"%s\": only root can give a folder to another user\n",
                            c.name);
                continue;
            }
            TempDir dir;
            const auto folder = dir / "tarmaq-bot-1000";
            if (c.plant)
                c.plant(folder);
            std::string said;
            const mode_t old = ::umask(mask);
            try {
                platform::ClaimPrivateFolder(folder);
            } catch (const std::exception& e) {
                said = e.what();
            }
            ::umask(old);
            if (!*c.refused) {
                EXPECT_EQ(said, "");
                EXPECT_EQ(ModeOf(folder), 0700u);
                continue;
            }
            EXPECT_NE(said.find(c.refused), std::string::npos) << said;
            EXPECT_NE(said.find(folder.string()), std::string::npos) << said;
            EXPECT_THROW(platform::CheckPrivateFolder(folder), std::runtime_error)
                << "checked alone too";
        }
    }
}

// What another local user plants at the name of a private file (the log, the journal, a
// lock) is neither followed nor waited on: the file a link points to keeps its rights and
// its text, and a named pipe with no writer does not hold the program up.
TEST(PrivateFiles, ALinkOrAPipeAtTheNameIsLeftAlone) {
    const std::pair<const char*, std::function<bool(const fs::path&)>> ways[] = {
        {"made", [](const fs::path& f) { return platform::MakePrivateFile(f); }},
        {"appended to", [](const fs::path& f) { return platform::AppendToPrivateFile(f, "x\n"); }},
        {"kept private",
         [](const fs::path& f) {
             platform::KeepPrivate(f);
             return false;
         }},
    };
    for (const auto& [way, use] : ways) {
        SCOPED_TRACE(way);
        TempDir dir;
        const auto target = dir / "elsewhere.txt";
        tarmaq::test::WriteFile(target, "someone else's\n");
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        const auto log = dir / "bot.log";
        fs::create_symlink(target, log);
        EXPECT_FALSE(use(log));
        EXPECT_EQ(ModeOf(target), 0644u);
        EXPECT_EQ(tarmaq::test::ReadFile(target), "someone else's\n");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(log)));

        const auto pipe = dir / "journal.db";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        use(pipe); // returns at once, whatever it says
    }
}

// The program's own files are made, or made again, for their owner alone.
TEST(PrivateFiles, MadeForTheOwnerAlone) {
    TempDir dir;
    const mode_t old = ::umask(0);
    EXPECT_TRUE(platform::MakePrivateFile(dir / "journal.db"));
    EXPECT_TRUE(platform::AppendToPrivateFile(dir / "bot.log", "a\n"));
    EXPECT_TRUE(platform::AppendToPrivateFile(dir / "bot.log", "b\n"));
    tarmaq::test::WriteFile(dir / "older.db", "");
    ::chmod((dir / "older.db").c_str(), 0644);
    fs::create_directory(dir / "pages");
    ::chmod((dir / "pages").c_str(), 0755);
    platform::KeepPrivate(dir / "older.db");
    platform::KeepPrivate(dir / "pages");
    ::umask(old);
    EXPECT_EQ(ModeOf(dir / "journal.db"), 0600u);
    EXPECT_EQ(ModeOf(dir / "bot.log"), 0600u);
    EXPECT_EQ(tarmaq::test::ReadFile(dir / "bot.log"), "a\nb\n");
    EXPECT_EQ(ModeOf(dir / "older.db"), 0600u);
    EXPECT_EQ(ModeOf(dir / "pages"), 0700u);
}
