/*
 * Checks how command lines are read and answered, on two levels. The first tests hand argument
 * lists to the parsing functions in this process and compare the fields that come back. The later
 * ones start the built program as a child with a prepared environment and judge it by its exit
 * code, its two output streams and the files it leaves. A fixture gives such children a scratch
 * home, and the test then opens the same settings and key files itself to see what was stored.
 * Where a second copy must be running, the test waits for that copy's journal file before it goes
 * on.
 */
#include "CommandLine.h"
#include "Autostart.h"
#include "EarlyAnswers.h"
#include "Journal.h"
#include "NoticeSimProcess.h"
#include "Protect.h"
#include "Settings.h"
#include "SettingsFiles.h"

#include "TarmaqConfig.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

using tarmaq::app::AsksForText;
using tarmaq::app::ParseCommandLine;
using tarmaq::app::SplitToolkitArguments;

// Rows name the fields in which they differ from a plain start, which has exit code 0, no answer,
// no settings file and neither switch set. To cover a new option that a plain start leaves alone,
// add a field with a default and the existing rows stay valid.
TEST(CommandLine, OptionsAndMistakes) {
    struct Case {
        QStringList arguments;
        // Tells a refusal (1) from a request that was met (0). It has to be checked beside the
        // answer, since help and mistakes both come back as answer text.
        int exitCode = 0;
        const char* answerHolds = nullptr; // none: the program starts
        // The path as it must look after parsing: absolute and with its dot-dot parts resolved, so
        // "/srv/two/../b.ini" is expected as "/srv/b.ini". It stays empty for the refused rows
        // too, as with "--settings=" and no value.
        std::optional<QString> settings = {};
        bool start = false, hidden = false;
    } cases[] = {
        {.arguments = {}},
        {.arguments = {"tarmaq-bot"}},
        {.arguments = {"tarmaq-bot", "--settings", "/srv/one/a.ini"}, .settings = "/srv/one/a.ini"},
        {.arguments = {"tarmaq-bot", "--settings=/srv/two/../b.ini"}, .settings = "/srv/b.ini"},
        {.arguments = {"tarmaq-bot", "--settings", "rel.ini"},
         .settings = QDir::current().absoluteFilePath("rel.ini")},
        // A name that begins with ':' is a file in the current folder like any other.
        {.arguments = {"tarmaq-bot", "--settings", ":rel.ini"},
         .settings = QDir::currentPath() + "/:rel.ini"},
        {.arguments = {"tarmaq-bot", "--settings", ":/a.ini"},
         .settings = QDir::currentPath() + "/:/a.ini"},
        {.arguments = {"tarmaq-bot", "--start", "--hidden", "--settings", "/srv/a.ini"},
         .settings = "/srv/a.ini",
         .start = true,
         .hidden = true},
        {.arguments = {"tarmaq-bot", "--hidden"}, .hidden = true},
        {.arguments = {"tarmaq-bot", "--stop", "--start"}, .exitCode = 1, .answerHolds = "--stop"},
        {.arguments = {"tarmaq-bot", "--show", "--stop"},
         .exitCode = 1,
         .answerHolds = "только одно"},
        {.arguments = {"tarmaq-bot", "--start=now"}, .exitCode = 1, .answerHolds = "start"},
        {.arguments = {"tarmaq-bot", "--version"}, .answerHolds = tarmaq::config::Version},
        {.arguments = {"tarmaq-bot", "-v", "--bogus"}, .answerHolds = "Tarmaq Bot"},
        {.arguments = {"tarmaq-bot", "--help"}, .answerHolds = "--settings PATH"},
        {.arguments = {"tarmaq-bot", "--settings"}, .exitCode = 1, .answerHolds = "--help"},
        {.arguments = {"tarmaq-bot", "--settings="}, .exitCode = 1, .answerHolds = "--settings"},
        {.arguments = {"tarmaq-bot", "--bogus"}, .exitCode = 1, .answerHolds = "bogus"},
        {.arguments = {"tarmaq-bot", "stray"}, .exitCode = 1, .answerHolds = "stray"},
        // What follows belongs to the embedded browser.
        {.arguments = {"tarmaq-bot", "--webEngineArgs", "--disable-gpu", "--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.answer.has_value(), c.answerHolds != nullptr);
        // The check above lets the test run on when it fails, so both sides are tested again
        // before the optional is read.
        if (c.answerHolds && line.answer) {
            EXPECT_TRUE(line.answer->contains(QString::fromUtf8(c.answerHolds)))
                << line.answer->toStdString();
        }
        EXPECT_EQ(line.settingsFile.has_value(), c.settings.has_value());
        if (c.settings && line.settingsFile) {
            // Compared through UTF-16, so the result does not hang on how the platform turns a
            // path into bytes.
            EXPECT_EQ(QString::fromStdU16String(line.settingsFile->u16string()), *c.settings);
        }
        // True for rows that are answered with success, false for plain starts and for mistakes.
        // "--version" gives true and "--bogus" false, although both carry an answer. "-v --bogus"
        // gives true as well, because the version request wins over the unknown option after it.
        EXPECT_EQ(AsksForText(c.arguments), c.answerHolds && c.exitCode == 0);
        EXPECT_EQ(line.start, c.start);
        EXPECT_EQ(line.hidden, c.hidden);
    }
    EXPECT_TRUE(ParseCommandLine({"tarmaq-bot", "--stop"}).stop);
    // Both values are tried because the field has three states: on, off and not given. Comparing
    // with a filled optional makes sure that "off" does not come back as "not given".
    for (const auto& [value, on] : {std::pair{"on", true}, std::pair{"off", false}}) {
        const auto line = ParseCommandLine({"tarmaq-bot", "--autostart", value});
        EXPECT_EQ(line.autostart, std::optional<bool>(on));
        EXPECT_TRUE(AsksForText({"tarmaq-bot", "--autostart", value}))
            << "answered without a window";
    }
    // A value that is neither on nor off leaves the field empty, so a refused line cannot be taken
    // for a request to switch autostart off.
    const auto wrongValue = ParseCommandLine({"tarmaq-bot", "--autostart=yes"});
    EXPECT_EQ(wrongValue.exitCode, 1);
    EXPECT_FALSE(wrongValue.autostart.has_value());
    EXPECT_TRUE(ParseCommandLine({"tarmaq-bot", "--show"}).show);
    // The single dash passes through unchanged and is not made into a path in the current folder,
    // as ":all.csv" is further down. The tests that run the program read the CSV from its standard
    // output when they pass it.
    EXPECT_EQ(ParseCommandLine({"tarmaq-bot", "--journal-csv", "-"}).journalCsv,
              std::filesystem::path("-"));
    // A real file name gets the same treatment as the settings path: "/srv/out/../all.csv" comes
    // back as "/srv/all.csv".
    EXPECT_EQ(ParseCommandLine({"tarmaq-bot", "--journal-csv=/srv/out/../all.csv"}).journalCsv,
              std::filesystem::path("/srv/all.csv"));
    EXPECT_TRUE(AsksForText({"tarmaq-bot", "--journal-csv", "-"})) << "answered without a window";
    EXPECT_EQ(ParseCommandLine({"tarmaq-bot", "--journal-csv", ":all.csv"}).journalCsv,
              std::filesystem::current_path() / ":all.csv");
    // Writing the journal out and starting the bot exclude each other, and the line is refused as
    // a whole instead of one option being dropped in silence. An empty file name after "=" is
    // refused too.
    EXPECT_EQ(ParseCommandLine({"tarmaq-bot", "--journal-csv", "-", "--start"}).exitCode, 1);
    EXPECT_EQ(ParseCommandLine({"tarmaq-bot", "--journal-csv="}).exitCode, 1);
    // Started by its full path, the program still shows its bare name in the usage line.
    EXPECT_TRUE(ParseCommandLine({"/usr/bin/tarmaq-bot", "--help"})
                    .answer->startsWith("Запуск: tarmaq-bot "));
    // "--help" taken as the settings file's name: nothing to answer, the program starts.
    const auto taken = ParseCommandLine({"tarmaq-bot", "--settings", "--help"});
    // AsksForText says yes here while the full parse has no answer. A yes is therefore no promise
    // of text to print, and code that uses both must go by the parsed line in the end.
    EXPECT_TRUE(AsksForText({"tarmaq-bot", "--settings", "--help"}));
    EXPECT_FALSE(taken.answer.has_value());
}

// The help is the program's own text: every option with a Russian line, and no Latin word
// but the options, their placeholders and the names of the program and its files.
TEST(CommandLine, TheHelpIsRussianAndListsEveryOption) {
    const auto help = ParseCommandLine({"/opt/tarmaq/tarmaq-bot", "--help"});
    ASSERT_TRUE(help.answer);
    EXPECT_EQ(help.exitCode, 0);
    const QString text = *help.answer;
    const QStringList lines = text.split('\n');
    // The options with their placeholders as the help must print them. A new option needs an entry
    // here, or its missing help line goes unnoticed.
    for (const char* option :
         {"-h, --help", "-v, --version", "--settings PATH", "--start", "--stop", "--show",
          "--hidden", "--autostart on|off", "--journal-csv FILE", "--headless", "--status",
          "--json", "--set KEY=VALUE", "--set-password", "--set-secret KEY", "--notify-test",
          "--accounts DIR", "--webEngineArgs"}) {
        SCOPED_TRACE(option);
        // A line matches when it begins with two spaces, the option and one more space. The last
        // space makes the whole option count, not the beginning of a longer one.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(QString("  ") + option + ' ');
        });
        ASSERT_NE(line, lines.end()) << text.toStdString();
        // Three Cyrillic letters in a row must stand on the option's own line, so a description
        // that begins on the next line fails. Ё and ё are listed apart because they lie outside
        // the ranges А-Я and а-я.
        EXPECT_TRUE(line->contains(QRegularExpression("[А-Яа-яЁё]{3,}"))) << line->toStdString();
    }
    // 79 characters keep a line within a terminal of 80 columns. The size counts UTF-16 units, one
    // per Cyrillic letter, so the two bytes such a letter takes in UTF-8 do not matter.
    for (const auto& line : lines)
        EXPECT_LE(line.size(), 79) << line.toStdString();
    // The options go first, then the program's name, and what Latin is left must be in the list.
    // The pattern refuses a dash that follows a letter or another dash. Without that it would cut
    // "-bot" out of "tarmaq-bot", the removal of the name would find nothing, and the leftover
    // "tarmaq" would fail, as the list has it with a capital letter.
    QString words = text;
    words.remove(QRegularExpression(R"((?<![\w-])--?[A-Za-z][\w-]*)")); // options
    words.remove("tarmaq-bot");
    const QStringList allowed = {
        "PATH",       "FILE", "on",  "off",   "Tarmaq", "Bot",           "settings.ini", "bot.log",
        "journal.db", "CSV",  "KEY", "VALUE", "JSON",   "TelegramToken", "NtfyToken",    "DIR"};
    // The optional lower-case ending keeps a file name in one piece, so "bot.log" is looked up as
    // one word and not as "bot" and "log".
    auto latin = QRegularExpression(R"([A-Za-z]+(\.[a-z]+)?)").globalMatch(words);
    while (latin.hasNext()) {
        const QString word = latin.next().captured(0);
        EXPECT_TRUE(allowed.contains(word)) << word.toStdString() << " in\n" << text.toStdString();
    }
}

// A wrong command line is answered in Russian, naming what is wrong, with the way to the
// help; the exit code is 1.
TEST(CommandLine, MistakesAreSaidInRussian) {
    // Rows leave out the program's name, which the loop puts in front, and give just the first
    // part of the answer. The way to the help is the same for every row and is added when
    // comparing.
    struct Case {
        QStringList arguments;
        const char* said;
    } cases[] = {
        {{"--bogus"}, "Неизвестный параметр: --bogus"},
        {{"--bogus=1"}, "Неизвестный параметр: --bogus=1"},
        {{"-x"}, "Неизвестный параметр: -x"},
        {{"-settings", "a.ini"},
         "Неизвестный параметр: -settings (длинные параметры пишутся с двумя дефисами: "
         "--settings)"},
        {{"--settings"}, "Для --settings не указано значение PATH"},
        {{"--journal-csv"}, "Для --journal-csv не указано значение FILE"},
        {{"--start", "--autostart"}, "Для --autostart не указано значение on|off"},
        {{"--settings", "a.ini", "--settings=b.ini"}, "Параметр --settings указан дважды"},
        {{"--autostart", "on", "--autostart", "off"}, "Параметр --autostart указан дважды"},
        {{"--start=now"}, "Параметр --start пишется без значения: --start=now"},
        {{"--autostart", "yes"}, "--autostart ждет on или off, а не 'yes'"},
        {{"--", "--start"}, "Лишний аргумент: --start"},
        {{"--stop", "--show"}, "Укажите только одно из --start, --stop и --show"},
        {{"--json"}, "Параметр --json пишется только вместе с --status"},
        {{"--json", "--start"}, "Параметр --json пишется только вместе с --status"},
        {{"--status", "--start"}, "Параметр --status не сочетается с --start"},
        {{"--status", "--headless"}, "Параметр --status не сочетается с --headless"},
        {{"--status", "--set", "Services=3"}, "Параметр --status не сочетается с --set"},
        {{"--set"}, "Для --set не указано значение KEY=VALUE"},
        {{"--set", "Services"}, "--set ждет KEY=VALUE, а не 'Services'"},
        {{"--set", "=5"}, "--set ждет KEY=VALUE, а не '=5'"},
        {{"--set", "Services=3", "--set=Services=4"}, "Ключ Services указан в --set дважды"},
        {{"--set", "Services=3", "--start"}, "Параметр --set не сочетается с --start"},
        {{"--set", "Services=3", "--journal-csv", "-"},
         "Параметр --set не сочетается с --journal-csv"},
        {{"--set-password", "--headless"}, "Параметр --set-password не сочетается с --headless"},
        // The password is never taken from the command line.
        {{"--set-password=secret"},
         "Параметр --set-password пишется без значения: --set-password=secret"},
        {{"--set-password", "secret"}, "Лишний аргумент: secret"},
        {{"--headless", "--hidden"}, "Параметр --headless не сочетается с --hidden"},
        {{"--headless", "--stop"}, "Параметр --headless не сочетается с --stop"},
        {{"--set-secret"}, "Для --set-secret не указано значение KEY"},
        {{"--set-secret", "NtfyToken", "--set-password"},
         "Параметр --set-secret не сочетается с --set-password"},
        {{"--set-secret", "NtfyToken", "--start"}, "Параметр --set-secret не сочетается с --start"},
        {{"--notify-test", "--start"}, "Параметр --notify-test не сочетается с --start"},
        {{"--notify-test", "--set", "Stopped=1"}, "Параметр --notify-test не сочетается с --set"},
        {{"--notify-test", "--status"}, "Параметр --notify-test не сочетается с --status"},
        // Several accounts at once only run without a window or are asked how they stand.
        {{"--settings", "a.ini", "--settings", "b.ini", "--start"},
         "Параметр --settings указан дважды"},
        {{"--settings", "a.ini", "--settings", "b.ini", "--stop"},
         "Параметр --settings указан дважды"},
        {{"--settings", "a.ini", "--settings", "b.ini", "--set", "Type=1"},
         "Параметр --settings указан дважды"},
        {{"--headless", "--settings", "a.ini", "--settings", "./a.ini"},
         "Файл настроек ./a.ini указан в --settings дважды"},
        {{"--headless", "--settings", "a.ini", "--settings="},
         "Не указан файл настроек для --settings"},
        {{"--accounts", "/srv/bots"},
         "Параметр --accounts пишется только вместе с --headless, --status или --journal-csv"},
        {{"--accounts", "/srv/bots", "--start"},
         "Параметр --accounts пишется только вместе с --headless, --status или --journal-csv"},
        {{"--accounts", "/srv/bots", "--journal-csv", "-", "--start"},
         "--journal-csv не сочетается с --start, --stop, --show и --autostart"},
        {{"--headless", "--accounts", "/srv/bots", "--settings", "a.ini"},
         "Параметр --accounts не сочетается с --settings"},
        {{"--status", "--accounts="}, "Не указана папка для --accounts"},
        {{"--headless", "--accounts"}, "Для --accounts не указано значение DIR"},
        {{"--status", "--accounts", "/a", "--accounts", "/b"}, "Параметр --accounts указан дважды"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The parser takes the first argument for the program's name, so without this one the
        // first option of each row would be passed over.
        const auto line = ParseCommandLine(QStringList{"tarmaq-bot"} + c.arguments);
        EXPECT_EQ(line.exitCode, 1);
        // The next line reads the optional, so a row without an answer has to end the test here.
        ASSERT_TRUE(line.answer);
        // The whole answer is compared, the final newline included, so a message that gains or
        // loses a word fails. For "--bogus" it is the message, a line break, the line that points
        // to the help and a last line break.
        EXPECT_EQ(*line.answer, QString::fromUtf8(c.said) + "\nСправка: tarmaq-bot --help\n");
    }
    // A switch given twice means what it means once.
    const auto twice =
        ParseCommandLine({"tarmaq-bot", "--start", "--start", "--hidden", "--hidden"});
    // Repeating a switch is harmless, while the table above refuses a repeated "--settings" or
    // "--autostart": two values could contradict each other, two equal switches cannot.
    EXPECT_FALSE(twice.answer.has_value());
    EXPECT_TRUE(twice.start && twice.hidden);
}

// The options of a copy without a window and of its setup: what each line means, and which
// are answered before any window or display.
TEST(CommandLine, HeadlessStatusAndSettingKeys) {
    using Sets = std::vector<std::pair<QString, QString>>;
    // Each row states every field that should differ from its default, and the loop compares all
    // of them. An option that sets a field it should not touch fails its row as well.
    struct Case {
        QStringList arguments;
        bool headless = false, start = false, status = false, json = false, setPassword = false;
        // Keys and values in the order given, which the comparison checks too. "Login=" must yield
        // the key with an empty value and not be dropped: that is how a key is cleared.
        Sets sets = {};
        std::optional<QString> setSecret = {};
        // What AsksForText must say. It is true for the rows that do one job and end, and false
        // for --headless, which opens no window either but goes on running.
        bool answeredWithoutAWindow = false;
    } cases[] = {
        {.arguments = {"--headless"}, .headless = true},
        {.arguments = {"--headless", "--start", "--settings", "/srv/a.ini"},
         .headless = true,
         .start = true},
        {.arguments = {"--status"}, .status = true, .answeredWithoutAWindow = true},
        {.arguments = {"--settings", "/srv/a.ini", "--json", "--status"},
         .status = true,
         .json = true,
         .answeredWithoutAWindow = true},
        {.arguments = {"--set", "Services=12", "--set=WorkHours=1", "--set", "Login="},
         .sets = {{"Services", "12"}, {"WorkHours", "1"}, {"Login", ""}},
         .answeredWithoutAWindow = true},
        // Everything after the first "=" is the value, spaces and all.
        {.arguments = {"--set", "Login=a=b c"},
         .sets = {{"Login", "a=b c"}},
         .answeredWithoutAWindow = true},
        {.arguments = {"--set-password"}, .setPassword = true, .answeredWithoutAWindow = true},
        {.arguments = {"--set-password", "--set", "Type=1"},
         .setPassword = true,
         .sets = {{"Type", "1"}},
         .answeredWithoutAWindow = true},
        {.arguments = {"--set-secret", "TelegramToken", "--set", "Telegram=1"},
         .sets = {{"Telegram", "1"}},
         .setSecret = "TelegramToken",
         .answeredWithoutAWindow = true},
        {.arguments = {"--set-secret=NtfyToken"},
         .setSecret = "NtfyToken",
         .answeredWithoutAWindow = true},
    };
    for (const auto& c : cases) {
        const QStringList arguments = QStringList{"tarmaq-bot"} + c.arguments;
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto line = ParseCommandLine(arguments);
        EXPECT_FALSE(line.answer.has_value()) << line.answer.value_or("").toStdString();
        EXPECT_EQ(line.exitCode, 0);
        EXPECT_EQ(line.headless, c.headless);
        EXPECT_EQ(line.start, c.start);
        EXPECT_EQ(line.status, c.status);
        EXPECT_EQ(line.json, c.json);
        EXPECT_EQ(line.setPassword, c.setPassword);
        // Compares the list as a whole, so order, count and values all matter. For "Login=a=b c"
        // it has to be one pair, "Login" and "a=b c", split at the first equals sign.
        EXPECT_EQ(line.sets, c.sets);
        EXPECT_EQ(line.setSecret, c.setSecret);
        EXPECT_EQ(AsksForText(arguments), c.answeredWithoutAWindow);
    }
}

// Several accounts in one program: every --settings in order, or one folder of them, with
// --headless (they run side by side) or --status (each is asked).
TEST(CommandLine, SeveralAccountsWithoutAWindow) {
    using Paths = std::vector<std::filesystem::path>;
    // The last two fields have defaults, so a row with several --settings gives just its arguments
    // and paths.
    struct Case {
        QStringList arguments;
        Paths settings;
        // The folder is expected without its final slash. Paths compare part by part, and
        // "/srv/bots/" has an empty last part that "/srv/bots" lacks, so the parser has to drop it
        // for the first --accounts row to match.
        std::optional<std::filesystem::path> folder = {};
        // True for two or more --settings and for --accounts, however many files the folder turns
        // out to hold. A single --settings counts as one account.
        bool several = true;
    } cases[] = {
        {{"--headless"}, {}, {}, false},
        {{"--headless", "--settings", "/srv/a.ini"}, {"/srv/a.ini"}, {}, false},
        {{"--headless", "--start", "--settings", "/srv/a.ini", "--settings=/srv/x/../b.ini"},
         {"/srv/a.ini", "/srv/b.ini"}},
        {{"--status", "--json", "--settings", "/srv/c.ini", "--settings", "/srv/a.ini",
          "--settings", "/srv/b.ini"},
         {"/srv/c.ini", "/srv/a.ini", "/srv/b.ini"}},
        {{"--headless", "--accounts", "/srv/bots/"}, {}, "/srv/bots"},
        {{"--status", "--accounts=/srv/bots"}, {}, "/srv/bots"},
        {{"--journal-csv", "-", "--accounts", "/srv/bots"}, {}, "/srv/bots"},
    };
    for (const auto& c : cases) {
        const QStringList arguments = QStringList{"tarmaq-bot"} + c.arguments;
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto line = ParseCommandLine(arguments);
        ASSERT_FALSE(line.answer.has_value()) << line.answer->toStdString();
        // The order of the command line is kept and not sorted: c, a, b go in and c, a, b must
        // come out.
        EXPECT_EQ(line.settingsFiles, c.settings);
        // The single-file field follows the list: filled when the list has an entry, empty when it
        // has none. An --accounts line leaves both empty and fills the folder instead.
        EXPECT_EQ(line.settingsFile.has_value(), !c.settings.empty());
        if (line.settingsFile && !c.settings.empty()) {
            EXPECT_EQ(*line.settingsFile, c.settings.front()) << "the first is the one of one";
        }
        EXPECT_EQ(line.accountsFolder, c.folder);
        EXPECT_EQ(tarmaq::app::SeveralAccounts(line), c.several);
    }
}

// --accounts DIR: every settings file in the folder, "settings.ini" first; a folder that is
// not there, or holds none, is said.
TEST(CommandLine, TheAccountsOfAFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    // AccountFilesOf gives its reason for an empty result through this argument. The test empties
    // it by hand between a refusal and a call that should succeed, so that a reason left from
    // before is not taken for a new one.
    QString refused;
    // Parsing keeps the folder's name and does not read the folder. The same parsed line is used
    // again below, after files have been added, and then finds them.
    auto line = ParseCommandLine({"tarmaq-bot", "--headless", "--accounts", dir.path()});
    EXPECT_TRUE(tarmaq::app::AccountFilesOf(line, refused).empty());
    EXPECT_EQ(refused, "В папке \"" + dir.path() +
                           "\" нет ни одного файла настроек (*.ini). Создайте по файлу на "
                           "учетную запись, например: tarmaq-bot --settings \"" +
                           dir.path() + "/pilot.ini\" --set Login=...");
    // Made in an order that is not the expected one, so the result cannot be right by the order of
    // creation. "notes.txt" has the wrong ending and must be left out.
    for (const char* name : {"zed.ini", "settings.ini", "alice.ini", "notes.txt"})
        std::ofstream(folder / name) << "[Auth]\nLogin=x\n";
    // A folder whose name ends in ".ini" must not pass for a settings file.
    std::filesystem::create_directory(folder / "folder.ini");
    refused.clear();
    // "settings.ini" comes first and the others follow by name, so "alice.ini" stands before
    // "zed.ini" although it was made later.
    EXPECT_EQ(tarmaq::app::AccountFilesOf(line, refused),
              (std::vector{folder / "settings.ini", folder / "alice.ini", folder / "zed.ini"}));
    EXPECT_TRUE(refused.isEmpty());
    // Two names of one file are one account: a link in the folder is passed over, and two
    // --settings naming it are refused.
    std::filesystem::create_symlink(folder / "alice.ini", folder / "link.ini");
    EXPECT_EQ(tarmaq::app::AccountFilesOf(line, refused),
              (std::vector{folder / "settings.ini", folder / "alice.ini", folder / "zed.ini"}));
    // As text the two paths differ, so it takes a look at the disk to see that they lead to one
    // file. "a.ini" and "./a.ini" in the table of mistakes are found equal by their paths alone,
    // while the line is parsed.
    const auto twice =
        ParseCommandLine({"tarmaq-bot", "--headless", "--settings", dir.path() + "/alice.ini",
                          "--settings", dir.path() + "/link.ini"});
    EXPECT_TRUE(tarmaq::app::AccountFilesOf(twice, refused).empty());
    EXPECT_EQ(refused, "\"" + dir.path() + "/alice.ini\" и \"" + dir.path() +
                           "/link.ini\" - один и тот же файл настроек: укажите его один раз.");
    refused.clear();

    // Parsing accepts a folder that does not exist, and the refusal comes when its files are asked
    // for.
    line = ParseCommandLine({"tarmaq-bot", "--status", "--accounts", dir.path() + "/gone"});
    EXPECT_TRUE(tarmaq::app::AccountFilesOf(line, refused).empty());
    EXPECT_EQ(refused, "Папка с файлами настроек \"" + dir.path() + "/gone\" не найдена.");
    // The path exists but is a file, which gets a reason of its own instead of "not found".
    line =
        ParseCommandLine({"tarmaq-bot", "--headless", "--accounts", dir.path() + "/settings.ini"});
    EXPECT_TRUE(tarmaq::app::AccountFilesOf(line, refused).empty());
    EXPECT_EQ(refused, "\"" + dir.path() +
                           "/settings.ini\" - не папка: --accounts ждет папку с файлами настроек.");
}

// What QApplication takes out of the command line for itself is read before it exists.
TEST(CommandLine, TheToolkitsOwnOptionsAreSplitOff) {
    // Each row gives the arguments as typed, then what must be left for the program's own parser,
    // with the program's name still in front.
    struct Case {
        QStringList arguments;
        QStringList rest;
        // The platform and display values are handed on, since the program needs them before
        // QApplication exists. The other toolkit options, such as the style or the window title,
        // leave no mark in the fields compared here. One dash or two makes no difference, and a
        // value may follow as the next argument or after "=".
        std::optional<QString> platform = {};
        std::optional<QString> display = {};
    } cases[] = {
        {{"tarmaq-bot"}, {"tarmaq-bot"}},
        {{"tarmaq-bot", "--bogus", "--settings", "a.ini"},
         {"tarmaq-bot", "--bogus", "--settings", "a.ini"}},
        {{"tarmaq-bot", "-platform", "offscreen", "--start"},
         {"tarmaq-bot", "--start"},
         "offscreen"},
        {{"tarmaq-bot", "--platform", "xcb", "--display", ":3"}, {"tarmaq-bot"}, "xcb", ":3"},
        {{"tarmaq-bot", "-style", "fusion", "-reverse", "-stylesheet=a.qss", "--hidden"},
         {"tarmaq-bot", "--hidden"}},
        {{"tarmaq-bot", "-qwindowtitle", "--start", "--stop"},
         {"tarmaq-bot", "--stop"}}, // a value as the toolkit takes it
        {{"tarmaq-bot", "--start", "-display"},
         {"tarmaq-bot", "--start"}}, // an option with no value left
        {{"tarmaq-bot", "-platform"}, {"tarmaq-bot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto split = SplitToolkitArguments(c.arguments);
        // An option that takes a value takes the next argument whatever it looks like: in
        // "-qwindowtitle --start --stop" the title is "--start", and "--stop" is all that is left
        // for the program.
        EXPECT_EQ(split.rest, c.rest);
        EXPECT_EQ(split.platform, c.platform);
        EXPECT_EQ(split.display, c.display);
    }
}

// The program itself with no display at all (no X11, no Wayland, the toolkit's default
// platform): never the toolkit's abort. A start says so in one Russian line and ends with
// 1; a wrong command line gets its own answer; help works as ever. Nothing is written
// beside the settings file given.
TEST(CommandLine, WithoutADisplayTheProgramSaysSoInsteadOfAborting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath("settings.ini");
    // Kept in one variable because the rows share its address, and the check near the end of the
    // loop uses that address to know them.
    const char* noDisplay =
        "Для работы Tarmaq Bot нужен графический сеанс (X11 или Wayland), а его нет: переменные "
        "DISPLAY и WAYLAND_DISPLAY не указывают на работающий дисплей.\n";
    struct Case {
        QStringList arguments;
        // The "--bogus" row takes its code from ParseCommandLine, which ties the program's exit
        // code to what the parser says in this process.
        int exitCode;
        const char* stderrHolds; // none: nothing on standard error
        const char* stdoutHolds; // none: nothing on standard output
    } cases[] = {
        {{"--settings", settings}, 1, noDisplay, nullptr},
        {{"--settings", settings, "--start", "--hidden"}, 1, noDisplay, nullptr},
        // The toolkit's own options are no mistake of the command line.
        {{"--settings", settings, "-style", "fusion"}, 1, noDisplay, nullptr},
        {{"--settings", settings, "--bogus"},
         ParseCommandLine({"tarmaq-bot", "--bogus"}).exitCode,
         "bogus",
         nullptr},
        {{"--settings", settings, "stray"}, 1, "Лишний аргумент: stray", nullptr},
        {{"--help"}, 0, nullptr, "--settings PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well. A test run often sets it to "offscreen", and the
        // child would then have a platform and start as usual.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE, c.arguments);
        // A child that hangs ends the test here, and QProcess kills a process that is still
        // running when it is destroyed.
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // An abort ends the process by a signal, which QProcess reports as a crash and not as an
        // exit code, so this has to be checked apart from the code.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
            << "no abort, no core: " << err.toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << err.toStdString();
        if (c.stderrHolds) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.stderrHolds))) << err.toStdString();
        } else {
            EXPECT_EQ(err, "");
        }
        if (c.stdoutHolds) {
            EXPECT_TRUE(out.contains(QString::fromUtf8(c.stdoutHolds))) << out.toStdString();
        } else {
            EXPECT_EQ(out, "");
        }
        // Traces of the toolkit's own failure text. They are looked for in every row, so a row
        // that passes with its expected words still fails if the toolkit added its complaint.
        EXPECT_FALSE(err.contains("Aborted") || err.contains("qt.qpa") ||
                     err.contains("platform plugin"))
            << err.toStdString();
        // This compares addresses, not text: it is true for the rows that were given the very
        // pointer above. A row that spelled the message out again might not match and would lose
        // this stricter check.
        if (c.stderrHolds == noDisplay) {
            EXPECT_EQ(err, QString::fromUtf8(noDisplay)) << "one line, and nothing else";
        }
        // The folder is shared by all rows and must still be empty after each one. The row named
        // in the trace is therefore the one that made a file.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing written beside the settings";
    }
}

// The program itself, with no display: the entry is written for the settings file given,
// and removed again.
TEST(CommandLine, AutostartOnAndOffInAScratchConfigFolder) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const auto run = [&](const QString& settings, const QString& value) {
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        // Sends the autostart entry to the scratch folder. Without it the program would write into
        // the real user's configuration.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        // Both streams in one, because the text serves here just to explain a failed exit code.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TARMAQ_BOT_EXE, {"--settings", settings, "--autostart", value});
        EXPECT_TRUE(program.waitForFinished(20000));
        return std::pair{program.exitCode(), program.readAll().toStdString()};
    };
    // Two settings files, each with an entry of its own.
    const QString first = config.filePath("my settings.ini"),
                  second = config.filePath("second.ini");
    // The path is worked out from the config folder and the settings file together, so each
    // settings file has its own place and one entry does not overwrite another.
    const auto entryOf = [&](const QString& settings) {
        return tarmaq::shell::AutostartEntryPath(config.path().toStdString(),
                                                 settings.toStdString());
    };
    // Both are switched on before either is looked at. Checked one at a time, a second run that
    // replaced the first entry would go unseen.
    for (const QString& settings : {first, second}) {
        const auto [onCode, onSaid] = run(settings, "on");
        EXPECT_EQ(onCode, 0) << onSaid;
    }
    for (const QString& settings : {first, second}) {
        SCOPED_TRACE(settings.toStdString());
        ASSERT_TRUE(std::filesystem::exists(entryOf(settings)));
        QFile file(QString::fromStdString(entryOf(settings).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The first file's name holds a space, so its path must stand in quotes in the entry or it
        // would be read as two arguments.
        EXPECT_TRUE(text.contains("--start --hidden --settings \"" + settings + "\""))
            << text.toStdString();
    }
    const auto [offCode, offSaid] = run(first, "off");
    EXPECT_EQ(offCode, 0) << offSaid;
    EXPECT_FALSE(std::filesystem::exists(entryOf(first)));
    EXPECT_TRUE(std::filesystem::exists(entryOf(second))) << "the other file's entry stays";
}

// The journal as CSV from the program itself, with no display, while a copy of the
// program runs on the same settings file (and holds its lock); without a journal it says
// so and ends with 1.
TEST(CommandLine, JournalCsvWhileTheProgramRunsAndWithoutAJournal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath("settings.ini");
    // Returns exit code, output and error text apart. The CSV must stand alone on standard output,
    // so that it can be piped on, and messages go to the other stream.
    const auto csv = [&](const QString& settingsFile) {
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE, {"--settings", settingsFile, "--journal-csv", "-"});
        EXPECT_TRUE(program.waitForFinished(20000));
        return std::tuple{program.exitCode(), program.readAllStandardOutput().toStdString(),
                          program.readAllStandardError().toStdString()};
    };
    // The folder is still empty here, so this run finds no journal. It has to come before the copy
    // is started, because that copy makes the file.
    const auto [noneCode, noneOut, noneErr] = csv(settings);
    EXPECT_EQ(noneCode, 1);
    EXPECT_TRUE(noneOut.empty());
    EXPECT_NE(noneErr.find("journal.db"), std::string::npos) << noneErr;

    QProcess running;
    auto env = QProcessEnvironment::systemEnvironment();
    // Gives the copy a platform without a display, so that it can start fully and stay running.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    running.setProcessEnvironment(env);
    running.start(TARMAQ_BOT_EXE, {"--settings", settings});
    ASSERT_TRUE(running.waitForStarted());
    const auto journal = dir.filePath("journal.db").toStdString();
    // Looks every 50 ms up to 200 times, about ten seconds. That the process has started is not
    // enough, as it makes the journal some time later.
    for (int i = 0; i < 200 && !std::filesystem::exists(journal); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(std::filesystem::exists(journal)) << "the running program keeps its journal";
    const auto [code, out, err] = csv(settings);
    EXPECT_EQ(code, 0) << err;
    // The header line alone, ended by CR LF: the copy was not told to start its bot, so there are
    // no cycles to list. A new journal column has to be added here.
    EXPECT_EQ(out,
              "started,ended,way,outcome,firms_ready,profit_collected,transits_waiting,accepts,"
              "rewards,awards,keys,sent,failed_loads,relogins,aircraft_accepted\r\n");
    // Asks the copy to end instead of killing it. The code 0 expected below holds if the program
    // deals with the request and leaves in the normal way.
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(20000));
    EXPECT_EQ(running.exitCode(), 0);
}

// The program itself, with no display: a CSV file that cannot be written is named, and why,
// in Russian; the journal stays as it was.
TEST(CommandLine, AJournalCsvThatCannotBeWrittenIsNamedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath("settings.ini");
    {
        // An empty journal, made so that the program gets as far as writing the CSV. Without it
        // the run would end with the message about a missing journal. The block closes the journal
        // before a child opens it.
        tarmaq::journal::Journal made(dir.filePath("journal.db").toStdString(),
                                      tarmaq::journal::Journal::Mode::Write);
    }
    // An ordinary file that a row below uses as if it were a folder, "plain/x.csv". The system has
    // an error of its own for that, different from a missing folder.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString file;
        const char* reason;
    } cases[] = {
        {"/no/such/dir/x.csv", "нет такого файла или папки"},
        {dir.filePath("plain/x.csv"), "в пути стоит файл там, где должна быть папка"},
        {dir.path(), "это папка, а не файл"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE, {"--settings", settings, "--journal-csv", c.file});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 1);
        // The complete error text is compared, with the file name as it was given, so a second
        // message from a library would fail the test.
        EXPECT_EQ(
            QString::fromUtf8(program.readAllStandardError()),
            QString("CSV не сохранен в \"%1\": %2\n").arg(c.file, QString::fromUtf8(c.reason)));
        EXPECT_EQ(program.readAllStandardOutput(), "");
    }
}

// --journal-csv with --accounts DIR: every account's cycles in one CSV, oldest first, the
// account's name first; an account with no journal yet adds none, a folder with no account
// is said.
TEST(CommandLine, JournalCsvOfEveryAccountInAFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    const auto csv = [&] {
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE, {"--journal-csv", "-", "--accounts", dir.path()});
        EXPECT_TRUE(program.waitForFinished(20000));
        return std::tuple{program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                          QString::fromUtf8(program.readAllStandardError())};
    };
    // The folder exists but holds no settings file yet, so this run must come before the accounts
    // are written.
    const auto [noneCode, noneOut, noneErr] = csv();
    EXPECT_EQ(noneCode, 1);
    EXPECT_TRUE(noneOut.isEmpty());
    EXPECT_TRUE(noneErr.contains("нет ни одного файла настроек")) << noneErr.toStdString();

    // pilot's cycles 1 and 3, navigator's 2, by their start; ghost has recorded none.
    const std::int64_t moment = 1'780'000'000;
    // The starts of the two accounts interleave on purpose. Rows printed account by account would
    // give pilot, pilot, navigator and fail.
    for (const auto& [name, starts] :
         {std::pair{"pilot", std::vector<int>{1, 3}}, std::pair{"navigator", std::vector<int>{2}},
          std::pair{"ghost", std::vector<int>{}}}) {
        const auto settings = folder / (std::string(name) + ".ini");
        std::ofstream(settings) << "[Options]\nMainPause=7\n";
        // The settings file is already written at this point and the journal is not, which makes
        // this account one that exists but has nothing to show.
        if (starts.empty())
            continue;
        // The journal's path is derived from the settings file, which is what lets each account in
        // one folder have a journal of its own.
        tarmaq::journal::Journal journal(tarmaq::shell::SettingsFiles(settings).Journal(),
                                         tarmaq::journal::Journal::Mode::Write);
        for (const int start : starts) {
            tarmaq::journal::CycleRow row;
            row.started = moment + start * 60;
            row.way = "portal";
            // The number of keys repeats the cycle's number, so a row in the output can be told
            // apart without reading its time.
            row.keys = start;
            journal.AddCycle(row, moment);
        }
    }
    const auto [code, out, err] = csv();
    EXPECT_EQ(code, 0) << err.toStdString();
    const QStringList lines = out.split("\r\n");
    // Five pieces: the header, three cycles, and the empty text after the last CR LF, which the
    // last check of this test looks at.
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("account,started,ended,way,outcome,"))
        << lines[0].toStdString();
    // The column is found by its name in the header, so the test goes on working when columns are
    // added before it.
    const int keys = int(lines[0].split(',').indexOf("keys"));
    QStringList rows;
    for (const QString& line : lines.mid(1, 3))
        rows << line.section(',', 0, 0) + ":" + line.section(',', keys, keys);
    // Sorted by start across the accounts: pilot at +60 s, navigator at +120 s, pilot at +180 s.
    EXPECT_EQ(rows, (QStringList{"pilot:1", "navigator:2", "pilot:3"}));
    EXPECT_EQ(lines[4], "");
}

namespace {

// The program itself with no display, in a home of its own (its key file for the password
// included), so that nothing of the real user is read or written.
struct SettingsFromTheCommandLine : ::testing::Test {
    // Must be declared before the settings path, which is built from it: members are initialised
    // in the order of their declaration. The folder and all that the children wrote in it go when
    // the test ends.
    QTemporaryDir home;
    // No such file exists when a test begins. The space in the name makes every run also a check
    // that paths with spaces come through whole. One test gives it another value to try paths that
    // cannot work.
    QString settings = home.filePath("my settings.ini");

    struct Run {
        int exitCode;
        QString out, err;
    };
    // No display, and the scratch home's own config and data folders.
    QProcessEnvironment Environment() const {
        // Display variables are taken out and the home, config and data folders point into the
        // scratch home. Protector below relies on the data folder set here, so the two must change
        // together.
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        return env;
    }
    // Runs the program once to its end on the fixture's settings file, with the given bytes as its
    // whole standard input. The checks inside report a failure but do not stop the caller, which
    // still gets whatever was read.
    Run Program(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess program;
        program.setProcessEnvironment(Environment());
        program.start(TARMAQ_BOT_EXE, QStringList{"--settings", settings} + arguments);
        EXPECT_TRUE(program.waitForStarted());
        program.write(input);
        // Closing the channel is what tells the child that its input is over. Without it, a child
        // reading a password with no line end would wait until the time limit.
        program.closeWriteChannel();
        EXPECT_TRUE(program.waitForFinished(20000));
        // Makes a crash fail any test that uses this method, even one that expects a code other
        // than 0.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                QString::fromUtf8(program.readAllStandardError())};
    }
    // The exact bytes, for comparing before and after a run. A missing file gives a text of its
    // own, so a file that appears, even an empty one, shows as a change.
    QByteArray FileBytes() {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    // The protector the program made for this home: the same key file and machine.
    tarmaq::platform::SodiumProtector Protector() {
        // Key path and machine id must both be those the child used, or what it stored protected
        // cannot be opened from the test.
        return {(home.filePath("data") + "/tarmaq-bot/password.key").toStdString(),
                tarmaq::platform::ReadMachineId()};
    }
};

} // namespace

TEST_F(SettingsFromTheCommandLine, GoodValuesAreWrittenABadOneChangesNothing) {
    ASSERT_TRUE(home.isValid());
    // The two spellings, "--set KEY=VALUE" and "--set=KEY=VALUE", are mixed in one line, and the
    // message that follows must list all the keys in the order given.
    const auto set = Program({"--set", "Services=12", "--set", "WorkHours=1", "--set=Login=пилот"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, "Записано в файл настроек \"" + settings +
                           "\": Services=12, WorkHours=1, Login=пилот.\n")
        << "no copy runs to take them";
    EXPECT_EQ(set.err, "");
    auto protector = Protector();
    const auto loaded = tarmaq::shell::LoadSettings(settings.toStdString(), protector);
    EXPECT_EQ(loaded.services, "12");
    EXPECT_TRUE(loaded.workHours);
    EXPECT_EQ(loaded.login, "пилот");
    // A key that was not named keeps its default, so a write of three keys does not disturb the
    // rest.
    EXPECT_EQ(loaded.transits, tarmaq::shell::SettingsValues{}.transits);

    // Taken once, before the loop: no row may change the file, so every row is compared with the
    // same bytes.
    const QByteArray before = FileBytes();
    struct Case {
        QStringList arguments;
        const char* said;
    } cases[] = {
        // All are checked before anything is written: the good first one is not written either.
        {{"--set", "Transits=3", "--set", "Services=100"},
         "Ключ Services не записан. В поле \"Минимум доступных фирм для сбора\" на вкладке "
         "\"Настройки\" должно быть "
         "целое число от 0 до 99, а не '100'. Файл настроек не изменен.\n"},
        {{"--set", "WorkTo=7"},
         "Ключ WorkTo не записан: нужно время ЧЧ:ММ от 00:00 до 23:59, а не '7'. Файл "
         "настроек не изменен.\n"},
        {{"--set", "Pass=secret"}, "--set-password"},
        {{"--set", "Colour=red"}, "Неизвестный ключ настроек: Colour. Можно задать: Type, Login,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto refused = Program(c.arguments);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(refused.err.startsWith(QString::fromUtf8(c.said)) ||
                    refused.err.contains(QString::fromUtf8(c.said)))
            << refused.err.toStdString();
        EXPECT_EQ(FileBytes(), before) << "the file's bytes as they were";
    }
}

// A file that is there but cannot be read as settings is never written over.
TEST_F(SettingsFromTheCommandLine, AFileThatCannotBeReadIsLeftAsItIs) {
    ASSERT_TRUE(home.isValid());
    // Writing to a path that is a folder cannot succeed, so what counts is the message: it must
    // name the path and the reason, and the folder must still be there.
    ASSERT_TRUE(QDir(home.path()).mkdir("my settings.ini")); // a folder where the file should be
    const auto set = Program({"--set", "Services=12"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.err.contains(settings) && set.err.contains("это папка"))
        << set.err.toStdString();
    EXPECT_TRUE(QFileInfo(settings).isDir());

    // A file that is no text: the system's reason reads as a sentence before the next one.
    ASSERT_TRUE(QDir(home.path()).rmdir("my settings.ini"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because of the zero byte, where a plain C string would end after
    // "[Auth]". It is 6 bytes for the section, 1 for the zero, 7 for "Login=x" and 1 for the line
    // end, 15 in all.
    file.write(QByteArray("[Auth]\0Login=x\n", 15));
    file.close();
    const auto notText = Program({"--set", "Services=12"});
    EXPECT_EQ(notText.exitCode, 1);
    EXPECT_TRUE(notText.err.endsWith("это не текст. Файл настроек не изменен.\n"))
        << notText.err.toStdString();
}

// The password from a pipe: stored protected for this user, never in the output; an empty
// line is refused. Another key set beside it goes with it.
TEST_F(SettingsFromTheCommandLine, ThePasswordFromStandardInputIsStoredProtected) {
    ASSERT_TRUE(home.isValid());
    // No bytes at all, then a bare line end in both forms. All three mean that no password came,
    // and none may leave a settings file behind.
    for (const QByteArray& empty : {QByteArray(), QByteArray("\n"), QByteArray("\r\n")}) {
        const auto refused = Program({"--set-password"}, empty);
        EXPECT_EQ(refused.exitCode, 1) << empty.toStdString();
        EXPECT_EQ(
            refused.err,
            "Со стандартного ввода не пришел пароль: ожидается одна непустая строка. Файл настроек "
            "не изменен.\n");
        EXPECT_FALSE(QFileInfo::exists(settings));
    }
    // One password with three line ends has to be stored the same each time: the end is not part
    // of it, and it may be missing. The second and third runs also replace a password that is
    // already stored.
    for (const QByteArray& line :
         {QByteArray("p&ss word\n"), QByteArray("p&ss word\r\n"), QByteArray("p&ss word")}) {
        SCOPED_TRACE(line.toStdString());
        const auto set = Program({"--set-password", "--set", "Type=1"}, line);
        EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
        EXPECT_EQ(set.err, "") << "no prompt where nobody types";
        EXPECT_EQ(set.out, "Записано в файл настроек \"" + settings +
                               "\": Type=1, пароль (сохранен защищенным).\n");
        EXPECT_FALSE(set.out.contains("p&ss") || set.err.contains("p&ss"));
        const QByteArray bytes = FileBytes();
        // Part of the password is enough to look for, so a partly readable copy would be found as
        // well.
        EXPECT_FALSE(bytes.contains("p&ss")) << bytes.toStdString();
        // The line must begin with the marker of a protected value. That the plain text is absent
        // would not show that anything was stored, and this does.
        EXPECT_TRUE(bytes.contains(QByteArray("\nPass=") +
                                   QByteArray(tarmaq::platform::ProtectedMarker.data())))
            << bytes.toStdString();
        auto protector = Protector();
        const auto loaded = tarmaq::shell::LoadSettings(settings.toStdString(), protector);
        EXPECT_EQ(loaded.pass, "p&ss word");
        EXPECT_EQ(loaded.type, 1);
    }
    // A later --set keeps the stored password as it reads.
    EXPECT_EQ(Program({"--set", "Services=4"}).exitCode, 0);
    auto protector = Protector();
    EXPECT_EQ(tarmaq::shell::LoadSettings(settings.toStdString(), protector).pass, "p&ss word");
    // Without the key that opens it, writing the settings would lose the stored password:
    // refused, the file as it was.
    ASSERT_TRUE(QFile::remove(home.filePath("data") + "/tarmaq-bot/password.key"));
    const QByteArray before = FileBytes();
    const auto lost = Program({"--set", "Services=5"});
    EXPECT_EQ(lost.exitCode, 1);
    // The refusal must name the option that sets a new password, which is the way on for a user
    // whose key is lost.
    EXPECT_TRUE(lost.err.contains("--set-password")) << lost.err.toStdString();
    EXPECT_EQ(FileBytes(), before);
}

// A notice's token from a pipe, as the password: stored protected, never in the output
// nor the file in the clear; a key that is no token is refused before anything is read.
TEST_F(SettingsFromTheCommandLine, ATokenFromStandardInputIsStoredProtected) {
    ASSERT_TRUE(home.isValid());
    struct Refused {
        QStringList arguments;
        QByteArray input;
        // The full error text, or empty where the exit code and the missing file are all that is
        // checked, as in the row with two options that exclude each other.
        QString err;
    } refused[] = {
        {{"--set-secret", "TelegramToken"},
         "\n",
         "Со стандартного ввода не пришел токен TelegramToken: ожидается одна непустая строка. "
         "Файл настроек не изменен.\n"},
        {{"--set-secret", "Pass"},
         "p&ss\n",
         "Пароль задается через --set-password. Через --set-secret задаются: TelegramToken, "
         "NtfyToken. Файл настроек не изменен.\n"},
        {{"--set-secret", "Login"},
         "x\n",
         "Ключ Login не задается через --set-secret. Через --set-secret задаются: TelegramToken, "
         "NtfyToken. Файл настроек не изменен.\n"},
        {{"--set-secret", "NtfyToken", "--set-password"}, "x\n", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto set = Program(c.arguments, c.input);
        EXPECT_NE(set.exitCode, 0);
        if (!c.err.isEmpty()) {
            EXPECT_EQ(set.err, c.err);
        }
        // A refusal must not create the file. The rows run before any good value is stored, so a
        // file found here was made by one of them.
        EXPECT_FALSE(QFileInfo::exists(settings));
    }
    const QByteArray token = "123456789:AAE-bot-token_x";
    // The token goes in with CR LF after it and is compared without it further down. The ordinary
    // keys beside it are reported with their values, the token just by its name.
    const auto set = Program(
        {"--set-secret", "TelegramToken", "--set", "Telegram=1", "--set", "TelegramChat=4711"},
        token + "\r\n");
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, "Записано в файл настроек \"" + settings +
                           "\": Telegram=1, TelegramChat=4711, TelegramToken (сохранен "
                           "защищенным).\n");
    EXPECT_FALSE(set.out.contains(token) || set.err.contains(token));
    const QByteArray bytes = FileBytes();
    // Looks for the part after the colon, so a file that held the token without its leading number
    // would be caught too.
    EXPECT_FALSE(bytes.contains("AAE-bot-token")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(QByteArray("\nTelegramToken=") +
                               QByteArray(tarmaq::platform::ProtectedMarker.data())))
        << bytes.toStdString();
    // A second run stores the other token. Both are read back below, which shows that storing one
    // does not lose the other.
    EXPECT_EQ(Program({"--set-secret", "NtfyToken"}, "tk_second\n").exitCode, 0);
    auto protector = Protector();
    const auto loaded = tarmaq::shell::LoadSettings(settings.toStdString(), protector);
    EXPECT_EQ(loaded.telegramToken, token.toStdString());
    EXPECT_EQ(loaded.ntfyToken, "tk_second");
    EXPECT_TRUE(loaded.telegram);
    EXPECT_EQ(loaded.telegramChat, "4711");
}

// --notify-test sends the test notice to each channel that is on and says per channel
// whether it got there; 0 only when every one did.
TEST_F(SettingsFromTheCommandLine, TheNoticeTestSaysOfEachChannel) {
    ASSERT_TRUE(home.isValid());
    tarmaq::test::NoticeSimProcess sim;
    // Comes before the start of the server, and the CA file made here is what the children are
    // told to trust.
    ASSERT_TRUE(sim.MakeCertificates());
    ASSERT_TRUE(sim.Start({"--ntfy-token", "tk_ntfy_secret"}));
    // Sets the variable in the test's own process. Program copies this environment for every
    // child, so each child started while the object lives trusts that CA file. The destructor
    // removes the variable, so later tests do not see it.
    struct Store {
        explicit Store(const std::string& file) { qputenv("SSL_CERT_FILE", file.c_str()); }
        ~Store() { qunsetenv("SSL_CERT_FILE"); }
    };
    const Store store(sim.CaFile());

    // Run while the settings name no channel. That is a failure and not an empty success, so a
    // script cannot take it for a delivered notice.
    const auto none = Program({"--notify-test"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.startsWith("Ни один канал уведомлений не включен"))
        << none.err.toStdString();

    const QString base = QString::fromStdString(sim.BaseUrl());
    ASSERT_EQ(Program({"--set", "Login=пилот", "--set", "NtfyUrl=" + base + "/ntfy/tarmaq", "--set",
                       "WebhookUrl=" + base + "/hook/in"})
                  .exitCode,
              0);
    ASSERT_EQ(Program({"--set-secret", "NtfyToken"}, "tk_ntfy_secret\n").exitCode, 0);
    const auto delivered = Program({"--notify-test"});
    EXPECT_EQ(delivered.exitCode, 0) << delivered.err.toStdString();
    // One line per channel on standard output. The exit code alone would not show which channels
    // were tried.
    EXPECT_EQ(delivered.out, "ntfy: доставлено\nвебхук: доставлено\n");
    const std::string state = sim.State();
    // The server's own record shows that the token was read back from its protected form and sent
    // as a bearer token, which the program's output could not prove.
    EXPECT_NE(state.find("\"authorization\": \"Bearer tk_ntfy_secret\""), std::string::npos)
        << state;
    EXPECT_NE(state.find("Аккаунт: пилот, компьютер: "), std::string::npos) << state;
    EXPECT_NE(state.find("\"channel\": \"webhook\""), std::string::npos) << state;

    // From here the server answers the webhook with 500 and still accepts ntfy, so one run has a
    // success and a failure.
    sim.Control("channel=webhook&status=500");
    const auto oneFails = Program({"--notify-test"});
    EXPECT_EQ(oneFails.exitCode, 1);
    // The channel that worked stays on standard output and the failed one goes to the error
    // stream. The failure of one does not keep the other from being sent or reported.
    EXPECT_EQ(oneFails.out, "ntfy: доставлено\n");
    EXPECT_TRUE(oneFails.err.contains("вебхук: сервер ответил 500: "))
        << oneFails.err.toStdString();
    // Set back to 200, so that the failures that follow come from the certificate and not from
    // this answer.
    sim.Control("channel=webhook&status=200");

    // Replaces the trusted CA with one that did not sign the server's certificate. Children
    // started from now on must refuse the connection.
    const Store otherStore(sim.OtherCaFile());
    const auto untrusted = Program({"--notify-test"});
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_TRUE(untrusted.err.contains("ntfy: ошибка TLS: сертификат сервера не прошел проверку"))
        << untrusted.err.toStdString();
    EXPECT_TRUE(untrusted.err.contains("вебхук: ошибка TLS")) << untrusted.err.toStdString();
    // The token must be missing from both streams in all three outcomes, since error texts are
    // where request details slip out most easily.
    for (const auto& run : {delivered, oneFails, untrusted})
        EXPECT_FALSE(run.out.contains("tk_ntfy_secret") || run.err.contains("tk_ntfy_secret"));
}

// While a copy of the program runs on the settings file (and holds its lock), --set writes
// the file all the same.
TEST_F(SettingsFromTheCommandLine, SetWorksWhileACopyRuns) {
    ASSERT_TRUE(home.isValid());
    QProcess running;
    auto env = QProcessEnvironment::systemEnvironment();
    // The copy gets the same scratch home as the fixture's other children, so it shares their
    // settings and key file, and offscreen stands in for the display they do without.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    running.setProcessEnvironment(env);
    running.start(TARMAQ_BOT_EXE, {"--settings", settings});
    ASSERT_TRUE(running.waitForStarted());
    // Named after "my settings.ini", as every file beside it.
    const auto journal = home.filePath("my settings.journal.db").toStdString();
    // Waits up to ten seconds, 200 times 50 ms, for the sign that the copy is up. Without the
    // wait, --set could finish before the copy is running and the test would show nothing.
    for (int i = 0; i < 200 && !std::filesystem::exists(journal); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(std::filesystem::exists(journal)) << "the copy is up";
    const auto set = Program({"--set", "MainPause=9"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    auto protector = Protector();
    // Read from the file itself, and before the copy is asked to end, so the value cannot come
    // from something the copy writes on its way out.
    EXPECT_EQ(tarmaq::shell::LoadSettings(settings.toStdString(), protector).mainPause, "9");
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(20000));
    EXPECT_EQ(running.exitCode(), 0);
}

// Two --set at once, each a key of its own, many times over: neither loses the other's key.
TEST_F(SettingsFromTheCommandLine, TwoSetsAtOnceLoseNoKey) {
    ASSERT_TRUE(home.isValid());
    // Makes the file first, so that both writers of the first round begin from one that exists.
    ASSERT_EQ(Program({"--set", "Login=start"}).exitCode, 0);
    const auto env = Environment();
    auto protector = Protector();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Round 0 writes "pilot0" and 1, round 39 "pilot39" and 40. Both values are new in every
        // round, so a lost write shows as the value of the round before.
        const QString login = QString("pilot%1").arg(round),
                      pause = QString::number(round % 90 + 1);
        QProcess first, second;
        for (QProcess* program : {&first, &second})
            program->setProcessEnvironment(env);
        // Both are started without waiting in between, so that their reads and writes of the file
        // can overlap. A writer that used old contents would put back the other's previous value.
        first.start(TARMAQ_BOT_EXE, {"--settings", settings, "--set", "Login=" + login});
        second.start(TARMAQ_BOT_EXE, {"--settings", settings, "--set", "MainPause=" + pause});
        for (QProcess* program : {&first, &second}) {
            ASSERT_TRUE(program->waitForFinished(20000));
            ASSERT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
        }
        // Read after both have ended, and both keys must be there whichever wrote last.
        const auto loaded = tarmaq::shell::LoadSettings(settings.toStdString(), protector);
        ASSERT_EQ(QString::fromStdString(loaded.login), login);
        ASSERT_EQ(QString::fromStdString(loaded.mainPause), pause);
    }
}

// What --set-password takes from standard input: one line of at most 1024 bytes of UTF-8
// without control characters, its end "\n" or "\r\n". Anything else is refused, with what
// is wrong, and the file stays as it was.
TEST_F(SettingsFromTheCommandLine, ThePasswordIsOneLineOfUtf8) {
    ASSERT_TRUE(home.isValid());
    // Gives the file a stored password, so that a refusal can be seen to leave it as it was.
    ASSERT_EQ(Program({"--set-password"}, "before\n").exitCode, 0);
    struct Case {
        const char* name;
        // The limit counts the password without its line end: 1024 letters and a newline are
        // stored, 1025 are refused. Rows with a zero byte need an explicit length, 4 for "a",
        // zero, "b" and the newline.
        QByteArray input;
        const char* said;     // a part of the refusal; nullptr: stored
        std::string password; // as stored
    } cases[] = {
        {"Cyrillic", "пароль Ёж\n", nullptr, "пароль Ёж"},
        {"CRLF end", "p&ss word\r\n", nullptr, "p&ss word"},
        {"no end", "p&ss", nullptr, "p&ss"},
        {"1024 bytes", QByteArray(1024, 'x') + "\n", nullptr, std::string(1024, 'x')},
        {"1025 bytes", QByteArray(1025, 'x') + "\n", "длиннее 1024 байт (в нем 1025)", ""},
        {"900 000 bytes", QByteArray(900000, 'x'), "длиннее 1024 байт", ""},
        {"NUL", QByteArray("a\0b\n", 4), "нулевой байт", ""},
        {"not UTF-8", "caf\xE9\n", "не в кодировке UTF-8", ""},
        {"control character",
         "a\x01"
         "b\n",
         "управляющий символ U+0001", ""},
        {"tab", "a\tb\n", "управляющий символ U+0009", ""},
        {"two lines", "first\nsecond\n", "перевод строки", ""},
        {"an empty second line", "first\n\n", "перевод строки", ""},
        {"a lone CR inside", "a\rb\n", "перевод строки", ""},
        {"empty", "\n", "ожидается одна непустая строка", ""},
    };
    auto protector = Protector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for every row, because the rows that are stored change the file.
        const QByteArray before = FileBytes();
        const auto run = Program({"--set-password"}, c.input);
        if (!c.said) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(tarmaq::shell::LoadSettings(settings.toStdString(), protector).pass,
                      c.password);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(" Файл настроек не изменен.\n")) << run.err.toStdString();
        EXPECT_EQ(FileBytes(), before);
    }
}

#ifndef _WIN32
namespace {

// The code is -1 when no pipe could be made or when the program did not exit by itself. A real
// exit code is never negative, so the two cannot be mixed up.
struct RawRun {
    int exitCode;
    std::string err;
};

// The program with these argument bytes as they are (QProcess would take them for text)
// and these variables added to the environment.
RawRun RunWithBytes(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& variables) {
    std::vector<std::string> env;
    for (char** each = environ; *each; ++each)
        env.emplace_back(*each);
    env.insert(env.end(), variables.begin(), variables.end());
    int pipeFds[2];
    // Without a pipe there is no way to read the child's messages, so the run is given up before
    // anything is started.
    if (::pipe(pipeFds) != 0)
        return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // The casts are there because execve takes pointers to non-const characters. The pointers
        // lead into the strings of the arguments and of the copied environment, which must stay
        // unchanged until the call.
        std::vector<char*> argv{const_cast<char*>(TARMAQ_BOT_EXE)}, envp;
        for (const auto& each : arguments)
            argv.push_back(const_cast<char*>(each.c_str()));
        // Both lists must end in a null pointer, which is how execve knows where they stop.
        argv.push_back(nullptr);
        for (const auto& each : env)
            envp.push_back(const_cast<char*>(each.c_str()));
        envp.push_back(nullptr);
        ::execve(TARMAQ_BOT_EXE, argv.data(), envp.data());
        // Reached when the program could not be started. _exit leaves at once, without running the
        // test process's exit handlers or writing out its buffered output a second time from the
        // copy.
        _exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's writing end is closed just above. While it stayed open, the read below would
    // never see the end of the data and would wait for ever.
    std::string err;
    char buffer[4096];
    // Reads to the end before waiting for the child. In the other order, a child with more to say
    // than the pipe holds would block in its write while the parent waited for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

} // namespace

// A --set value whose bytes are no UTF-8 is refused whatever the locale says, and the file
// stays as it was; a Cyrillic value in UTF-8 is stored as given under every locale.
TEST_F(SettingsFromTheCommandLine, SetValuesMustBeUtf8WhateverTheLocale) {
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(Program({"--set", "Login=start"}).exitCode, 0);
    const std::string file = settings.toStdString();
    const std::vector<std::string> isolated = {
        "HOME=" + home.path().toStdString(),
        "XDG_CONFIG_HOME=" + home.filePath("config").toStdString(),
        "XDG_DATA_HOME=" + home.filePath("data").toStdString(), "DISPLAY=", "WAYLAND_DISPLAY="};
    auto protector = Protector();
    // Under KOI8-R single bytes such as these do stand for letters, and under plain C no byte
    // above 127 has a meaning, so a check that went by the locale would give different answers.
    for (const char* locale : {"C", "C.UTF-8", "ru_RU.UTF-8", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        auto variables = isolated;
        variables.push_back(std::string("LANG=") + locale);
        variables.push_back(std::string("LC_ALL=") + locale);
        // Three ways to be no UTF-8: a lead byte with nothing after it at the end of a word, two
        // bytes that UTF-8 never uses, and the first half of a Cyrillic letter. The last row puts
        // a good MainPause in front, which must not be written either.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--settings", file, "--set", "Login=caf\xE9"},
              std::vector<std::string>{"--settings", file, "--set=Login=\xFF\xFE"},
              std::vector<std::string>{"--settings", file, "--set", "MainPause=5", "--set",
                                       "Login=\xD0"}}) {
            const QByteArray before = FileBytes();
            const auto run = RunWithBytes(arguments, variables);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("не в кодировке UTF-8"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("Файл настроек не изменен."), std::string::npos) << run.err;
            EXPECT_EQ(FileBytes(), before);
        }
        const auto good = RunWithBytes({"--settings", file, "--set", "Login=пилот"}, variables);
        EXPECT_EQ(good.exitCode, 0) << good.err;
        EXPECT_EQ(tarmaq::shell::LoadSettings(file, protector).login, "пилот");
        // Puts the login back, so that the next locale cannot pass on the value this one stored.
        ASSERT_EQ(Program({"--set", "Login=start"}).exitCode, 0);
    }
}
#endif

// A --settings whose folder is not there, or that names a folder, is refused with the
// reason by every way of starting, before any file is made anywhere.
TEST_F(SettingsFromTheCommandLine, ASettingsPathThatCanBeNoFileIsRefusedFirst) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkdir("folder"));
    struct Path {
        QString path;
        const char* said;
    } paths[] = {
        {home.filePath("missing/settings.ini"), "нет"},
        {home.filePath("folder"), "это папка"},
    };
    // Eight ways of starting, each tried with both paths, sixteen runs in all. A new way of
    // starting belongs in this list.
    const QStringList modes[] = {
        {},          {"--headless"},           {"--headless", "--start"},
        {"--start"}, {"--set", "MainPause=5"}, {"--status"},
        {"--stop"},  {"--journal-csv", "-"},
    };
    // Names in the home folder and in "folder", hidden ones included, one level deep. A config or
    // data folder made by the program would show in the first.
    const auto listing = [&] {
        QStringList names;
        for (const QString& folder : {home.path(), home.filePath("folder")})
            names += QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        return names;
    };
    const QStringList before = listing();
    for (const auto& p : paths) {
        // Program passes this member as --settings, so changing it sends all the runs that follow
        // to the bad path.
        settings = p.path;
        for (const auto& mode : modes) {
            SCOPED_TRACE((p.path + " " + mode.join(' ')).toStdString());
            const auto run = Program(mode);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(p.path) && run.err.contains(QString::fromUtf8(p.said)))
                << run.err.toStdString();
            // The line that reports loaded settings must not come before the refusal, or the path
            // would have been accepted first and refused later.
            EXPECT_FALSE(run.err.contains("Настройки успешно загружены")) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
    }
    // Compared once with the list taken before the first run, so a file left by any of the sixteen
    // fails here.
    EXPECT_EQ(listing(), before) << "no file made";
}

// A value that would make the file larger than the program reads is refused, and the file
// stays as it was: it still reads.
TEST_F(SettingsFromTheCommandLine, AValueThatWouldMakeTheFileTooLargeIsRefused) {
    ASSERT_TRUE(home.isValid());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1020 * 1024 letters with the other text make 1,044,502 bytes, about four thousand under the
    // limit of 1024 * 1024 = 1,048,576. The file can be read as it is, and a login of 8192 letters
    // takes it over.
    const QByteArray notes = "; " + QByteArray(1020 * 1024, 'n') + "\n[Auth]\nLogin=pilot\n";
    file.write(notes);
    file.close();
    const auto refused = Program({"--set", "Login=" + QString(8 * 1024, 'x')});
    EXPECT_EQ(refused.exitCode, 1);
    // The message must name the file and the limit in bytes, 1048576, so the user sees which file
    // is meant and how large it may be.
    EXPECT_TRUE(refused.err.contains(settings) &&
                refused.err.contains(QString::number(1024 * 1024)))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.endsWith(" Файл настроек не изменен.\n")) << refused.err.toStdString();
    EXPECT_EQ(FileBytes(), notes);
    // One letter more than the old login still fits. This shows that the refusal came from the
    // size of the result and not from the long comment in the file.
    const auto fits = Program({"--set", "Login=pilot2"});
    EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
}

// With nothing running, --status says so and exits with 1; with --json it says it as an
// object on standard output, for the script that reads one whatever the answer.
TEST_F(SettingsFromTheCommandLine, StatusWithNothingRunningIsAnObjectForAScript) {
    ASSERT_TRUE(home.isValid());
    // Without --json the answer is a message for a person, so it goes to the error stream and
    // standard output stays empty.
    const auto plain = Program({"--status"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.err.contains("не запущен")) << plain.err.toStdString();
    EXPECT_EQ(plain.out, "");

    const auto json = Program({"--status", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    QJsonParseError error;
    // Standard output is parsed alone, so any other text printed there would make this fail. The
    // exit code is still 1: the object does not turn "not running" into a success.
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_TRUE(document.isObject()) << json.out.toStdString() << json.err.toStdString();
    const QJsonObject status = document.object();
    // The default given to toBool is the opposite of what is expected, so a missing field fails
    // instead of passing as false. The -1 for the number of cycles below does the same.
    EXPECT_FALSE(status["running"].toBool(true));
    EXPECT_FALSE(status["program_running"].toBool(true));
    EXPECT_EQ(status["no_next_cycle"].toString(), "not_running");
    EXPECT_TRUE(status["today"].isObject()) << "today's totals, from a journal or none";
    EXPECT_EQ(status["today"].toObject()["cycles"].toInt(-1), 0);
}
