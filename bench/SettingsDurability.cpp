// bench-settings-durability: saves of settings.ini killed with SIGKILL at random points,
// in three scenes:
// - saves over an existing file: after every kill the file must read back as either the
//   old or the new values, whole (a save writes the whole file once, so no save cut short
//   mixes their keys), with no line torn and nothing else in the file lost;
// - the first save of a new user, which makes the password key: after every kill the key
//   is either not there yet or whole, and a password the file holds opens with it;
// - saves through a settings.ini that is a symbolic link: the link stays a link and the
//   file it points at obeys the first scene's rule;
// - saves in a program that takes SIGTERM as the bot does (the save under way ends, then the
//   program), half of them sent a second SIGTERM soon after, which ends it at once: the
//   first scene's rule again.
// Usage: bench-settings-durability [kills per scene = 250]
#include "IniFile.h"
#include "Protect.h"
#include "Settings.h"

#ifdef TARMAQ_WITH_PROGRAM_END
#include "ProgramEnd.h"

#include <QCoreApplication>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarmaq;
namespace fs = std::filesystem;

namespace {

std::mt19937 rng(42);

// Runs `work` in a child process and kills it after a random time within the range.
void KillDuring(const std::function<void()>& work, int leastUs, int mostUs) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(leastUs, mostUs)(rng)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Files a killed save left beside `target` that a later save did not clear away.
int Leftovers(const fs::path& target, const std::string& marker) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename().string().rfind(target.filename().string() + marker, 0) == 0)
            ++count;
    return count;
}

bool Either(const std::string& x, const std::string& p, const std::string& q) {
    return x == p || x == q;
}

const char* const Foreign = "; hand-written notes\r\n[Foreign]\r\nKeep=me\r\n";

// The old-or-new rule of the first scene, for the file at `file` (or the one it points at).
bool ReadsAsOldOrNew(const fs::path& file, platform::PasswordProtector& protector,
                     const shell::SettingsValues& a, const shell::SettingsValues& b, int* mixed) {
    try {
        const platform::IniFile ini(file);
        std::string problem;
        const auto v = shell::LoadSettings(file, protector, &problem);
        if (v.login != (v.type == a.type ? a.login : b.login))
            ++*mixed;
        return problem.empty() && (v.type == a.type || v.type == b.type) &&
               Either(v.login, a.login, b.login) && Either(v.pass, a.pass, b.pass) &&
               Either(v.services, a.services, b.services) &&
               Either(v.transits, a.transits, b.transits) &&
               Either(v.mainPause, a.mainPause, b.mainPause) &&
               ini.ReadString("Foreign", "Keep") == std::optional<std::string>("me") &&
               ini.Content().rfind(Foreign, 0) == 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

void WriteForeign(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs(Foreign, f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 250;
    const auto dir = fs::temp_directory_path() / ("tarmaq-durability-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto file = dir / "settings.ini";
    const auto keyFile = dir / "keys" / "password.key";
    platform::SodiumProtector protector(keyFile, "machine");

    shell::SettingsValues a, b;
    a.type = 0;
    a.login = "alpha";
    a.pass = "pass-a";
    a.services = "5";
    a.transits = "5";
    a.mainPause = "7";
    a.getTransit = true;
    b.type = 1;
    b.login = "bravo-longer-login";
    b.pass = "pass-b-longer";
    b.services = "12";
    b.transits = "3";
    b.mainPause = "99";
    b.getTransit = false;
    const auto saveForever = [&](const fs::path& target) {
        return [&, target] {
            for (unsigned i = 0;; ++i)
                shell::SaveSettings(target, i % 2 ? a : b, protector);
        };
    };

    // Saves over an existing file.
    WriteForeign(file);
    shell::SaveSettings(file, a, protector);
    int torn = 0, mixed = 0;
    for (int k = 0; k < kills; ++k) {
        KillDuring(saveForever(file), 200, 20000);
        if (!ReadsAsOldOrNew(file, protector, a, b, &mixed)) {
            ++torn;
            std::fprintf(stderr, "torn after kill %d\n", k);
        }
    }

    shell::SaveSettings(file, a, protector);
    int leftovers = Leftovers(file, ".tmp-");

    // The first save of a new user: no key, no file.
    int keyLost = 0, beforeKey = 0;
    for (int k = 0; k < kills; ++k) {
        fs::remove_all(dir / "keys");
        fs::remove(file);
        KillDuring(
            [&] {
                platform::SodiumProtector fresh(keyFile, "machine");
                shell::SaveSettings(file, a, fresh);
            },
            200, 12000);
        if (!fs::exists(keyFile))
            ++beforeKey;
        try {
            platform::SodiumProtector after(keyFile, "machine");
            std::string problem;
            const auto v = shell::LoadSettings(file, after, &problem);
            const bool passWritten = platform::IniFile(file).ReadString("Auth", "Pass").has_value();
            // A key that is there is whole; a password that was stored opens.
            const bool ok = problem.empty() && (!passWritten || v.pass == a.pass) &&
                            after.Open(after.Seal("probe")) == std::optional<std::string>("probe");
            if (!ok) {
                ++keyLost;
                std::fprintf(stderr, "key or password lost after kill %d: %s\n", k,
                             problem.c_str());
            }
        } catch (const std::exception& e) {
            ++keyLost;
            std::fprintf(stderr, "key unreadable after kill %d: %s\n", k, e.what());
        }
        leftovers += Leftovers(keyFile, ".new-"); // cleared by the check's own Seal
    }

    // Saves through a symbolic link.
    fs::remove(file);
    fs::create_directories(dir / "real");
    const auto target = dir / "real" / "mine.ini";
    WriteForeign(target);
    fs::create_symlink("real/mine.ini", file);
    shell::SaveSettings(file, a, protector);
    int linkTorn = 0, linkLost = 0;
    for (int k = 0; k < kills; ++k) {
        KillDuring(saveForever(file), 200, 20000);
        if (!fs::is_symlink(file))
            ++linkLost;
        if (!ReadsAsOldOrNew(target, protector, a, b, &mixed)) {
            ++linkTorn;
            std::fprintf(stderr, "torn through the link after kill %d\n", k);
        }
    }

    shell::SaveSettings(file, b, protector);
    leftovers += Leftovers(target, ".tmp-");

#ifdef TARMAQ_WITH_PROGRAM_END
    // Saves ended by SIGTERM.
    fs::remove(file);
    WriteForeign(file);
    shell::SaveSettings(file, a, protector);
    int termTorn = 0, endedCleanly = 0, endedAtOnce = 0;
    for (int k = 0; k < kills; ++k) {
        const pid_t child = fork();
        if (child == 0) {
            int argc = 1;
            char name[] = "bench-settings-durability";
            char* args[] = {name, nullptr};
            QCoreApplication application(argc, args);
            app::ProgramEnd ends;
            bool ended = false;
            ends.OnEnd = [&](const QString&) { ended = true; };
            for (unsigned i = 0;; ++i) {
                shell::SaveSettings(file, i % 2 ? a : b, protector);
                QCoreApplication::processEvents();
                if (ended)
                    _exit(0);
            }
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(20000, 40000)(rng)));
        kill(child, SIGTERM);
        if (k % 2) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
            kill(child, SIGTERM);
        }
        int status = 0;
        waitpid(child, &status, 0);
        endedCleanly += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        endedAtOnce += WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        if (!ReadsAsOldOrNew(file, protector, a, b, &mixed)) {
            ++termTorn;
            std::fprintf(stderr, "torn after SIGTERM %d\n", k);
        }
    }
    shell::SaveSettings(file, b, protector);
    leftovers += Leftovers(file, ".tmp-");
#endif

    fs::remove_all(dir);
    std::printf("saves: %d kills, cut between keys: %d, torn: %d\n", kills, mixed, torn);
    std::printf("first key: %d kills (%d before the key was made), key or password lost: %d\n",
                kills, beforeKey, keyLost);
    std::printf("through a link: %d kills, link replaced: %d, torn: %d\n", kills, linkLost,
                linkTorn);
#ifdef TARMAQ_WITH_PROGRAM_END
    std::printf("SIGTERM: %d saves ended, %d let end by themselves, %d ended at once by a second "
                "signal, torn: %d\n",
                kills, endedCleanly, endedAtOnce, termTorn);
#else
    const int termTorn = 0;
#endif
    std::printf("temporary files left after the next save: %d\n", leftovers);
    const bool pass = torn == 0 && mixed == 0 && keyLost == 0 && linkTorn == 0 && linkLost == 0 &&
                      leftovers == 0 && termTorn == 0;
    std::printf("result: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
