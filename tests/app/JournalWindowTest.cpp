// The "Журнал" window over a journal of known cycles, and the window's ways to it.
#include "FormFixture.h"

#include "CycleTableModel.h"
#include "Fonts.h"
#include "IniFile.h"
#include "Journal.h"
#include "JournalRecorder.h"
#include "JournalWindow.h"
#include "LocalTime.h"
#include "SessionNotices.h"
#include "SettingsFiles.h"

#include <QAbstractAxis>
#include <QAbstractProxyModel>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <cmath>

using namespace tarmaq;
using namespace tarmaq::test;
using journal::CycleRow;
using journal::Outcome;

namespace {

CycleRow Cycle(std::int64_t started, Outcome outcome, bool sent, bool profit, int keys) {
    CycleRow row;
    row.started = started;
    row.ended = started + 60;
    row.way = "portal";
    row.outcome = outcome;
    row.firmsReady = 3;
    row.profitCollected = profit;
    row.transitsWaiting = 4;
    row.accepts = sent ? 2 : 0;
    row.aircraftAccepted = sent ? 7 : 0;
    row.rewards = sent ? 1 : 0;
    row.sent = sent;
    row.keys = keys;
    row.awards = keys;
    return row;
}

// Titles of the chart's axes, in the order they were added.
QStringList AxisTitles(QChart* chart) {
    QStringList titles;
    for (auto* axis : chart->axes())
        titles << axis->titleText();
    return titles;
}

// The program's style sheet and font while it lives, as main sets them up.
class AsTheProgramLooks {
public:
    AsTheProgramLooks() : before_(qApp->styleSheet()) {
        EXPECT_TRUE(app::ProvideTahoma()) << "fonts-wine is installed with the program";
        QFile style(":/styles/Amakrits.qss");
        EXPECT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    ~AsTheProgramLooks() { qApp->setStyleSheet(before_); }
    AsTheProgramLooks(const AsTheProgramLooks&) = delete;
    AsTheProgramLooks& operator=(const AsTheProgramLooks&) = delete;

private:
    QString before_;
};

struct JournalWindowTest : FormFixture {
    std::filesystem::path file = dir / "journal.db";
    std::int64_t now = QDateTime::currentSecsSinceEpoch();
    std::int64_t today = platform::LocalDayStart(now);

    // Cycles today, yesterday, 5, 20 and 40 days ago; what each total must be follows.
    void Fill() {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        const CycleRow rows[] = {
            Cycle(platform::LocalDayStart(now, 40) + 100, Outcome::Done, true, true, 9),
            Cycle(platform::LocalDayStart(now, 20) + 100, Outcome::Done, true, false, 0),
            Cycle(platform::LocalDayStart(now, 5) + 100, Outcome::Stalled, false, true, 0),
            Cycle(platform::LocalDayStart(now, 1) + 100, Outcome::Idle, false, false, 0),
            Cycle(today + 1, Outcome::Done, true, true, 1),
            Cycle(today + 2, Outcome::Done, true, true, 0),
            Cycle(today + 3, Outcome::Stopped, false, true, 0),
        };
        for (CycleRow row : rows)
            journal.AddCycle(row, now);
        journal.AddEvent(std::nullopt, {today + 2, journal::EventKind::Relogin,
                                        "Сессия завершена, авторизуемся заново"});
    }
};

} // namespace

TEST_F(JournalWindowTest, TotalsChartCyclesAndEventsOfTheJournal) {
    Fill();
    app::JournalWindow window(file, [] { return QStringLiteral("Следующий цикл в 14:32"); });
    window.show();

    EXPECT_TRUE(window.HeaderText().startsWith("Следующий цикл в 14:32"))
        << window.HeaderText().toStdString();
    // Each figure's totals for today, yesterday, 7 days and 30 days.
    const struct {
        const char* row;
        const char* totals[4];
    } expected[] = {
        {"Циклы", {"3", "1", "5", "6"}},
        {"Сборы прибыли", {"3", "0", "4", "4"}},
        {"Принято самолетов", {"14", "0", "14", "21"}},
        {"Приемов (переходов)", {"4", "0", "4", "6"}},
        {"Награды", {"2", "0", "2", "3"}},
        {"Находки", {"1", "0", "1", "1"}},
        {"Ключи", {"1", "0", "1", "1"}},
        {"Отправлено цепочек", {"2", "0", "2", "3"}},
        {"Сбои загрузки", {"0", "0", "0", "0"}},
        {"Повторные входы", {"0", "0", "0", "0"}},
    };
    ASSERT_EQ(app::JournalWindow::TotalRows().size(), qsizetype(std::size(expected)));
    for (const auto& e : expected) {
        const int r = int(app::JournalWindow::TotalRows().indexOf(QString::fromUtf8(e.row)));
        ASSERT_GE(r, 0) << e.row;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(window.TotalText(r, c), e.totals[c])
                << e.row << ", " << app::JournalWindow::TotalColumns()[c].toStdString();
    }

    // Fourteen days, today last, both axes named; chains sent and collections per day.
    QChart* chart = window.Chart();
    ASSERT_TRUE(chart);
    EXPECT_EQ(AxisTitles(chart), (QStringList{"День", "Цепочки и сборы", "Ключи"}));
    auto* days = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).front());
    ASSERT_TRUE(days);
    EXPECT_EQ(days->count(), 14);
    EXPECT_EQ(days->at(13), QDateTime::fromSecsSinceEpoch(today).toString("dd.MM"));
    auto* bars = qobject_cast<QBarSeries*>(chart->series().front());
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->barSets()[0]->label(), "Отправлено цепочек");
    EXPECT_EQ(bars->barSets()[0]->at(13), 2);
    EXPECT_EQ(bars->barSets()[1]->at(13), 3);
    EXPECT_EQ(bars->barSets()[1]->at(8), 1) << "five days ago";

    // Today's 24 hours, labelled as a clock's every second hour between the hours' bars.
    window.SetChartSpan(app::JournalWindow::ChartSpan::TodayByHour);
    auto* hours = qobject_cast<QCategoryAxis*>(window.Chart()->axes(Qt::Horizontal).front());
    ASSERT_TRUE(hours);
    EXPECT_EQ(hours->titleText(), "Час");
    EXPECT_EQ(hours->min(), -0.5);
    EXPECT_EQ(hours->max(), 23.5);
    EXPECT_EQ(hours->categoriesLabels().mid(0, 3), (QStringList{"0", "2", "4"}));
    EXPECT_EQ(hours->endValue("2"), 1.5) << "between the bars of 1 and 2 o'clock";
    const QBarSet* hourly =
        qobject_cast<QBarSeries*>(window.Chart()->series().front())->barSets()[0];
    EXPECT_EQ(hourly->count(), 24);
    EXPECT_EQ(hourly->at(0), 2) << "today's cycles began in its first hour";

    // Newest first, coloured by outcome.
    auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), 7);
    EXPECT_EQ(cycles.data(cycles.index(0, app::CycleTableModel::Outcome), Qt::DisplayRole),
              "остановлен");
    EXPECT_EQ(cycles.data(cycles.index(0, 0), Qt::BackgroundRole).value<QColor>(),
              app::CycleTableModel::OutcomeColour(Outcome::Stopped));
    EXPECT_EQ(cycles.data(cycles.index(6, app::CycleTableModel::ColumnOf("keys")), Qt::DisplayRole),
              9);
    ASSERT_EQ(window.Events().rowCount(), 1);
    EXPECT_EQ(window.Events().item(0, 1)->text(), "Повторный вход");

    const auto csv = dir / "out" / "cycles.csv";
    std::filesystem::create_directory(dir / "out");
    EXPECT_EQ(window.SaveCsvTo(csv), "");
    const auto text = ReadFile(csv);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << "the header and seven cycles";
    EXPECT_FALSE(window.SaveCsvTo(dir / "no such folder" / "c.csv").isEmpty())
        << "said, not dropped";
}

// The rows in sight are not the rows that size the columns: older ones have longer texts.
// Each outcome reads back from the file as itself, in its own words and its own colour.
TEST_F(JournalWindowTest, EachOutcomeIsShownInItsOwnWordsAndColour) {
    const struct {
        Outcome outcome;
        const char* name; // in the file and the CSV
        const char* text;
    } outcomes[] = {
        {Outcome::UnderWay, "", "идет"},
        {Outcome::Done, "done", "выполнен"},
        {Outcome::Idle, "idle", "нечего делать"},
        {Outcome::Stalled, "stalled", "не завершен"},
        {Outcome::Stopped, "stopped", "остановлен"},
        {Outcome::WaitingLogin, "waiting_login", "ждет входа"},
        {Outcome::LoginRefused, "login_refused", "вход отклонен"},
    };
    const int count = int(std::size(outcomes));
    {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        for (int i = 0; i < count; ++i) {
            CycleRow row = Cycle(now - 600 + i * 60, outcomes[i].outcome, false, false, 0);
            if (outcomes[i].outcome == Outcome::UnderWay)
                row.ended.reset();
            journal.AddCycle(row, now);
        }
    }
    app::JournalWindow window(file, {});
    const auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), count);
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i) {
        const auto& o = outcomes[i];
        SCOPED_TRACE(o.text);
        EXPECT_EQ(journal::OutcomeName(o.outcome), o.name);
        EXPECT_EQ(journal::OutcomeFromName(o.name), o.outcome);
        const int row = count - 1 - i; // newest first
        EXPECT_EQ(cycles.data(cycles.index(row, app::CycleTableModel::Outcome), Qt::DisplayRole),
                  QString::fromUtf8(o.text));
        const QColor colour = cycles.data(cycles.index(row, 0), Qt::BackgroundRole).value<QColor>();
        EXPECT_TRUE(colour.isValid());
        EXPECT_FALSE(colours.contains(colour.rgb())) << "a colour of its own";
        colours << colour.rgb();
    }
}

TEST_F(JournalWindowTest, EveryRowsTextsFitTheirColumns) {
    {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        for (int i = 0; i < 600; ++i) {
            CycleRow row = Cycle(now - 600 * 60 + i * 60, i < 300 ? Outcome::Idle : Outcome::Done,
                                 i >= 300, true, 0);
            journal.AddCycle(row, now);
        }
    }
    app::JournalWindow window(file, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QTableView& table = *window.CycleTable();
    const auto& cycles = window.Cycles();
    const QFontMetrics metrics(table.font());
    for (const int row : {0, 599})
        for (int column = 0; column < app::CycleTableModel::ColumnCount(); ++column) {
            if (table.isColumnHidden(column))
                continue;
            // The cell's text keeps a margin of 3 pixels on each side.
            EXPECT_GE(table.columnWidth(column),
                      metrics.horizontalAdvance(
                          cycles.data(cycles.index(row, column), Qt::DisplayRole).toString()) +
                          6)
                << "row " << row << ", column " << column;
        }
}

TEST_F(JournalWindowTest, AYearOfCyclesScrollsAndAJournalThatCannotBeReadIsSaid) {
    {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        for (int i = 0; i < 3000; ++i) {
            CycleRow row = Cycle(now - 3000 * 60 + i * 60, i % 3 ? Outcome::Done : Outcome::Idle,
                                 i % 3, true, 0);
            journal.AddCycle(row, now);
        }
    }
    app::JournalWindow window(file, {});
    EXPECT_TRUE(window.HeaderText().startsWith("Бот не запущен"));
    auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), 3000);
    // Far down and back: every row read where it stands.
    for (const int row : {0, 2999, 1500, 255, 256, 0})
        EXPECT_EQ(cycles.data(cycles.index(row, app::CycleTableModel::Outcome), Qt::DisplayRole),
                  (2999 - row) % 3 ? "выполнен" : "нечего делать")
            << row;
    // A cycle begun after the count moves no row from its place, read or not yet.
    {
        journal::Journal more(file, journal::Journal::Mode::Write);
        CycleRow row = Cycle(now, Outcome::Stopped, false, false, 0);
        more.AddCycle(row, now);
    }
    for (const int row : {600, 1, 2999})
        EXPECT_EQ(cycles.data(cycles.index(row, app::CycleTableModel::Outcome), Qt::DisplayRole),
                  (2999 - row) % 3 ? "выполнен" : "нечего делать")
            << row;

    test::WriteFile(dir / "other.db", "not a journal at all");
    app::JournalWindow broken(dir / "other.db", {});
    EXPECT_NE(broken.HeaderText().indexOf("не является журналом"), -1)
        << broken.HeaderText().toStdString();
    EXPECT_EQ(broken.Cycles().rowCount(), 0);
    EXPECT_EQ(ReadFile(dir / "other.db"), "not a journal at all");
}

TEST_F(JournalWindowTest, OpensFromTheIconAndTheAboutTabUpdatesWhenACycleEndsAndKeepsItsSize) {
    Open();
    form->Tray().JournalAction()->trigger();
    ASSERT_TRUE(form->JournalView());
    EXPECT_TRUE(form->JournalView()->isVisible());
    EXPECT_FALSE(form->JournalView()->isModal());
    EXPECT_EQ(form->JournalView()->TotalText(0, 0), "0");

    // A cycle the bot tells of, from its beginning to its end.
    ASSERT_TRUE(form->Session().Journal());
    form->Session().Journal()->CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal);
    form->Session().Journal()->Sent();
    form->Session().Journal()->Stopped();
    // Told once the writer's thread has written it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->JournalView()->TotalText(0, 0) == "1"; }, 5000));
    EXPECT_EQ(form->JournalView()->TotalText(
                  int(app::JournalWindow::TotalRows().indexOf("Отправлено цепочек")), 0),
              "1");

    // A size the test's screen holds (the next test sees to one it does not).
    form->JournalView()->resize(700, 550);
    form->JournalView()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->JournalView());
    const platform::IniFile ini(settings);
    EXPECT_EQ(ini.ReadString("Journal", "Width", ""), "700");
    EXPECT_EQ(ini.ReadString("Journal", "Height", ""), "550");

    Ui().PageControl->setCurrentWidget(Ui().AboutPage);
    Ui().JournalButton->click();
    ASSERT_TRUE(form->JournalView());
    EXPECT_EQ(form->JournalView()->size(), QSize(700, 550));
}

// The icon's hint says when the next cycle comes, beside the account and the keys, while
// the bot runs.
TEST_F(JournalWindowTest, TheHintTellsTheNextCycle) {
    Open();
    form->AuthButtons().button(1)->setChecked(true);
    Ui().LoginEdit->setText("pilot");
    Ui().PassEdit->setText("secret");
    Ui().TimerEdit->setText("7");
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    const QTime before = QTime::currentTime();
    Ui().StartButton->click();
    ASSERT_TRUE(form->BotRunning());
    const QString next = QStringLiteral("Следующий цикл в ");
    const QStringList allowed = {before.addSecs(8 * 60).toString("HH:mm"),
                                 QTime::currentTime().addSecs(8 * 60).toString("HH:mm")};
    const auto hint = form->Tray().Hint();
    ASSERT_TRUE(hint.startsWith("Tarmaq Bot\npilot\n" + next)) << hint.toStdString();
    EXPECT_TRUE(allowed.contains(hint.mid(hint.indexOf(next) + next.size()))) << hint.toStdString();

    form->Session().Listeners().HintSet(u"Tarmaq Bot\nНайдено ключей: 3");
    EXPECT_TRUE(form->Tray().Hint().startsWith("Tarmaq Bot\npilot\nНайдено ключей: 3\n" + next))
        << form->Tray().Hint().toStdString();
    // Outside the working hours the bot's own hint says when it goes on.
    form->Session().Listeners().HintSet(u"Tarmaq Bot\nВне рабочего времени, продолжим в 08:00.");
    form->Session().Listeners().OutsideWorkingHours();
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\npilot\nВне рабочего времени, продолжим в 08:00.");
    EXPECT_TRUE(form->Session().NextCycleText().startsWith("Вне рабочего времени"))
        << "the journal's header says so";

    form->StopBot(tarmaq::notify::StopBy::Button);
    EXPECT_EQ(form->Session().NextCycleText(), "");
    form->Session().Listeners().HintSet(u"Tarmaq Bot\nНайдено ключей: 3");
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\npilot\nНайдено ключей: 3");
}

namespace {

// The listener calls of a cycle that collected profit, read 7 aircraft waiting and took
// them in with two accepts (5, then the 2 left), and sent them: the figures every view of
// the journal must agree on.
void RecordFivePlusTwo(journal::JournalRecorder& recorder) {
    recorder.CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
    recorder.CountRead(bot::Section::Service, 6, true);
    recorder.ProfitCollected();
    recorder.CountRead(bot::Section::Dispatcher, 7, true);
    recorder.Accepted();
    recorder.TransitWaitArmed();
    recorder.Accepted(); // the page still offered the link: the 2 left
    recorder.RewardTaken();
    recorder.AwardAsked(true);
    recorder.Fuelled();
    recorder.Boarded();
    recorder.Sent();
    recorder.ProgramEnding();
}

std::unique_ptr<journal::JournalRecorder> Recorder(const std::filesystem::path& file,
                                                   std::vector<std::string>& said) {
    return std::make_unique<journal::JournalRecorder>(
        file, [] { return std::int64_t(QDateTime::currentSecsSinceEpoch()); },
        [](std::string text) { return text; },
        [&said](const std::string& problem) { said.push_back(problem); });
}

} // namespace

// One scripted cycle, and the same figures in the table, the totals and both CSV forms.
TEST_F(JournalWindowTest, TheFiguresAgreeInTheTableTheTotalsAndBothCsvForms) {
    std::vector<std::string> said;
    RecordFivePlusTwo(*Recorder(file, said));
    ASSERT_TRUE(said.empty());
    app::JournalWindow window(file, {});
    auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), 1);
    const auto cell = [&](std::string_view figure) {
        return cycles.data(cycles.index(0, app::CycleTableModel::ColumnOf(figure)),
                           Qt::DisplayRole);
    };
    EXPECT_EQ(cell("aircraft_accepted"), 7);
    EXPECT_EQ(cell("accepts"), 2);
    EXPECT_EQ(cell("rewards"), 1);
    EXPECT_EQ(cell("awards"), 1);
    EXPECT_EQ(cycles.data(cycles.index(0, app::CycleTableModel::Outcome), Qt::DisplayRole),
              "выполнен")
        << "the program's end after the work leaves it done";
    const auto total = [&](const char* row) {
        return window.TotalText(int(app::JournalWindow::TotalRows().indexOf(row)), 0);
    };
    EXPECT_EQ(total("Принято самолетов"), "7");
    EXPECT_EQ(total("Приемов (переходов)"), "2");
    EXPECT_EQ(total("Награды"), "1");
    EXPECT_EQ(total("Находки"), "1");
    // Each figure's name is the same in the table's header as in the totals.
    for (const QString& row : app::JournalWindow::TotalRows().mid(1)) {
        bool found = false;
        for (int column = 0; column < cycles.columnCount(); ++column)
            found = found || cycles.headerData(column, Qt::Horizontal, Qt::DisplayRole)
                                     .toString()
                                     .replace('\n', ' ') == row;
        EXPECT_TRUE(found) << row.toStdString();
    }

    const auto rfc = dir / "rfc.csv", excel = dir / "excel.csv";
    ASSERT_EQ(window.SaveCsvTo(rfc, app::JournalWindow::CsvKind::Rfc4180), "");
    ASSERT_EQ(window.SaveCsvTo(excel, app::JournalWindow::CsvKind::Excel), "");
    const QStringList rfcLines = QString::fromStdString(ReadFile(rfc)).split("\r\n");
    ASSERT_EQ(rfcLines.size(), 3) << "the header, the cycle and the last line's end";
    EXPECT_EQ(rfcLines[0],
              "started,ended,way,outcome,firms_ready,profit_collected,transits_waiting,accepts,"
              "rewards,awards,keys,sent,failed_loads,relogins,aircraft_accepted");
    EXPECT_TRUE(rfcLines[1].endsWith(",game,done,6,1,7,2,1,1,1,1,0,0,7"))
        << rfcLines[1].toStdString();

    const std::string bytes = ReadFile(excel);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "a byte order mark, for Excel to read UTF-8";
    const QStringList lines = QString::fromUtf8(bytes.substr(3)).split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    // The figures as the table has them, the accepts (which the table leaves out) in their place.
    EXPECT_EQ(lines[0], "Начало;Конец;Вход;Итог;Фирм готово;Сборы прибыли;Транзитов ждало;"
                        "Принято самолетов;Приемов (переходов);Награды;Находки;Ключи;"
                        "Отправлено цепочек;Сбои загрузки;Повторные входы");
    const QStringList fields = lines[1].split(';');
    ASSERT_EQ(fields.size(), 15) << lines[1].toStdString();
    EXPECT_EQ(fields[0],
              cycles.data(cycles.index(0, app::CycleTableModel::Started), Qt::DisplayRole))
        << "the time as the window shows it";
    EXPECT_EQ(fields[1],
              cycles.data(cycles.index(0, app::CycleTableModel::Ended), Qt::DisplayRole));
    EXPECT_EQ(fields.mid(2).join(';'), "сайт игры;выполнен;6;1;7;7;2;1;1;1;1;0;0");
}

// The cycle under way shows in its row as the recorder writes it, not only at its end.
TEST_F(JournalWindowTest, TheCycleUnderWayIsShownAsItGoes) {
    Open();
    form->Tray().JournalAction()->trigger();
    ASSERT_TRUE(form->JournalView());
    auto& cycles = form->JournalView()->Cycles();
    const auto shown = [&](int column) {
        return cycles.rowCount() > 0 ? cycles.data(cycles.index(0, column), Qt::DisplayRole)
                                     : QVariant();
    };
    const int firms = app::CycleTableModel::ColumnOf("firms_ready");
    const int profit = app::CycleTableModel::ColumnOf("profit_collected");
    const int aircraft = app::CycleTableModel::ColumnOf("aircraft_accepted");

    auto& recorder = *form->Session().Journal();
    recorder.CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
    recorder.CountRead(bot::Section::Service, 6, true);
    // The first cycle is not yet among the rows read: they are read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(firms) == 6; }, 5000));
    EXPECT_EQ(shown(app::CycleTableModel::Outcome), "идет");
    EXPECT_EQ(shown(profit), 0);
    recorder.ProfitCollected();
    recorder.CountRead(bot::Section::Dispatcher, 5, true);
    recorder.Accepted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(aircraft) == 5; }, 5000));
    EXPECT_EQ(shown(profit), 1);
    EXPECT_EQ(cycles.rowCount(), 1);
    recorder.Stopped();
    // Told once the writer's thread has written it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(app::CycleTableModel::Outcome) == "остановлен"; }, 5000))
        << "read again at its end";
    ASSERT_GE(form->JournalView()->Events().rowCount(), 1);
    EXPECT_EQ(form->JournalView()->Events().item(0, 1)->text(), "Остановлен");
}

// The window opens within the screen's free area, its buttons in sight, whatever size
// it was kept at; the columns fit its default width.
TEST_F(JournalWindowTest, TheWindowFitsTheScreenAndItsColumnsItsWidth) {
    const struct {
        const char* name;
        QSize wanted;
        QRect available;
        QSize size; // as opened
    } cases[] = {
        {"large screen: as wanted", {1000, 720}, {0, 0, 1920, 1040}, {1000, 720}},
        {"1920x1080 at 1.5", {1000, 720}, {0, 0, 1280, 690}, {1000, 650}},
        {"1280x800 at 2", {1000, 720}, {0, 0, 640, 376}, {624, 336}},
        {"a kept size larger than the screen", {3000, 2000}, {0, 0, 1280, 800}, {1264, 760}},
        {"a second screen to the right", {900, 650}, {1920, 0, 1600, 900}, {900, 650}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = app::JournalWindow::FittedGeometry(c.wanted, c.available);
        EXPECT_EQ(fitted.size(), c.size);
        EXPECT_TRUE(c.available.contains(fitted)) << "room for the frame inside the screen";
        EXPECT_GE(fitted.top() - c.available.top(), 32) << "the title bar in sight";
    }

    // On the test's own screen, its buttons within it; in the program's own look.
    const AsTheProgramLooks look;
    Fill();
    app::JournalWindow window(file, {});
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    window.PlaceOn(screen, QSize(5000, 4000));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window.geometry()));
    for (auto* button : window.findChildren<QPushButton*>()) {
        const QRect onScreen(button->mapToGlobal(QPoint()), button->size());
        EXPECT_TRUE(available.contains(onScreen)) << button->text().toStdString();
        EXPECT_TRUE(button->isVisible());
    }

    // At its default width every column is in sight, no scrolling sideways.
    window.resize(app::JournalWindow::DefaultSize);
    QCoreApplication::processEvents();
    const QTableView& table = *window.CycleTable();
    int widths = 0;
    std::string each;
    for (int column = 0; column < window.Cycles().columnCount(); ++column) {
        widths += table.columnWidth(column);
        each += ' ' + std::to_string(table.columnWidth(column));
    }
    EXPECT_LE(widths, table.viewport()->width()) << each;
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
}

// The chart's two count axes have the same ticks on round steps: one grid serves both.
TEST_F(JournalWindowTest, TheChartsCountAxesShareTheirGridLines) {
    const struct {
        double left, right;
    } cases[] = {{0, 0}, {3, 1}, {37, 3}, {140, 12}, {5, 40}, {9, 9}, {1000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " and " + std::to_string(c.right));
        const auto scales = app::JournalWindow::AlignedScales(c.left, c.right);
        ASSERT_GE(scales.ticks, 5);
        EXPECT_LE(scales.ticks, 7);
        EXPECT_GE(scales.leftTop, c.left);
        EXPECT_GE(scales.rightTop, c.right);
        for (const double top : {scales.leftTop, scales.rightTop}) {
            const double step = top / (scales.ticks - 1);
            EXPECT_EQ(step, std::round(step)) << "whole steps";
            double unit = 1;
            while (unit * 10 <= step)
                unit *= 10;
            EXPECT_TRUE(step == unit || step == 2 * unit || step == 5 * unit) << step;
        }
    }
    Fill();
    app::JournalWindow window(file, {});
    const auto axes = window.Chart()->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 2);
    auto* left = qobject_cast<QValueAxis*>(axes[0]);
    auto* right = qobject_cast<QValueAxis*>(axes[1]);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->tickCount(), right->tickCount());
    EXPECT_GE(left->max(), 3) << "today's profit collections";
    EXPECT_GE(right->max(), 1) << "today's key";
}

// "Сохранить CSV...": Qt's own dialog in Russian, in the documents folder, both forms.
TEST_F(JournalWindowTest, TheSaveDialogIsRussianInTheDocumentsFolderWithBothForms) {
    Fill();
    app::JournalWindow window(file, {});
    std::unique_ptr<QFileDialog> dialog(window.MakeCsvDialog());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QDir(documents).exists())
        documents = QDir::homePath();
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(documents).canonicalPath());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
              "journal-" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv")
        << "a dated name, so that one day's file does not go over another's";
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{"CSV для Excel (*.csv)", "CSV (RFC 4180) (*.csv)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "CSV для Excel (*.csv)");
    const struct {
        QFileDialog::DialogLabel label;
        const char* text;
    } labels[] = {{QFileDialog::LookIn, "Папка:"},
                  {QFileDialog::FileName, "Имя файла:"},
                  {QFileDialog::FileType, "Тип файла:"},
                  {QFileDialog::Accept, "Сохранить"},
                  {QFileDialog::Reject, "Отмена"}};
    for (const auto& l : labels)
        EXPECT_EQ(dialog->labelText(l.label), QString::fromUtf8(l.text));
    auto* list = static_cast<QAbstractItemModel*>(dialog->proxyModel());
    ASSERT_TRUE(list);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << list->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"Имя", "Размер", "Тип", "Изменен"}));
}

// A CSV saved to a folder: the dialog opens there the next time, in any journal window.
TEST_F(JournalWindowTest, TheSaveDialogOpensWhereTheLastCsvWent) {
    Fill();
    const auto folder = dir / "exports";
    std::filesystem::create_directories(folder);
    {
        app::JournalWindow window(file, {});
        ASSERT_EQ(window.SaveCsvTo(folder / "mine.csv"), "");
    }
    app::JournalWindow window(file, {});
    std::unique_ptr<QFileDialog> dialog(window.MakeCsvDialog());
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
              QDir(QString::fromStdU16String(folder.u16string())).canonicalPath());
    app::JournalWindow::LastCsvFolder().clear(); // the other tests' dialogs start afresh
}

// The size kept at the close is the one the user chose: a window only fitted to a smaller
// screen keeps the size it was asked to open at, so a larger screen gets it back.
TEST_F(JournalWindowTest, TheKeptSizeIsTheOneTheUserChose) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QSize large = screen->availableGeometry().size() + QSize(400, 300);
    const struct {
        const char* name;
        QSize wanted;
        std::optional<QSize> resizedTo;
        QSize kept;
    } cases[] = {
        {"fitted to the screen, not resized", large, std::nullopt, large},
        {"fitted, then made smaller by the user", large, QSize(500, 400), QSize(500, 400)},
        {"as asked, then resized", QSize(600, 450), QSize(640, 480), QSize(640, 480)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::JournalWindow window(file, {});
        window.PlaceOn(screen, c.wanted);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.resizedTo) {
            window.resize(*c.resizedTo);
            QCoreApplication::processEvents();
        }
        QSignalSpy closed(&window, &app::JournalWindow::Closed);
        window.close();
        ASSERT_EQ(closed.size(), 1);
        EXPECT_EQ(closed[0][0].toSize(), c.kept);
    }
}

// The chart's axis labels (the hours, the dates, the counts and the axes' titles) are
// whole at every size the window can have, at its default size and fitted to the
// smallest screens it meets: the body scrolls rather than squeeze them.
TEST_F(JournalWindowTest, EveryAxisLabelIsWholeAtEverySize) {
    const AsTheProgramLooks look;
    Fill();
    app::JournalWindow window(file, {});
    window.PlaceOn(QGuiApplication::primaryScreen(), app::JournalWindow::DefaultSize);
    window.resize(app::JournalWindow::DefaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // At its default size, as it first opens, the upper part is whole: nothing to scroll.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto* upper = window.findChild<QScrollArea*>("JournalBody");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->verticalScrollBar()->maximum(), 0)
        << upper->height() << " of " << upper->widget()->height();
    EXPECT_EQ(upper->horizontalScrollBar()->maximum(), 0)
        << upper->width() << " of " << upper->widget()->width();
    const QSize sizes[] = {app::JournalWindow::DefaultSize, {1000, 650}, {624, 336}, {400, 300}};
    for (const auto span :
         {app::JournalWindow::ChartSpan::Days, app::JournalWindow::ChartSpan::TodayByHour}) {
        window.SetChartSpan(span);
        for (const QSize size : sizes) {
            SCOPED_TRACE((span == app::JournalWindow::ChartSpan::Days ? "days at " : "hours at ") +
                         std::to_string(size.width()) + "x" + std::to_string(size.height()));
            window.resize(size);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QStringList labels, cut;
            for (QGraphicsItem* item : window.Chart()->scene()->items()) {
                auto* text = dynamic_cast<QGraphicsTextItem*>(item);
                if (!text || !text->isVisible() || text->toPlainText().isEmpty())
                    continue;
                labels << text->toPlainText();
                if (text->toPlainText().contains(QStringLiteral("...")) ||
                    text->toPlainText().contains(QChar(0x2026)))
                    cut << text->toPlainText();
            }
            EXPECT_GE(labels.size(), span == app::JournalWindow::ChartSpan::Days ? 14 : 11)
                << labels.join(' ').toStdString();
            EXPECT_TRUE(cut.isEmpty()) << cut.join(' ').toStdString();
        }
    }
}

// The notices' summary of the day says today's totals as the journal has them: today's
// three cycles and their one key, none of the days before.
TEST_F(JournalWindowTest, TheDaysSummaryIsTodaysTotals) {
    Fill();
    const std::string summary = app::SessionNotices::SummaryOf(file);
    EXPECT_EQ(summary.rfind("Итоги дня " +
                                QDate::currentDate().toString("dd.MM.yyyy").toStdString() +
                                ": циклов 3, ",
                            0),
              0u)
        << summary;
    EXPECT_NE(summary.find(", ключей 1, "), std::string::npos) << summary;
    EXPECT_EQ(app::SessionNotices::SummaryOf(file.parent_path() / "none.db").find("циклов 0, "),
              std::string("Итоги дня ").size() + 12)
        << "no journal yet: nothing done today";
}

// The notices' tab beside the events: each notice with, per channel, whether and when it
// was delivered, why one waits or was given up, and a dash for a channel it never went to.
TEST_F(JournalWindowTest, TheNoticesTabShowsEachChannelsDelivery) {
    Fill();
    {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        using journal::DeliveryState;
        journal.AddNotice({1,
                           today + 10,
                           "login_refused",
                           "Неверный логин или пароль. Бот остановлен.",
                           "pilot",
                           "desk",
                           {{"telegram", DeliveryState::Delivered, today + 12, 0, ""},
                            {"webhook", DeliveryState::GivenUp, today + 20, 9, "нет ответа"}}});
        journal.AddNotice({2,
                           today + 30,
                           "pages_back",
                           "Страницы игры снова такие, как ожидалось.",
                           "pilot",
                           "desk",
                           {{"telegram", DeliveryState::Waiting, today + 31, 2, "код 502"},
                            {"ntfy", DeliveryState::Waiting, today + 30, 0, ""}}});
    }
    app::JournalWindow window(file, [] { return QString(); });
    window.show();
    auto& notices = window.Notices();
    ASSERT_EQ(notices.rowCount(), 2);
    ASSERT_EQ(notices.columnCount(), 6);
    const QStringList headers{"Время", "Событие", "Текст", "Telegram", "ntfy", "Вебхук"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(notices.horizontalHeaderItem(column)->text(), headers[column]);
    const auto time = [](std::int64_t at) { return app::CycleTableModel::TimeText(at); };
    const QStringList rows[] = {
        {time(today + 30), "Страницы в порядке", "Страницы игры снова такие, как ожидалось.",
         "ждет повтора, неудачных попыток: 2 (код 502)", "отправляется", "—"},
        {time(today + 10), "Вход отклонен", "Неверный логин или пароль. Бот остановлен.",
         "доставлено " + time(today + 12), "—",
         "не доставлено, попытки прекращены " + time(today + 20) + " (нет ответа)"},
    };
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(notices.item(row, column)->text(), rows[row][column])
                << "row " << row << ", column " << column;
    // The cycles and the events stay as they were.
    EXPECT_EQ(window.Cycles().rowCount(), 7);
    EXPECT_EQ(window.Events().rowCount(), 1);
}

namespace {

// Three accounts, each its own settings file and journal: pilot's and navigator's cycles
// interleaved in time, an event of navigator's, and ghost, which has not recorded a cycle.
struct AccountsJournalTest : JournalWindowTest {
    std::filesystem::path pilot = shell::SettingsFiles(dir / "pilot.ini").Journal();
    std::filesystem::path navigator = shell::SettingsFiles(dir / "navigator.ini").Journal();
    std::filesystem::path ghost = shell::SettingsFiles(dir / "ghost.ini").Journal();
    std::int64_t pilotNewest = 0;

    // Each cycle's keys tell it apart: 1 and 3 pilot's, 2 and 4 navigator's, by their start.
    void Record() {
        {
            journal::Journal journal(pilot, journal::Journal::Mode::Write);
            CycleRow first = Cycle(today + 10, Outcome::Done, true, true, 1);
            CycleRow third = Cycle(today + 30, Outcome::Idle, false, false, 3);
            journal.AddCycle(first, now);
            journal.AddCycle(third, now);
            pilotNewest = third.id;
        }
        journal::Journal journal(navigator, journal::Journal::Mode::Write);
        CycleRow second = Cycle(today + 20, Outcome::Stalled, false, true, 2);
        CycleRow fourth = Cycle(today + 40, Outcome::Stopped, false, false, 4);
        journal.AddCycle(second, now);
        journal.AddCycle(fourth, now);
        journal.AddEvent(std::nullopt, {today + 41, journal::EventKind::Stop, "Остановлен"});
    }
    std::vector<app::JournalWindow::AccountJournal> Accounts() const {
        return {{"pilot", pilot}, {"navigator", navigator}, {"ghost", ghost}};
    }
    // Each row's account and keys, as the table shows them, top down.
    static QStringList Rows(const app::CycleTableModel& cycles) {
        QStringList rows;
        const int keys = app::CycleTableModel::ColumnOf("keys");
        for (int row = 0; row < cycles.rowCount(); ++row)
            rows << (cycles.columnCount() > app::CycleTableModel::ColumnCount()
                         ? cycles.data(cycles.index(row, app::CycleTableModel::AccountColumn()),
                                       Qt::DisplayRole)
                                   .toString() +
                               ":"
                         : QString()) +
                        cycles.data(cycles.index(row, keys), Qt::DisplayRole).toString();
        return rows;
    }
    static QStringList Lines(const std::filesystem::path& csv) {
        return QString::fromUtf8(ReadFile(csv)).split("\r\n");
    }
};

} // namespace

// "Все аккаунты": every account's cycles by time with the account's name first, the totals
// and the events of them all, the account first in both CSV forms; the window's own
// account again: its cycles alone, and its CSV as a window of one account writes it.
TEST_F(AccountsJournalTest, AllAccountsTogetherByTimeWithTheAccountOrTheOwnOneAlone) {
    Record();
    app::JournalWindow window(pilot, {});
    window.SetAccounts(Accounts(), 0);
    window.show();
    ASSERT_NE(window.AccountBox(), nullptr);
    EXPECT_TRUE(window.AccountBox()->isVisible());
    QStringList choices;
    for (int i = 0; i < window.AccountBox()->count(); ++i)
        choices << window.AccountBox()->itemText(i);
    EXPECT_EQ(choices, (QStringList{"pilot", "Все аккаунты"}));

    auto& cycles = window.Cycles();
    const auto ownRows = QStringList{"3", "1"};
    EXPECT_EQ(Rows(cycles), ownRows) << "opened on its own account, no account column";
    const auto ownCsv = dir / "own.csv";
    ASSERT_EQ(window.SaveCsvTo(ownCsv), "");

    emit window.AccountBox()->activated(1);
    ASSERT_TRUE(window.ShowsAllAccounts());
    EXPECT_EQ(Rows(cycles), (QStringList{"navigator:4", "pilot:3", "navigator:2", "pilot:1"}));
    EXPECT_EQ(
        cycles.headerData(app::CycleTableModel::AccountColumn(), Qt::Horizontal, Qt::DisplayRole),
        "Аккаунт");
    EXPECT_EQ(
        window.CycleTable()->horizontalHeader()->visualIndex(app::CycleTableModel::AccountColumn()),
        0)
        << "the account's name comes first";
    EXPECT_EQ(cycles.data(cycles.index(2, app::CycleTableModel::Outcome), Qt::DisplayRole),
              "не завершен");
    EXPECT_EQ(window.TotalText(0, 0), "4") << "today's cycles of every account";
    EXPECT_EQ(window.TotalText(int(app::JournalWindow::TotalRows().indexOf("Ключи")), 0), "10");
    EXPECT_TRUE(window.HeaderText().endsWith("Циклов в журнале: 4"))
        << "a journal not made yet is no problem: " << window.HeaderText().toStdString();
    ASSERT_EQ(window.Events().columnCount(), 4);
    EXPECT_EQ(window.Events().horizontalHeaderItem(0)->text(), "Аккаунт");
    ASSERT_EQ(window.Events().rowCount(), 1);
    EXPECT_EQ(window.Events().item(0, 0)->text(), "navigator");
    EXPECT_EQ(window.Events().item(0, 2)->text(), "Остановлен");

    // The window's own cycle under way, in its row among the others'.
    CycleRow underWay = Cycle(today + 30, Outcome::UnderWay, false, false, 7);
    underWay.id = pilotNewest;
    underWay.ended.reset();
    window.ShowCycleUnderWay(underWay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(cycles).value(1) == "pilot:7"; }, 5000))
        << Rows(cycles).join(' ').toStdString();
    EXPECT_EQ(cycles.rowCount(), 4);

    const auto rfc = dir / "all.csv", excel = dir / "all-excel.csv";
    ASSERT_EQ(window.SaveCsvTo(rfc), "");
    ASSERT_EQ(window.SaveCsvTo(excel, app::JournalWindow::CsvKind::Excel), "");
    const QStringList lines = Lines(rfc);
    ASSERT_EQ(lines.size(), 6) << "the header, four cycles and the last line's end";
    EXPECT_EQ(lines[0], "account," + Lines(ownCsv)[0]);
    const int keysField = int(Lines(ownCsv)[0].split(',').indexOf("keys")) + 1;
    QStringList csvRows;
    for (const QString& line : lines.mid(1, 4))
        csvRows << line.section(',', 0, 0) + ":" + line.section(',', keysField, keysField);
    EXPECT_EQ(csvRows, (QStringList{"pilot:1", "navigator:2", "pilot:3", "navigator:4"}))
        << "oldest first, as the one account's";
    const QStringList excelLines = Lines(excel);
    ASSERT_EQ(excelLines.size(), 6);
    EXPECT_TRUE(excelLines[0].startsWith("\xEF\xBB\xBF"
                                         "Аккаунт;Начало;Конец;Вход;Итог;"))
        << excelLines[0].toStdString();
    EXPECT_TRUE(excelLines[2].startsWith("navigator;")) << excelLines[2].toStdString();

    // Back to the own account: as before the choice.
    emit window.AccountBox()->activated(0);
    EXPECT_FALSE(window.ShowsAllAccounts());
    EXPECT_EQ(Rows(cycles), ownRows);
    EXPECT_EQ(cycles.columnCount(), app::CycleTableModel::ColumnCount());
    for (int column = 0; column < cycles.columnCount(); ++column)
        EXPECT_EQ(window.CycleTable()->horizontalHeader()->visualIndex(column), column);
    EXPECT_EQ(window.Events().columnCount(), 3);
    EXPECT_EQ(window.Events().rowCount(), 0) << "navigator's event is not pilot's";
    EXPECT_EQ(window.TotalText(0, 0), "2");
    const auto againCsv = dir / "again.csv";
    ASSERT_EQ(window.SaveCsvTo(againCsv), "");
    EXPECT_EQ(ReadFile(againCsv), ReadFile(ownCsv));
}

// One account, or a window told of none: no choice, no account column, the CSV as ever.
TEST_F(AccountsJournalTest, OneAccountHasNoChoiceNorAccountColumn) {
    Record();
    app::JournalWindow plain(pilot, {});
    const auto plainCsv = dir / "plain.csv";
    ASSERT_EQ(plain.SaveCsvTo(plainCsv), "");

    app::JournalWindow window(pilot, {});
    window.SetAccounts({{"pilot", pilot}}, 0);
    window.show();
    EXPECT_EQ(window.AccountBox(), nullptr);
    EXPECT_EQ(window.findChildren<QComboBox*>().size(), 1) << "the chart's span alone";
    window.ShowAllAccounts(true);
    EXPECT_FALSE(window.ShowsAllAccounts()) << "there are no others";
    EXPECT_EQ(window.Cycles().columnCount(), app::CycleTableModel::ColumnCount());
    EXPECT_EQ(Rows(window.Cycles()), (QStringList{"3", "1"}));
    const auto csv = dir / "one.csv";
    ASSERT_EQ(window.SaveCsvTo(csv), "");
    EXPECT_EQ(ReadFile(csv), ReadFile(plainCsv));
    EXPECT_TRUE(Lines(csv)[0].startsWith("started,")) << Lines(csv)[0].toStdString();

    // Two accounts that became one: the choice goes, and so do the others' cycles.
    window.SetAccounts(Accounts(), 0);
    window.ShowAllAccounts(true);
    ASSERT_EQ(window.Cycles().rowCount(), 4);
    window.SetAccounts({{"pilot", pilot}}, 0);
    EXPECT_EQ(window.AccountBox(), nullptr);
    EXPECT_EQ(Rows(window.Cycles()), (QStringList{"3", "1"}));
}

// An account with no journal yet shows the others' cycles; its own first one joins them as it
// is written.
TEST_F(AccountsJournalTest, TheOwnFirstCycleJoinsTheOthersAsItIsWritten) {
    Record();
    app::JournalWindow window(ghost, {});
    window.SetAccounts(Accounts(), 2);
    window.ShowAllAccounts(true);
    EXPECT_EQ(Rows(window.Cycles()),
              (QStringList{"navigator:4", "pilot:3", "navigator:2", "pilot:1"}));
    EXPECT_TRUE(window.HeaderText().endsWith("Циклов в журнале: 4"))
        << window.HeaderText().toStdString();

    journal::Journal journal(ghost, journal::Journal::Mode::Write);
    CycleRow first = Cycle(today + 50, Outcome::UnderWay, false, false, 5);
    first.ended.reset();
    journal.AddCycle(first, now);
    window.ShowCycleUnderWay(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Cycles().rowCount() == 5; }, 5000));
    EXPECT_EQ(Rows(window.Cycles()).front(), "ghost:5");
    EXPECT_EQ(window.Cycles().data(window.Cycles().index(0, app::CycleTableModel::Outcome),
                                   Qt::DisplayRole),
              "идет");
}

// More cycles than the table reads at once, some begun at the same second in both accounts:
// the rows are the CSV's, newest first, wherever the view begins to read them.
TEST_F(AccountsJournalTest, ManyCyclesReadABlockAtATimeAreTheCsvsNewestFirst) {
    constexpr int Each = 2 * app::CycleTableModel::BlockRows + 44;
    for (const auto& [file, step] : {std::pair{pilot, 2}, std::pair{navigator, 3}}) {
        journal::Journal journal(file, journal::Journal::Mode::Write);
        journal.InOneTransaction([&] {
            for (int i = 0; i < Each; ++i) {
                CycleRow row =
                    Cycle(today - 86400 + std::int64_t(i) * step, Outcome::Done, true, false, i);
                journal.AddCycle(row, now);
            }
        });
    }
    app::JournalWindow window(pilot, {});
    window.SetAccounts(Accounts(), 0);
    window.ShowAllAccounts(true);
    auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), 2 * Each);
    const int keys = app::CycleTableModel::ColumnOf("keys");
    EXPECT_EQ(cycles.data(cycles.index(2 * Each - 1, keys), Qt::DisplayRole), 0)
        << "the oldest, read first";
    EXPECT_EQ(cycles.data(cycles.index(2 * Each - 1, app::CycleTableModel::AccountColumn()),
                          Qt::DisplayRole),
              "pilot")
        << "begun at the same second as navigator's first, and pilot's comes first in the CSV";

    const auto csv = dir / "many.csv";
    ASSERT_EQ(window.SaveCsvTo(csv), "");
    QStringList lines = Lines(csv);
    ASSERT_EQ(lines.size(), 2 * Each + 2);
    const int keysField = int(lines[0].split(',').indexOf("keys"));
    QStringList csvRows;
    for (const QString& line : lines.mid(1, 2 * Each))
        csvRows.prepend(line.section(',', 0, 0) + ":" + line.section(',', keysField, keysField));
    EXPECT_EQ(Rows(cycles), csvRows);
}

// Another account's journal that cannot be read is said; the others' cycles are shown all the
// same, and no CSV leaves that account out unsaid.
TEST_F(AccountsJournalTest, AnotherAccountsJournalThatCannotBeReadIsSaid) {
    Record();
    std::ofstream(ghost) << "not a journal at all";
    app::JournalWindow window(pilot, {});
    window.SetAccounts(Accounts(), 0);
    window.ShowAllAccounts(true);
    EXPECT_EQ(window.Cycles().rowCount(), 4);
    const QString ghostName = QString::fromStdString(ghost.filename().string());
    EXPECT_TRUE(window.HeaderText().contains(ghostName)) << window.HeaderText().toStdString();
    EXPECT_TRUE(window.HeaderText().endsWith("Циклов в журнале: 4"));
    const auto csv = dir / "all.csv";
    const QString said = window.SaveCsvTo(csv);
    EXPECT_TRUE(said.contains(ghostName)) << said.toStdString();
    EXPECT_FALSE(std::filesystem::exists(csv));
    EXPECT_EQ(ReadFile(ghost), "not a journal at all") << "left as it was";
}
