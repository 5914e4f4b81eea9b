#pragma once

#include "ChannelRequests.h"
#include "CycleFigures.h"
#include "Journal.h"
#include "JournalCsv.h"

#include <QDate>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QFileDialog;
class QScreen;
class QTimer;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QTableView;
class QTableWidget;

namespace tarmaq::app {

class CycleTableModel;

// "Журнал": what the bot did while the player was away, read from the journal file. At the
// top the next cycle and the totals for today, yesterday, 7 and 30 days; then a chart of
// the last 14 days (or of today by the hour) with chains sent, profit collections and the
// keys; the cycles newest first, their outcomes coloured, and the events. Not modal; it
// reads the journal through a connection of its own and never writes it.
class JournalWindow : public QWidget {
    Q_OBJECT
public:
    enum class ChartSpan { Days, TodayByHour };
    static constexpr int ChartDays = 14;
    static constexpr int EventRows = 200;
    static constexpr int NoticeRows = 200;
    static constexpr QSize DefaultSize{1000, 720};

    // nextCycle gives the line about the next cycle ("Следующий цикл в 14:32"), empty when
    // none is coming.
    JournalWindow(std::filesystem::path journalFile, std::function<QString()> nextCycle,
                  QWidget* parent = nullptr);
    ~JournalWindow() override;

    // Reads the journal again: the totals, the chart, the cycles and the events.
    void Refresh();

    // The program's accounts, each with its journal file; the window's own is `mine` (its
    // journal the one the window was made for). With more than one, "Аккаунт:" chooses
    // between the window's own account and all of them together: their cycles by time with
    // the account's name, the totals and the chart of them all, their events and notices.
    struct AccountJournal {
        QString name;
        std::filesystem::path file;
    };
    void SetAccounts(std::vector<AccountJournal> accounts, std::size_t mine);
    void ShowAllAccounts(bool all);
    bool ShowsAllAccounts() const { return all_; }
    // "Аккаунт:"'s choice; none with one account.
    QComboBox* AccountBox() const { return accountBox_; }
    // The line about the next cycle again.
    void ShowNextCycle();
    // The cycle under way as the recorder last wrote it: its row shows it soon after, at
    // most a few times a second, and the caller never waits for a read of the journal.
    void ShowCycleUnderWay(const journal::CycleRow& row);
    static constexpr int UnderWayRefreshMs = 250;

    // Opens at `wanted` (the kept size, or DefaultSize) within the screen's available
    // area, room left for the window's frame.
    void PlaceOn(const QScreen* screen, QSize wanted);
    // The size to keep when the window closes: the one the user made it, or, where it was
    // only fitted to a smaller screen, the one it was asked to open at.
    QSize ChosenSize() const;
    static QRect FittedGeometry(QSize wanted, const QRect& available);

    // The two forms of the CSV: for a spreadsheet set to Russian (UTF-8 with a byte order
    // mark, ";" between fields, the window's words and times, Russian headers), and the
    // command line's (--journal-csv).
    enum class CsvKind { Excel, Rfc4180 };
    static const QStringList& CsvFilters(); // the save dialog's, in CsvKind's order
    static journal::CsvForm ExcelForm();
    // Writes every cycle as CSV; the error in the user's words, empty when it was written.
    QString SaveCsvTo(const std::filesystem::path& file, CsvKind kind = CsvKind::Rfc4180);
    // The save dialog, made and not yet shown: Qt's own, in Russian, in the folder a CSV was
    // last saved to (the documents folder before), proposing a name with the day's date.
    QFileDialog* MakeCsvDialog();
    static QString CsvFileName(QDate day);
    static QString& LastCsvFolder();
    void SetChartSpan(ChartSpan span);

    // What the window shows, for the tests and the benchmark.
    QString TotalText(int row, int column) const;
    QString HeaderText() const;
    QChart* Chart() const;
    CycleTableModel& Cycles() const { return *cycles_; }
    QTableView* CycleTable() const { return cycleTable_; }
    QTableWidget& Events() const { return *events_; }
    // The notices, newest first: the time, the event, the text, then for each channel
    // whether and when it was delivered.
    QTableWidget& Notices() const { return *notices_; }
    static const std::vector<notify::Channel>& NoticeChannels();
    static QString ChannelTitle(notify::Channel channel);

    // The totals' rows and columns, in order: the cycles, then each figure that is totalled.
    static const QStringList& TotalRows();
    static const std::vector<const journal::Figure*>& TotalFigures();
    // A figure's name for the player.
    static QString FigureTitle(std::string_view column);
    // The ranges of the chart's two count axes and their ticks, for the most each shows:
    // round steps, the same number on both sides, so their grid lines are the same.
    struct CountScales {
        double leftTop, rightTop;
        int ticks;
    };
    static CountScales AlignedScales(double mostLeft, double mostRight);
    static const QStringList& TotalColumns();

signals:
    // The window was closed at this size.
    void Closed(QSize size);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool OpenJournal();
    // The other accounts' journals, where all are shown; what could not be read is said in
    // problem_. A journal not made yet has no cycles.
    void OpenOthers();
    // The journals the window shows: its own, or every account's (none where one is not
    // there).
    std::vector<const journal::Journal*> ShownJournals() const;
    journal::Totals TotalsBetween(std::int64_t from, std::int64_t to) const;
    // Every account's cycles in the table, read anew.
    void ShowAccountsCycles();
    void PlaceAccountColumn();
    void FillTotals(std::int64_t now);
    void FillChart(std::int64_t now);
    void FillEvents();
    void FillNotices();
    void SizeCycleColumns();
    void ChooseCsvFile();
    void ApplyCycleUnderWay();

    std::filesystem::path file_;
    std::function<QString()> nextCycle_;
    std::unique_ptr<journal::Journal> journal_;
    QString problem_; // why the journal could not be read, empty when it could
    ChartSpan span_ = ChartSpan::Days;
    QLabel* nextCycleLabel_;
    QLabel* stateLabel_;
    QHBoxLayout* top_;
    std::vector<AccountJournal> accounts_;
    std::size_t mine_ = 0;
    bool all_ = false;
    std::vector<std::unique_ptr<journal::Journal>> others_; // by account; the own one is journal_
    QComboBox* accountBox_ = nullptr;
    QGridLayout* totals_;
    QComboBox* spanBox_;
    QSize wanted_, placed_; // asked for and given at the opening
    QChartView* chartView_;
    QChart* chart_ = nullptr;
    CycleTableModel* cycles_;
    QTableView* cycleTable_;
    QTableWidget* events_;
    QTableWidget* notices_;
    QTimer* underWayTimer_;
    std::optional<journal::CycleRow> underWay_; // written, not shown yet
};

} // namespace tarmaq::app
