// tarmaq-sim: a local game site and portal for the bot to play against.
#include "SimServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The type a signal handler may write to; the waiting loop in main reads it.
volatile std::sig_atomic_t stopRequested = 0;

// The defaults here are plain text. The working ones are in the option structs, such as port 8480
// in SimOptions, so a change there has to be made here too.
void Usage() {
    std::cout
        << "usage: tarmaq-sim [options]\n"
           "  --port N                 port on all three hosts (default 8480)\n"
           "  --game-host H            the game site's address (default 127.0.0.1)\n"
           "  --portal-game-host H     the game as the portal hosts it (default 127.0.0.2)\n"
           "  --portal-host H          the portal (default 127.0.0.3)\n"
           "  --player LOGIN:PASSWORD  a player (repeatable; default demo:demo)\n"
           "  --players FILE           players, one LOGIN:PASSWORD a line\n"
           "  --seed N                 random seed (default 1)\n"
           "  --time-scale X           game clocks run X times faster (default 1)\n"
           "  --landing-s S            game seconds accepted aircraft take to land (default 25)\n"
           "  --fault-slow RATE        --fault-slow-ms MS   slow pages\n"
           "  --fault-500 RATE         HTTP 500 answers\n"
           "  --fault-drop RATE        dropped connections\n"
           "  --fault-expire RATE      sessions that end (the player is logged out)\n"
           "  --fault-malformed RATE   count lines of the wrong shape\n";
}

// Splits at the first colon, so a password may contain more of them: "ann:a:b" is login "ann" with
// password "a:b". "ann" and ":x" are refused; "ann:" gives an empty password.
bool AddPlayer(tarmaq::sim::SimOptions& o, const std::string& entry) {
    const auto colon = entry.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    o.players.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    return true;
}

} // namespace

// Exit codes: 0 after help or an ordinary stop, 1 when the server cannot start, 2 for a bad
// command line.
int main(int argc, char** argv) {
    tarmaq::sim::SimOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so the loop does not read it as an option:
        // for "--port 9000" at i = 1 it returns argv[2] and the loop goes on at 3.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "tarmaq-sim: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // std::stoi and its kin throw on text that is no number or is out of range; the catch
        // below turns both into one message that names the option.
        try {
            if (arg == "--help" || arg == "-h") {
                Usage();
                return 0;
            } else if (arg == "--port")
                o.port = std::stoi(value());
            else if (arg == "--game-host")
                o.gameHost = value();
            else if (arg == "--portal-game-host")
                o.portalGameHost = value();
            else if (arg == "--portal-host")
                o.portalHost = value();
            else if (arg == "--seed")
                o.model.seed = std::uint32_t(std::stoul(value()));
            else if (arg == "--time-scale")
                o.timeScale = std::stod(value());
            else if (arg == "--landing-s")
                o.model.landingSeconds = std::stod(value());
            else if (arg == "--fault-slow")
                o.faults.slow = std::stod(value());
            else if (arg == "--fault-slow-ms")
                o.faults.slowMs = std::stoi(value());
            else if (arg == "--fault-500")
                o.faults.error500 = std::stod(value());
            else if (arg == "--fault-drop")
                o.faults.drop = std::stod(value());
            else if (arg == "--fault-expire")
                o.faults.expire = std::stod(value());
            else if (arg == "--fault-malformed")
                o.faults.malformed = std::stod(value());
            else if (arg == "--player") {
                if (!AddPlayer(o, value())) {
                    std::cerr << "tarmaq-sim: --player wants LOGIN:PASSWORD\n";
                    return 2;
                }
            } else if (arg == "--players") {
                std::ifstream in(value());
                if (!in) {
                    std::cerr << "tarmaq-sim: cannot read the players file\n";
                    return 2;
                }
                // The file adds to players already given by --player. Blank lines and those
                // starting with '#' are skipped, and a line AddPlayer refuses adds no one.
                for (std::string line; std::getline(in, line);)
                    if (!line.empty() && line[0] != '#')
                        AddPlayer(o, line);
            } else {
                std::cerr << "tarmaq-sim: unknown option " << arg << "\n";
                Usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "tarmaq-sim: bad value for " << arg << "\n";
            return 2;
        }
    }
    // Game time is real time multiplied by this: 0 would hold the clock still and a negative value
    // would run it backwards.
    if (o.timeScale <= 0) {
        std::cerr << "tarmaq-sim: --time-scale must be above 0\n";
        return 2;
    }
    // The server works on its own copy of the options and adds the demo player there, so this list
    // shows only what the command line gave.
    const bool demo = o.players.empty();
    tarmaq::sim::SimServer server(o);
    if (!server.Start()) {
        std::cerr << "tarmaq-sim: " << server.Error() << "\n";
        return 1;
    }
    using Site = tarmaq::sim::SimServer::Site;
    // Printed after Start because with --port 0 the addresses are known only once the port is
    // bound.
    std::cout << "tarmaq-sim: game site " << server.Url(Site::Game) << ", portal's game "
              << server.Url(Site::PortalGame) << ", portal " << server.Url(Site::Portal) << "\n";
    if (demo)
        std::cout << "tarmaq-sim: demo player: login demo, password demo\n";
    std::cout << "tarmaq-sim: control token " << server.ControlToken() << "\n";
    // The loop below may run for hours; without the flush, a program reading this output through a
    // pipe could wait that long for the addresses and the token.
    std::cout << std::flush;
    // The handlers only set the flag. Stop joins threads, which is not allowed inside a signal
    // handler, so it runs in main after the loop notices the flag, within about 100 ms.
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    return 0;
}
