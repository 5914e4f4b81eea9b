// The folder of the user's sockets and spare locks: the same in every environment of the
// user's, made 0700 whatever the umask, and refused when another user could have planted
// it or what is in it.
#include "PrivateFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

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
    EXPECT_EQ(platform::UserRuntimeFolder(), plain);
    EXPECT_EQ(plain, fs::path("/tmp/tarmaq-bot-" + std::to_string(::getuid())));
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
