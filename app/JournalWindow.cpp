/*
 * Shows one journal file as totals, a chart, a table of cycles and a list of events, and saves the
 * cycles as CSV. Refresh drives it: OpenJournal opens the file for reading if it is not open yet,
 * then each part is filled from journal_ with the same moment as "now". The cycle model holds a
 * plain pointer to the journal that journal_ owns, so it has to be told whenever that object goes.
 * While journal_ is null, the totals and the chart show zeros.
 */
#include "JournalWindow.h"

#include "CycleTableModel.h"
#include "FileSystem.h"
#include "JournalCsv.h"
#include "LocalTime.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <sstream>

namespace tarmaq::app {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// There is no default case, so a compiler that checks enums can point out a kind added later;
// until it has a text, its cell stays empty.
QString EventText(journal::EventKind kind) {
    switch (kind) {
    case journal::EventKind::Relogin:
        return QStringLiteral("Повторный вход");
    case journal::EventKind::FailedLoad:
        return QStringLiteral("Страница не загрузилась");
    case journal::EventKind::Error:
        return QStringLiteral("Ошибка");
    case journal::EventKind::Key:
        return QStringLiteral("Ключ");
    case journal::EventKind::LoginRefused:
        return QStringLiteral("Вход отклонен");
    case journal::EventKind::PageChanged:
        return QStringLiteral("Страница изменилась");
    case journal::EventKind::PagesBack:
        return QStringLiteral("Страницы в порядке");
    case journal::EventKind::Stop:
        return QStringLiteral("Остановлен");
    }
    return {};
}

// A value axis from 0 with round steps, labelled in whole numbers.
QValueAxis* CountAxis(const QString& title, double most) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    // At least 4, so that small counts get whole steps: with most = 1 the axis would end at 1.1,
    // its steps would fall below one, and the whole-number labels would repeat. Otherwise a tenth
    // is left above the highest value, so 20 gives 22 before rounding.
    axis->setRange(0, std::max(4.0, most * 1.1));
    axis->setTickCount(6);
    // Rounds the range outwards and may change the tick count set above, which is only a starting
    // point.
    axis->applyNiceNumbers();
    return axis;
}

} // namespace

// The order is shared with the values array in FillTotals, which writes by index: a row added or
// moved here has to be added or moved there too.
const QStringList& JournalWindow::TotalRows() {
    static const QStringList rows = {QStringLiteral("Циклы"),
                                     QStringLiteral("Сборы прибыли"),
                                     QStringLiteral("Приемы самолетов"),
                                     QStringLiteral("Отправлено цепочек"),
                                     QStringLiteral("Награды"),
                                     QStringLiteral("Ключи"),
                                     QStringLiteral("Сбои загрузки"),
                                     QStringLiteral("Повторные входы")};
    return rows;
}

// In the order of the spans in FillTotals, which are matched to these headings by index alone.
const QStringList& JournalWindow::TotalColumns() {
    static const QStringList columns = {QStringLiteral("Сегодня"), QStringLiteral("Вчера"),
                                        QStringLiteral("7 дней"), QStringLiteral("30 дней")};
    return columns;
}

JournalWindow::JournalWindow(std::filesystem::path journalFile, std::function<QString()> nextCycle,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(journalFile)), nextCycle_(std::move(nextCycle)) {
    setWindowTitle(QStringLiteral("Журнал — Tarmaq Bot"));
    setObjectName(QStringLiteral("JournalWindow"));
    resize(DefaultSize);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    nextCycleLabel_ = new QLabel(this);
    nextCycleLabel_->setObjectName(QStringLiteral("NextCycle"));
    QFont bold = nextCycleLabel_->font();
    bold.setBold(true);
    nextCycleLabel_->setFont(bold);
    stateLabel_ = new QLabel(this);
    stateLabel_->setWordWrap(true);
    stateLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(nextCycleLabel_);
    top->addSpacing(24);
    top->addWidget(stateLabel_, 1);
    layout->addLayout(top);

    totals_ = new QGridLayout;
    totals_->setHorizontalSpacing(18);
    // Headings take grid row 0 and row names take column 0, so the value for (r, c) sits at (r +
    // 1, c + 1). FillTotals and TotalText find the cells by that same shift.
    for (int c = 0; c < TotalColumns().size(); ++c) {
        auto* head = new QLabel(TotalColumns()[c], this);
        head->setFont(bold);
        head->setAlignment(Qt::AlignRight);
        totals_->addWidget(head, 0, c + 1);
    }
    for (int r = 0; r < TotalRows().size(); ++r) {
        totals_->addWidget(new QLabel(TotalRows()[r], this), r + 1, 0);
        for (int c = 0; c < TotalColumns().size(); ++c) {
            auto* cell = new QLabel(QStringLiteral("0"), this);
            cell->setAlignment(Qt::AlignRight);
            totals_->addWidget(cell, r + 1, c + 1);
        }
    }
    // An empty column after the last one takes the spare width: with four spans, columns 0 to 4
    // are in use and column 5 stretches, which keeps the figures close to their names.
    totals_->setColumnStretch(TotalColumns().size() + 1, 1);
    layout->addLayout(totals_);

    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(QStringLiteral("График:"), this));
    spanBox_ = new QComboBox(this);
    spanBox_->addItems({QStringLiteral("последние 14 дней"), QStringLiteral("сегодня по часам")});
    spanRow->addWidget(spanBox_);
    spanRow->addStretch(1);
    layout->addLayout(spanRow);
    // Connected after addItems, which makes the first entry current and emits this signal.
    // Earlier, it would run SetChartSpan, which draws into chartView_, before that view is made
    // below.
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetChartSpan(index == 0 ? ChartSpan::Days : ChartSpan::TodayByHour);
    });

    chartView_ = new QChartView(this);
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(260);
    layout->addWidget(chartView_, 3);

    auto* tabs = new QTabWidget(this);
    cycles_ = new CycleTableModel(this);
    cycleTable_ = new QTableView(tabs);
    cycleTable_->setModel(cycles_);
    cycleTable_->verticalHeader()->hide();
    cycleTable_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    cycleTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    cycleTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Has to follow setModel: the header has no sections to resize until it has the model's
    // columns.
    SizeCycleColumns();
    tabs->addTab(cycleTable_, QStringLiteral("Циклы"));
    events_ = new QTableWidget(0, 3, tabs);
    events_->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Событие"), QStringLiteral("Подробно")});
    events_->verticalHeader()->hide();
    events_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events_->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(events_, QStringLiteral("События"));
    layout->addWidget(tabs, 4);

    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Сохранить CSV..."), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    // As tall as the main window's button, with room for the caption.
    for (auto* button : {save, close}) {
        button->setMinimumHeight(25);
        button->setMinimumWidth(button->sizeHint().width() + 24);
    }
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { ChooseCsvFile(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // Comes last because it writes into the labels, grid, chart view and tables made above.
    Refresh();
}

JournalWindow::~JournalWindow() {
    cycles_->SetJournal(nullptr); // the model goes with the window; the journal before it
}

// Keeps a journal once opened, so later calls return at once. On a JournalError the reason stays
// in problem_ for the caller to show, and the next call tries again, which lets a journal that
// appears later be picked up.
bool JournalWindow::OpenJournal() {
    if (journal_)
        return true;
    try {
        journal_ = std::make_unique<journal::Journal>(file_, journal::Journal::Mode::Read);
        problem_.clear();
        cycles_->SetJournal(journal_.get());
        return true;
    } catch (const journal::JournalError& e) {
        problem_ = FromUtf8(e.what());
        return false;
    }
}

void JournalWindow::SizeCycleColumns() {
    // Each column as wide as the widest text it can show, whichever rows are in sight (the
    // digits are not all of one width in every font), and no row is read to find that out.
    QHeaderView* header = cycleTable_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(cycleTable_->font());
    // Room on both sides of the text plus a little spare: a style margin of 2 gives 2 * (2 + 1) +
    // 4 = 10 pixels.
    const int margin =
        2 * (cycleTable_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cycleTable_) +
             1) +
        4;
    for (int column = 0; column < CycleTableModel::ColumnCount; ++column) {
        // Starts from the heading's own width, so that a column of short values still shows its
        // caption in full.
        int width = header->sectionSizeHint(column);
        for (const QString& text : CycleTableModel::WidestTexts(column))
            width = std::max(width, metrics.horizontalAdvance(text) + margin);
        header->resizeSection(column, width);
    }
}

// Safe to call again at any time: it rereads all parts and reopens the journal if needed. A
// JournalError in the middle leaves the parts already filled as they are and puts the reason in
// the state label.
void JournalWindow::Refresh() {
    ShowNextCycle();
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // With no journal the totals and chart are still filled, as zeros, so that the window is
    // complete. FillEvents is left out, since it needs an open journal.
    if (!OpenJournal()) {
        stateLabel_->setText(problem_);
        FillTotals(now);
        FillChart(now);
        return;
    }
    try {
        FillTotals(now);
        FillChart(now);
        cycles_->Reload();
        FillEvents();
        stateLabel_->setText(QStringLiteral("Циклов в журнале: %1").arg(cycles_->rowCount()));
    } catch (const journal::JournalError& e) {
        stateLabel_->setText(FromUtf8(e.what()));
        journal_.reset(); // opened anew on the next refresh
        cycles_->SetJournal(nullptr);
    }
}

// An unset callback and an empty answer are treated alike: both mean that no cycle is due.
void JournalWindow::ShowNextCycle() {
    const QString next = nextCycle_ ? nextCycle_() : QString();
    nextCycleLabel_->setText(next.isEmpty() ? QStringLiteral("Бот не запущен") : next);
}

void JournalWindow::FillTotals(std::int64_t now) {
    // The second argument counts days back, so -1 is the start of tomorrow, and a span ending
    // there takes in all of today.
    const std::int64_t tomorrow = platform::LocalDayStart(now, -1);
    // Today counts as one of the days: "7 days" starts 6 days back and "30 days" starts 29 back.
    // Yesterday ends where today starts.
    const std::pair<std::int64_t, std::int64_t> spans[] = {
        {platform::LocalDayStart(now), tomorrow},
        {platform::LocalDayStart(now, 1), platform::LocalDayStart(now)},
        {platform::LocalDayStart(now, 6), tomorrow},
        {platform::LocalDayStart(now, 29), tomorrow},
    };
    for (int c = 0; c < int(std::size(spans)); ++c) {
        const journal::Totals t =
            journal_ ? journal_->TotalsBetween(spans[c].first, spans[c].second) : journal::Totals{};
        // Same order and length as TotalRows. A value more than there are rows would find no grid
        // item, and the cast below would work on a null pointer.
        const std::int64_t values[] = {
            t.cycles, t.profitCollections, t.accepts, t.chainsSent, t.awards,
            t.keys,   t.failedLoads,       t.relogins};
        for (int r = 0; r < int(std::size(values)); ++r)
            static_cast<QLabel*>(totals_->itemAtPosition(r + 1, c + 1)->widget())
                ->setText(QString::number(values[r]));
    }
}

// Used by the combo box and by callers alike. Setting a different index emits the box's signal,
// which calls this again with the same span; the index then no longer changes, so it goes no
// deeper. If reading fails, the old chart stays up under the new choice, and the next Refresh
// draws the chosen span.
void JournalWindow::SetChartSpan(ChartSpan span) {
    span_ = span;
    spanBox_->setCurrentIndex(span == ChartSpan::Days ? 0 : 1);
    try {
        FillChart(QDateTime::currentSecsSinceEpoch());
    } catch (const journal::JournalError& e) {
        stateLabel_->setText(FromUtf8(e.what()));
    }
}

// Builds a new chart on each call and swaps it in at the end. A JournalError passes through to the
// caller, and since all reading comes before the first chart object is made, nothing is left over
// from it.
void JournalWindow::FillChart(std::int64_t now) {
    // One entry per day (the last is today), or per hour of today.
    struct Entry {
        QString label;
        std::int64_t from, to;
    };
    std::vector<Entry> entries;
    if (span_ == ChartSpan::Days) {
        // Runs from the oldest day to today, each entry ending where the next begins. At back = 0
        // the end is LocalDayStart(now, -1), the start of tomorrow.
        for (int back = ChartDays - 1; back >= 0; --back) {
            const std::int64_t from = platform::LocalDayStart(now, back);
            entries.push_back(
                {QDateTime::fromSecsSinceEpoch(from).toString(QStringLiteral("dd.MM")), from,
                 platform::LocalDayStart(now, back - 1)});
        }
    } else {
        // Hour 23 ends at LocalHourStart(now, 24), so the helper is asked for one hour past the
        // last.
        for (int hour = 0; hour < 24; ++hour)
            entries.push_back({QString::number(hour), platform::LocalHourStart(now, hour),
                               platform::LocalHourStart(now, hour + 1)});
    }
    // Read first: a journal that fails here leaves no chart half made.
    std::vector<journal::Totals> totals;
    for (const Entry& entry : entries)
        totals.push_back(journal_ ? journal_->TotalsBetween(entry.from, entry.to)
                                  : journal::Totals{});

    auto* sent = new QBarSet(QStringLiteral("Отправлено цепочек"));
    auto* profit = new QBarSet(QStringLiteral("Сборы прибыли"));
    sent->setColor(QColor(0x3A, 0x7B, 0xC8));
    profit->setColor(QColor(0x7C, 0xB8, 0x4E));
    // Keys are points on an axis of their own, since a few of them would hardly show beside large
    // counts of chains.
    auto* keys = new QScatterSeries;
    keys->setName(QStringLiteral("Ключи"));
    keys->setMarkerSize(11);
    keys->setColor(QColor(0xE0, 0x9A, 0x10));
    keys->setPointLabelsVisible(true);
    keys->setPointLabelsFormat(QStringLiteral("@yPoint"));
    // Without this, the number over a point near the top would be cut at the edge of the plot.
    keys->setPointLabelsClipping(false);
    QStringList labels;
    double most = 0, mostKeys = 0;
    // Both bar sets get a value for each entry, zeros included, because bars are matched to
    // categories by position. The key points carry their position instead: a key in the third
    // entry has x = 2, the middle of the third category.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const journal::Totals& t = totals[i];
        labels << entries[i].label;
        *sent << double(t.chainsSent);
        *profit << double(t.profitCollections);
        // The highest of both bar sets, as they share the left axis.
        most = std::max({most, double(t.chainsSent), double(t.profitCollections)});
        if (t.keys > 0) {
            keys->append(double(i), double(t.keys)); // only where keys were found
            mostKeys = std::max(mostKeys, double(t.keys));
        }
    }
    auto* bars = new QBarSeries;
    bars->append(sent);
    bars->append(profit);

    auto* chart = new QChart;
    chart->setTitle(span_ == ChartSpan::Days ? QStringLiteral("Последние 14 дней")
                                             : QStringLiteral("Сегодня по часам"));
    chart->addSeries(bars);
    chart->addSeries(keys);
    auto* x = new QBarCategoryAxis;
    // The category axis takes no repeated category, so labels have to differ within one chart; day
    // and month do over this span, and so do the hours.
    x->append(labels);
    x->setTitleText(span_ == ChartSpan::Days ? QStringLiteral("День") : QStringLiteral("Час"));
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = CountAxis(QStringLiteral("Цепочки и сборы"), most);
    chart->addAxis(y, Qt::AlignLeft);
    auto* keyAxis = CountAxis(QStringLiteral("Ключи"), mostKeys);
    chart->addAxis(keyAxis, Qt::AlignRight);
    // A series can be attached only to an axis already added to the chart that holds it, so this
    // follows the addSeries and addAxis calls. The chart owns the series and axes from then on.
    bars->attachAxis(x);
    bars->attachAxis(y);
    keys->attachAxis(x);
    keys->attachAxis(keyAxis);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    // Taken before setChart, after which the view no longer gives it out. On the first call it is
    // the empty chart the view made for itself.
    QChart* old = chartView_->chart();
    chartView_->setChart(chart);
    // Set before the old chart is deleted, so that Chart() does not hand out a deleted one.
    chart_ = chart;
    if (old && old != chart)
        delete old; // the view does not delete a chart it is given a new one for
}

// Needs an open journal, as journal_ is used unchecked; Refresh calls it only after OpenJournal
// succeeded. It asks for at most EventRows events. The table owns its items and deletes the one
// that setItem replaces, so repeated fills do not pile up.
void JournalWindow::FillEvents() {
    const auto events = journal_->Events(EventRows);
    events_->setRowCount(int(events.size()));
    for (int i = 0; i < int(events.size()); ++i) {
        const auto& e = events[std::size_t(i)];
        events_->setItem(i, 0,
                         new QTableWidgetItem(QDateTime::fromSecsSinceEpoch(e.at).toString(
                             QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        events_->setItem(i, 1, new QTableWidgetItem(EventText(e.kind)));
        events_->setItem(i, 2, new QTableWidgetItem(FromUtf8(e.text)));
    }
    // Only the first two columns are fitted to their text; the last one stretches over the rest.
    events_->resizeColumnToContents(0);
    events_->resizeColumnToContents(1);
}

// Returns an empty string on success and otherwise the text to show, so failures do not leave as
// exceptions.
QString JournalWindow::SaveCsvTo(const std::filesystem::path& file) {
    try {
        if (!OpenJournal())
            return problem_;
        // The whole CSV is built in memory first: a journal that fails halfway leaves an existing
        // file untouched.
        std::ostringstream csv;
        journal::WriteCyclesCsv(*journal_, csv);
        platform::ReplaceFileContent(file, csv.str());
        return {};
    } catch (const std::exception& e) {
        return QStringLiteral("CSV не сохранен в %1: %2")
            .arg(QString::fromStdString(platform::PathToUtf8(file)), FromUtf8(e.what()));
    }
}

void JournalWindow::ChooseCsvFile() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить CSV"),
                                     QStringLiteral("journal.csv"), QStringLiteral("CSV (*.csv)"));
    // An empty name means that the dialog was cancelled, and the state label keeps its text.
    if (chosen.isEmpty())
        return;
    // Passed as UTF-16, so that a name with Cyrillic letters does not depend on the system's
    // narrow code page.
    const QString error = SaveCsvTo(std::filesystem::path(chosen.toStdU16String()));
    stateLabel_->setText(error.isEmpty() ? QStringLiteral("CSV сохранен: %1").arg(chosen) : error);
}

// Takes indexes into TotalRows and TotalColumns, without the headings; (0, 0) is the grid cell (1,
// 1). Indexes outside those lists have no item to read.
QString JournalWindow::TotalText(int row, int column) const {
    return static_cast<QLabel*>(totals_->itemAtPosition(row + 1, column + 1)->widget())->text();
}

QString JournalWindow::HeaderText() const {
    return nextCycleLabel_->text() + QLatin1Char('\n') + stateLabel_->text();
}

// The view owns this chart, and the next FillChart deletes it, so callers should not keep the
// pointer.
QChart* JournalWindow::Chart() const {
    return chart_;
}

// Reached from the close button and from the title bar alike. The size is sent out first, while
// the window is still open.
void JournalWindow::closeEvent(QCloseEvent* event) {
    emit Closed(size());
    QWidget::closeEvent(event);
}

} // namespace tarmaq::app
