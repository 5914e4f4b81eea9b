// bench-headless-settings FILE LOGIN: writes the settings a headless copy of the program
// starts on (the portal way, thresholds 1, a main pause of 9 minutes), the password read
// from the first line of standard input and stored protected for the current user, as the
// program's Start stores it. For bench/startup.sh.
#include "Protect.h"
#include "Settings.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-headless-settings FILE LOGIN (the password on standard input)\n");
        return 2;
    }
    tarmaq::shell::SettingsValues values;
    values.type = 1; // the portal
    values.login = argv[2];
    if (!std::getline(std::cin, values.pass) || values.pass.empty()) {
        std::fprintf(stderr, "bench-headless-settings: no password on standard input\n");
        return 2;
    }
    values.services = values.transits = "1";
    values.mainPause = "9";
    try {
        tarmaq::shell::SaveSettings(argv[1], values, *tarmaq::platform::CurrentUserProtector());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-headless-settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
