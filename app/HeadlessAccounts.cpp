/*
 * Runs one bot per settings file inside a single process and lets later program starts steer each
 * of them. Claim has to succeed before MakeBots, which builds a bot for each file and hooks it to
 * the SingleInstance holding that file. StartEach, EndEach and ReloadEach then walk the same
 * accounts_ list and need its bots made. What a later start asks reaches a bot through the
 * callbacks set in SteerFromLaterStarts.
 */
#include "HeadlessAccounts.h"

#include "Accounts.h"
#include "EarlyAnswers.h"
#include "FileSystem.h"

#include <QJsonDocument>

namespace tarmaq::app {

using Request = SingleInstance::Request;

// Splits a request in two: ReplyTo makes the bytes sent back, OnRequest acts. Start is carried out
// in ReplyTo because its reply depends on the outcome; Stop gets an empty reply and is carried out
// in OnRequest. The callbacks keep a reference to bot, so they may run only while it lives.
void SteerFromLaterStarts(SingleInstance& instance, HeadlessBot& bot) {
    instance.ReplyTo = [&bot](Request asked) -> QByteArray {
        switch (asked) {
        case Request::Status:
            return QJsonDocument(bot.Session().Status().Json(/* window */ false))
                       .toJson(QJsonDocument::Compact) +
                   '\n';
        case Request::Show:
            return "no-window\n";
        case Request::Start: {
            // Tried before the answer, so that the later start says how it went.
            const auto why = bot.TryStart();
            if (why.outcome == HeadlessBot::Started::Yes)
                return {};
            // The digit follows the exit codes of StartEach: a bot that needs the game's site
            // replies "refused 2", any other refusal "refused 1", with the reason on the next
            // line.
            const bool gameSite = why.outcome == HeadlessBot::Started::GameSiteWay;
            return QByteArray(gameSite ? "refused 2\n" : "refused 1\n") + why.text.toUtf8() + '\n';
        }
        case Request::Stop:
        case Request::Settings:
            return {};
        }
        return {};
    };
    instance.TakeSettings = [&bot](const std::vector<std::string>&) -> QByteArray {
        // As a reload: every value of the file, from the next cycle on.
        if (const auto refused = bot.Reload())
            return "refused\n" + refused->toUtf8() + '\n';
        return "taken\n";
    };
    instance.OnRequest = [&bot](Request asked) {
        if (asked == Request::Stop && bot.Session().Running())
            bot.Stop(notify::StopBy::LaterStart);
    };
}

// instance is null after a refused Claim, and bot is null until MakeBots has run.
struct HeadlessAccounts::Account {
    std::filesystem::path file;
    QString name;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<HeadlessBot> bot;
};

HeadlessAccounts::HeadlessAccounts(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files)
        accounts_.push_back(std::make_unique<Account>(
            Account{file, QString::fromStdU16String(shell::AccountName(file)),
                    std::make_unique<SingleInstance>(file), nullptr}));
}

HeadlessAccounts::~HeadlessAccounts() {
    // The bots before the files they hold.
    for (auto& account : accounts_)
        account->bot.reset();
}

std::optional<int> HeadlessAccounts::Claim() {
    // One message per file held elsewhere. The loop goes on after the first, and a string still
    // empty at the end means that each claim came out First.
    QString held;
    for (auto& account : accounts_) {
        const QString file = QString::fromStdString(platform::PathToUtf8(account->file));
        // Only asked how it stands: a window elsewhere is not brought up, nor a bot started.
        switch (account->instance->Claim(Request::Status)) {
        case SingleInstance::Outcome::First:
            break;
        case SingleInstance::Outcome::AskedTheOther:
            held += QStringLiteral("Файл настроек \"%1\" уже занят другой запущенной копией "
                                   "Tarmaq Bot.\n")
                        .arg(file);
            break;
        case SingleInstance::Outcome::OtherNotReached:
            held += QStringLiteral("Файл настроек \"%1\" уже занят другой копией Tarmaq Bot, "
                                   "но она не отвечает.\n")
                        .arg(file);
            if (!account->instance->Problem().isEmpty())
                held += account->instance->Problem() + QStringLiteral(".\n");
            break;
        }
    }
    if (held.isEmpty())
        return std::nullopt;
    // One account is never driven by two programs: none begins here.
    for (auto& account : accounts_)
        account->instance.reset();
    CommandLine said;
    said.answer = held + QStringLiteral("Бот без окна не запущен ни для одной учетной записи: "
                                        "остановите ту копию (tarmaq-bot --stop --settings "
                                        "ФАЙЛ) или запустите эту без этого файла.\n");
    said.exitCode = 1;
    return Answer(said);
}

void HeadlessAccounts::MakeBots(
    const std::function<SessionEnvironment(const std::filesystem::path&)>& environment) {
    const bool several = accounts_.size() > 1;
    for (auto& account : accounts_) {
        account->bot = std::make_unique<HeadlessBot>(environment(account->file), stdout, stderr,
                                                     several ? account->name : QString());
        SteerFromLaterStarts(*account->instance, *account->bot);
    }
}

// Counts the accounts that did not start. With three accounts, one refusal leaves 1 < 3 and the
// program goes on; two on the game's site and one refused make 3, so nothing runs and the code is
// 1. Only three on the game's site give 2.
std::optional<int> HeadlessAccounts::StartEach() {
    std::size_t gameSite = 0, refused = 0;
    for (auto& account : accounts_) {
        switch (account->bot->Start()) {
        case HeadlessBot::Started::Yes:
            break;
        case HeadlessBot::Started::GameSiteWay:
            ++gameSite;
            break;
        case HeadlessBot::Started::Refused:
            ++refused;
            break;
        }
    }
    if (gameSite + refused < accounts_.size())
        return std::nullopt;
    return gameSite == accounts_.size() ? 2 : 1;
}

// The stop comes before the closing note, and the note is written for idle bots too.
void HeadlessAccounts::EndEach(const QString& by) {
    for (auto& account : accounts_) {
        if (account->bot->Session().Running())
            account->bot->Stop(notify::StopBy::ProgramEnd);
        account->bot->Session().Note("Программа завершена: " + by.toStdString());
    }
}

// There is no asker to pass a refusal back to, as TakeSettings has, so the result is dropped.
void HeadlessAccounts::ReloadEach() {
    for (auto& account : accounts_)
        (void)account->bot->Reload();
}

} // namespace tarmaq::app
