// The "Журнал" window over a journal of known cycles, and the window's ways to it.
#include "FormFixture.h"

#include "CycleTableModel.h"
#include "IniFile.h"
#include "Journal.h"
#include "JournalWindow.h"
#include "LocalTime.h"

#include <QAbstractAxis>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDateTime>
#include <QFontMetrics>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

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
    // Rows: cycles, profit, accepts, chains sent, awards, keys, failed loads, re-logins;
    // columns: today, yesterday, 7 days, 30 days.
    const char* expected[][4] = {{"3", "1", "5", "6"}, {"3", "0", "4", "4"}, {"4", "0", "4", "6"},
                                 {"2", "0", "2", "3"}, {"1", "0", "1", "1"}, {"1", "0", "1", "1"},
                                 {"0", "0", "0", "0"}, {"0", "0", "0", "0"}};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(window.TotalText(r, c), expected[r][c])
                << app::JournalWindow::TotalRows()[r].toStdString() << ", "
                << app::JournalWindow::TotalColumns()[c].toStdString();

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

    window.SetChartSpan(app::JournalWindow::ChartSpan::TodayByHour);
    days = qobject_cast<QBarCategoryAxis*>(window.Chart()->axes(Qt::Horizontal).front());
    ASSERT_TRUE(days);
    EXPECT_EQ(days->count(), 24);
    EXPECT_EQ(window.Chart()->axes(Qt::Horizontal).front()->titleText(), "Час");
    EXPECT_EQ(qobject_cast<QBarSeries*>(window.Chart()->series().front())->barSets()[0]->at(0), 2)
        << "today's cycles began in its first hour";

    // Newest first, coloured by outcome.
    auto& cycles = window.Cycles();
    ASSERT_EQ(cycles.rowCount(), 7);
    EXPECT_EQ(cycles.data(cycles.index(0, app::CycleTableModel::Outcome), Qt::DisplayRole),
              "остановлен");
    EXPECT_EQ(cycles.data(cycles.index(0, 0), Qt::BackgroundRole).value<QColor>(),
              app::CycleTableModel::OutcomeColour(Outcome::Stopped));
    EXPECT_EQ(cycles.data(cycles.index(6, app::CycleTableModel::Keys), Qt::DisplayRole), 9);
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
        for (int column = 0; column < app::CycleTableModel::ColumnCount; ++column)
            // The cell's text keeps a margin of 3 pixels on each side.
            EXPECT_GE(table.columnWidth(column),
                      metrics.horizontalAdvance(
                          cycles.data(cycles.index(row, column), Qt::DisplayRole).toString()) +
                          6)
                << "row " << row << ", column " << column;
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
    ASSERT_TRUE(form->Journal());
    form->Journal()->CycleBegun(bot::CycleStart::MainTick, 1);
    form->Journal()->Sent();
    form->Journal()->Stopped();
    EXPECT_EQ(form->JournalView()->TotalText(0, 0), "1");
    EXPECT_EQ(form->JournalView()->TotalText(3, 0), "1");

    form->JournalView()->resize(900, 650);
    form->JournalView()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->JournalView());
    const platform::IniFile ini(settings);
    EXPECT_EQ(ini.ReadString("Journal", "Width", ""), "900");
    EXPECT_EQ(ini.ReadString("Journal", "Height", ""), "650");

    Ui().PageControl->setCurrentWidget(Ui().AboutPage);
    Ui().JournalButton->click();
    ASSERT_TRUE(form->JournalView());
    EXPECT_EQ(form->JournalView()->size(), QSize(900, 650));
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

    form->SetTrayHint(u"Tarmaq Bot\nНайдено ключей: 3");
    EXPECT_TRUE(form->Tray().Hint().startsWith("Tarmaq Bot\npilot\nНайдено ключей: 3\n" + next))
        << form->Tray().Hint().toStdString();
    // Outside the working hours the bot's own hint says when it goes on.
    form->SetTrayHint(u"Tarmaq Bot\nВне рабочего времени, продолжим в 08:00.");
    form->OutsideWorkingHours();
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\npilot\nВне рабочего времени, продолжим в 08:00.");
    EXPECT_TRUE(form->NextCycleText().startsWith("Вне рабочего времени"))
        << "the journal's header says so";

    form->StopBot();
    EXPECT_EQ(form->NextCycleText(), "");
    form->SetTrayHint(u"Tarmaq Bot\nНайдено ключей: 3");
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\npilot\nНайдено ключей: 3");
}
