#pragma once

// The whole program for end-to-end runs: the real window, the real browser and the
// simulator as its own process, with the bot's time and the game's compressed alike
// (Compressed.h).

#include "Compressed.h"
#include "CycleTableModel.h"
#include "FormFixture.h"
#include "JournalWindow.h"
#include "PrivateFiles.h"
#include "Settings.h"
#include "SimProcess.h"

#include <QProcess>

#include <functional>
#include <map>

#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarmaq::test {

using app::MessageBoxes;

inline const char* const Password = "p&ss word";

struct EndToEnd : FormFixture {
    SimProcess sim;

    // The log as the user would read it after the night; shown when a test fails.
    std::string Log() { return ReadFile(dir / "bot.log"); }
    void TearDown() override {
        if (HasFailure())
            std::printf("bot.log of the run:\n%s\n", Log().c_str());
    }

    EndToEnd() { timeScale = E2eTimeScale; }

    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--player", QString("pilot:") + Password, "--time-scale",
                               QString::number(E2eTimeScale)}));
        sites = {sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(), "Tarmaq Airport", "Playport"};
        // A full cycle: 6 firms with profit, 7 aircraft waiting, awards: key, bonus, key.
        sim.Control("ready=6&waiting=7&awards=101");
    }

    // Starts the bot on a way in; the main period is the pause plus one minute (compressed
    // as it runs, the timer still holds it whole).
    void StartBot(int item, int pauseMinutes = 1, const char* password = Password) {
        Open();
        form->show();
        form->AuthButtons().button(item)->setChecked(true);
        Ui().LoginEdit->setText("pilot");
        Ui().PassEdit->setText(password);
        Ui().TimerEdit->setText(QString::number(pauseMinutes));
        Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
        Ui().StartButton->click();
        ASSERT_EQ(form->Session().MainTimer().Interval(), std::uint32_t(pauseMinutes + 1) * 60000u);
        ASSERT_TRUE(form->Session().MainTimer().Ticking());
    }

    // Waits, with the program running, until the simulator's figure reaches a value.
    bool WaitForFigure(const char* name, long value, int timeoutMs) {
        return QTest::qWaitFor([&] { return JsonNumber(sim.State(), name) >= value; }, timeoutMs);
    }

    void ExpectFirstCycle() {
        ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(100000))) << sim.State();
        const auto state = sim.State();
        EXPECT_EQ(JsonNumber(state, "profit_collected"), 6);
        EXPECT_EQ(JsonNumber(state, "transits_accepted"), 7);
        EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
        QTest::qWait(1500); // the send link's page: nothing more happens
        EXPECT_EQ(form->StatusPanel(0).text(), "Отправляем самолеты...");
        EXPECT_EQ(form->StatusPanel(1).text(), "Найдено ключей: 2");
        // The account, the keys, and when the next cycle comes.
        EXPECT_TRUE(form->Tray().Icon()->toolTip().startsWith(
            "Tarmaq Bot\npilot\nНайдено ключей: 2\nСледующий цикл в "))
            << form->Tray().Icon()->toolTip().toStdString();
        EXPECT_FALSE(form->Session().TransitTimer().Enabled());
        // Accepting took three pages (5 + 2, then none left): the requests show it.
        std::size_t accepts = 0;
        for (std::size_t at = 0;
             (at = state.find("/dispatcher?action=allow", at)) != std::string::npos; ++at)
            ++accepts;
        EXPECT_EQ(accepts, 2u);
    }

    void ExpectSecondCycleFromTheMainTimer() {
        sim.Control("ready=5&waiting=0");
        ASSERT_TRUE(WaitForFigure("profit_collected", 11, Within(130000))) << sim.State();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form->StatusPanel(0).text() == "5 транзита(ов) еще не доступны..."; },
            Within(15000)))
            << form->StatusPanel(0).text().toStdString();
        EXPECT_EQ(JsonNumber(sim.State(), "transits_sent"), 7);
    }

    // Waits until what the bot has said so far is in the journal's file: the journal writes
    // on a thread of its own.
    void WaitForTheJournal() {
        if (auto* recorder = form->Session().Journal())
            recorder->Flush();
    }

    // The journal as the program writes it out (--journal-csv, its own process, with the
    // window's program still running) adds up to what the game itself counted.
    void ExpectTheJournalAgreesWithTheGame(int cycles) {
        WaitForTheJournal();
        QProcess csv;
        csv.start(TARMAQ_BOT_EXE,
                  {"--settings", QString::fromStdString(settings.string()), "--journal-csv", "-"});
        ASSERT_TRUE(csv.waitForFinished(20000));
        ASSERT_EQ(csv.exitCode(), 0) << csv.readAllStandardError().toStdString();
        const auto lines =
            QString::fromUtf8(csv.readAllStandardOutput()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), cycles + 1) << lines.join('\n').toStdString();
        const QStringList header = lines[0].split(',');
        std::map<QString, long> sums;
        for (const auto& line : lines.mid(1)) {
            const QStringList fields = line.split(',');
            ASSERT_EQ(fields.size(), header.size()) << line.toStdString();
            for (int i = 4; i < fields.size(); ++i)
                sums[header[i]] += fields[i].toLong();
        }
        const auto state = sim.State();
        EXPECT_EQ(sums["profit_collected"], JsonNumber(state, "profit")) << state;
        EXPECT_EQ(sums["accepts"], JsonNumber(state, "allow"));
        // Aircraft, not the links followed: 7 taken in by two accepts.
        EXPECT_EQ(sums["aircraft_accepted"], JsonNumber(state, "transits_accepted")) << state;
        EXPECT_EQ(sums["rewards"], JsonNumber(state, "reward"));
        EXPECT_EQ(sums["awards"], JsonNumber(state, "award"));
        EXPECT_EQ(sums["sent"], JsonNumber(state, "start"));
        EXPECT_EQ(sums["keys"], JsonNumber(state, "keys_found"));
        EXPECT_TRUE(lines[1].contains(",portal,done,6,1,7,2,1,3,2,1,0,0"))
            << lines[1].toStdString();
    }

    // The Журнал window's table and its CSV for Excel say the same figures as the game
    // counted: aircraft accepted and sent, rewards, awards, keys.
    void ExpectTheWindowAgreesWithTheGame() {
        form->OpenJournal();
        app::JournalWindow* window = form->JournalView();
        ASSERT_TRUE(window);
        const std::map<std::string, std::string> figures{{"aircraft_accepted", "transits_accepted"},
                                                         {"rewards", "reward"},
                                                         {"awards", "award"},
                                                         {"keys", "keys_found"},
                                                         {"sent", "start"}};
        const auto state = sim.State();
        auto& model = window->Cycles();
        const auto excelFile = dir / "cycles-excel.csv";
        ASSERT_EQ(window->SaveCsvTo(excelFile, app::JournalWindow::CsvKind::Excel), QString());
        const auto excel = QString::fromUtf8(ReadFile(excelFile))
                               .remove(QChar(0xFEFF))
                               .split("\r\n", Qt::SkipEmptyParts);
        ASSERT_GT(excel.size(), 1);
        const QStringList header = excel[0].split(';');
        for (const auto& [figure, simKey] : figures) {
            SCOPED_TRACE(figure);
            const int column = app::CycleTableModel::ColumnOf(figure);
            long inTable = 0;
            if (column >= 0)
                for (int row = 0; row < model.rowCount(); ++row)
                    inTable +=
                        model.data(model.index(row, column), Qt::DisplayRole).toString().toLong();
            long inExcel = 0;
            const int excelColumn = int(header.indexOf(app::JournalWindow::FigureTitle(figure)));
            ASSERT_GE(excelColumn, 0) << header.join(';').toStdString();
            for (const auto& line : excel.mid(1))
                inExcel += line.split(';').value(excelColumn).toLong();
            const long expected = JsonNumber(state, simKey);
            if (column >= 0) {
                EXPECT_EQ(inTable, expected) << "in the window's table";
            }
            EXPECT_EQ(inExcel, expected) << "in the CSV for Excel";
        }
    }

    void ExpectNoErrorAndNoSecretInTheLog() {
        for (const auto& box : boxes.Shown())
            EXPECT_NE(box.icon, MessageBoxes::Icon::Stop) << box.text.toStdString();
        const auto text = ReadFile(dir / "bot.log");
        EXPECT_NE(text.find("status Проверяем наличие прибыли сервиса..."), std::string::npos);
        EXPECT_NE(text.find("status Собираем прибыль..."), std::string::npos);
        EXPECT_NE(text.find("status Отправляем самолеты..."), std::string::npos);
        EXPECT_NE(text.find("key Найдено ключей: 2"), std::string::npos);
        // Where each cycle began, as the bot told the log.
        EXPECT_NE(text.find("note Цикл начат по кнопке \"Старт\""), std::string::npos);
        EXPECT_NE(text.find("note Цикл начат по таймеру"), std::string::npos);
        EXPECT_EQ(text.find("p&ss"), std::string::npos);
        EXPECT_EQ(text.find("p%26ss"), std::string::npos);
        EXPECT_EQ(ReadFile(settings).find("p&ss"), std::string::npos);
        ExpectNoFileHoldsThePassword();
    }

    // The password in clear, as typed or as it travels in an address, is in no file of
    // the run: the settings and log directory, the per-user configuration, data and cache
    // directories (where a browser profile on disk would keep its storage), the runtime
    // folders.
    void ExpectNoFileHoldsThePassword() {
        std::vector<std::filesystem::path> roots{dir.Path()};
        if (const char* home = std::getenv("HOME"))
            for (const char* sub : {".local/share", ".config", ".cache"})
                roots.push_back(std::filesystem::path(home) / sub);
        for (const auto& location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation,
                                     QStandardPaths::RuntimeLocation})
            roots.push_back(QStandardPaths::writableLocation(location).toStdString());
        roots.push_back(platform::UserRuntimeFolder()); // the sockets and spare locks
        int scanned = 0;
        for (const auto& root : roots) {
            std::error_code ec;
            if (!std::filesystem::is_directory(root, ec))
                continue;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     root, std::filesystem::directory_options::skip_permission_denied, ec);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (ec || !it->is_regular_file(ec) || it->is_symlink(ec) ||
                    it->file_size(ec) > 32u << 20)
                    continue;
                const auto text = ReadFile(it->path());
                ++scanned;
                EXPECT_EQ(text.find(Password), std::string::npos) << it->path();
                EXPECT_EQ(text.find("p%26ss%20word"), std::string::npos) << it->path();
            }
        }
        EXPECT_GT(scanned, 0);
    }
};

// How often a text occurs in the simulator's state (its request log, mostly).
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// The program itself: its own process, built as it is installed but playing against the
// simulator of its test (on the port that one got) with its time compressed as much, with
// settings saved beforehand.
struct InstalledProgram {
    SimProcess game;
    // How many times faster the program's time and the game's run: a case whose bot only
    // waits (no cycle runs in it) may compress its time more than the others.
    int timeScale = E2eTimeScale;

    bool StartGame() {
        return game.Start(
            {"--player", QString("pilot:") + Password, "--time-scale", QString::number(timeScale)});
    }
    // The portal way, thresholds 1, the given pause.
    static void SaveSettings(const std::filesystem::path& file, const char* pause = "1") {
        shell::SettingsValues values;
        values.type = 1;
        values.login = "pilot";
        values.pass = Password;
        values.services = values.transits = "1";
        values.mainPause = pause;
        shell::SaveSettings(file, values, *platform::CurrentUserProtector());
    }
    // edit: what the start's environment lacks or has besides the test's own.
    std::unique_ptr<QProcess>
    Start(const std::filesystem::path& settings, QStringList options, bool display = true,
          const std::function<void(QProcessEnvironment&)>& edit = {}) const {
        auto program = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        if (!display) {
            env.remove("DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        }
        if (edit)
            edit(env);
        if (game.Port() > 0)
            env.insert("TARMAQ_SIMULATOR_PORT", QString::number(game.Port()));
        env.insert("TARMAQ_TIME_SCALE", QString::number(timeScale));
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(TARMAQ_BOT_EXE,
                       QStringList{"--settings", QString::fromStdString(settings.string())} +
                           options);
        return program;
    }
    // A start that only passes something on: its exit code and what it said. --stop and
    // --show need no display (a scheduler has none).
    std::pair<int, std::string> Ask(const std::filesystem::path& settings,
                                    const QString& option) const {
        auto asking = Start(settings, {option}, option == "--start");
        if (!asking->waitForFinished(20000))
            return {-1, "did not end"};
        return {asking->exitCode(), asking->readAll().toStdString()};
    }
    std::size_t Requests() { return Occurrences(game.State(), "\"path\""); }
};

} // namespace tarmaq::test
