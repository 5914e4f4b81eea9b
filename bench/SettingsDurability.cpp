// bench-settings-durability: saves of settings.ini killed with SIGKILL at random points.
// After every kill the file must read back key by key as either the old or the new
// values (each key is written at once, so a save cut short may mix them), with no line
// torn and nothing else in the file lost.
#include "IniFile.h"
#include "Protect.h"
#include "Settings.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarmaq;

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 250;
    const auto dir = std::filesystem::temp_directory_path() / ("tarmaq-durability-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.ini";
    platform::SodiumProtector protector(dir / "keys" / "password.key", "machine");

    app::SettingsValues a, b;
    a.type = 0; a.login = "alpha"; a.pass = "pass-a"; a.services = "5"; a.transits = "5"; a.mainPause = "7"; a.getTransit = true;
    b.type = 1; b.login = "bravo-longer-login"; b.pass = "pass-b-longer"; b.services = "12"; b.transits = "3"; b.mainPause = "99"; b.getTransit = false;
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("; hand-written notes\r\n[Foreign]\r\nKeep=me\r\n", f);
        std::fclose(f);
    }
    app::SaveSettings(file, a, protector);

    std::mt19937 rng(42);
    int torn = 0, mixed = 0;
    for (int k = 0; k < kills; ++k) {
        const pid_t child = fork();
        if (child == 0) {
            for (unsigned i = 0;; ++i)
                app::SaveSettings(file, i % 2 ? a : b, protector);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(rng)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const platform::IniFile ini(file);
        const auto v = app::LoadSettings(file, protector);
        const auto either = [](const std::string& x, const std::string& p, const std::string& q) { return x == p || x == q; };
        const bool ok = (v.type == a.type || v.type == b.type) && either(v.login, a.login, b.login) &&
                        either(v.pass, a.pass, b.pass) && either(v.services, a.services, b.services) &&
                        either(v.transits, a.transits, b.transits) && either(v.mainPause, a.mainPause, b.mainPause) &&
                        ini.ReadString("Foreign", "Keep") == std::optional<std::string>("me") &&
                        ini.Content().rfind("; hand-written notes\r\n[Foreign]\r\nKeep=me\r\n", 0) == 0;
        if (!ok) {
            ++torn;
            std::fprintf(stderr, "torn after kill %d:\n%s\n", k, ini.Content().c_str());
        }
        if (v.login != (v.type == a.type ? a.login : b.login))
            ++mixed;
    }
    std::filesystem::remove_all(dir);
    std::printf("kills: %d, saves cut between keys: %d\n", kills, mixed);
    std::printf("torn: %d\n", torn);
    return torn == 0 ? 0 : 1;
}
