#pragma once

#include "BotSession.h"
#include "HeadlessBot.h"
#include "SingleInstance.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarmaq::app {

// What a later start asks of an account's bot without a window, through the settings
// file it holds: how it stands (--status), to start or stop, to take what --set wrote.
void SteerFromLaterStarts(SingleInstance& instance, HeadlessBot& bot);

// Several accounts in one program without a window: a bot each, on a settings file of its
// own (its own journal, log, page copies and browser profile), all on the one application
// and browser engine. Each settings file is held by this program as a program with one
// holds its own, so that a later start with --settings FILE reaches that account alone.
// With more than one account, each line an account says begins with its name.
class HeadlessAccounts {
public:
    explicit HeadlessAccounts(const std::vector<std::filesystem::path>& files);
    ~HeadlessAccounts();
    HeadlessAccounts(const HeadlessAccounts&) = delete;
    HeadlessAccounts& operator=(const HeadlessAccounts&) = delete;

    // Holds every settings file for this program. Where another program already holds one,
    // none is kept and no bot begins: what was found is said, naming each such file, and
    // the exit code (1) returned.
    std::optional<int> Claim();
    // A bot for each account, on the environment made for its file.
    void
    MakeBots(const std::function<SessionEnvironment(const std::filesystem::path&)>& environment);

    // --start: every account starts on its saved settings; one that cannot says why and
    // waits for a --start, the others go on. The exit code where none could start: 2 when
    // every one of them is to log in on the game's site, 1 otherwise.
    std::optional<int> StartEach();
    // The program's end from outside: every bot stops, each log says by what.
    void EndEach(const QString& by);
    // SIGHUP: each account's settings file read again.
    void ReloadEach();

private:
    struct Account;
    std::vector<std::unique_ptr<Account>> accounts_;
};

} // namespace tarmaq::app
