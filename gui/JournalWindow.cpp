#include "JournalWindow.h"

#include "ChannelRequests.h"
#include "CycleFigures.h"
#include "CycleTableModel.h"
#include "FileSystem.h"
#include "JournalCsv.h"
#include "LocalTime.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarmaq::app {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text);
}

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

// A notice's event in the player's words.
QString NoticeKindText(const std::string& kind) {
    static const std::pair<const char*, const char*> words[] = {
        {"login_refused", "Вход отклонен"},
        {"page_changed", "Страница изменилась"},
        {"pages_back", "Страницы в порядке"},
        {"no_work", "Бот не может работать"},
        {"stopped", "Бот остановлен"},
        {"summary", "Итоги дня"},
        {"test", "Проверка"},
    };
    for (const auto& [name, text] : words)
        if (kind == name)
            return QString::fromUtf8(text);
    return FromUtf8(kind);
}

// What became of a notice on a channel: whether and when it was delivered.
QString DeliveryText(const journal::DeliveryRow& delivery) {
    const QString at = CycleTableModel::TimeText(delivery.at);
    const QString why = delivery.failure.empty()
                            ? QString()
                            : QStringLiteral(" (%1)").arg(FromUtf8(delivery.failure));
    switch (delivery.state) {
    case journal::DeliveryState::Delivered:
        return QStringLiteral("доставлено %1").arg(at);
    case journal::DeliveryState::GivenUp:
        return QStringLiteral("не доставлено, попытки прекращены %1").arg(at) + why;
    case journal::DeliveryState::Waiting:
        break;
    }
    if (delivery.failures == 0)
        return QStringLiteral("отправляется");
    return QStringLiteral("ждет повтора, неудачных попыток: %1").arg(delivery.failures) + why;
}

// A table's first column, the account's name, where all accounts are shown: there, or gone.
void KeepAccountColumn(QTableWidget& table, bool wanted) {
    const QTableWidgetItem* first = table.horizontalHeaderItem(0);
    const bool there = first && first->text() == CycleTableModel::AccountTitle();
    if (wanted && !there) {
        table.insertColumn(0);
        table.setHorizontalHeaderItem(0, new QTableWidgetItem(CycleTableModel::AccountTitle()));
    } else if (!wanted && there) {
        table.removeColumn(0);
    }
}

void Add(journal::Totals& sum, const journal::Totals& more) {
    sum.cycles += more.cycles;
    sum.profitCollections += more.profitCollections;
    sum.accepts += more.accepts;
    sum.chainsSent += more.chainsSent;
    sum.awards += more.awards;
    sum.keys += more.keys;
    sum.failedLoads += more.failedLoads;
    sum.relogins += more.relogins;
    sum.rewards += more.rewards;
    sum.aircraftAccepted += more.aircraftAccepted;
}

// A value axis from 0, labelled in whole numbers.
QValueAxis* CountAxis(const QString& title, double top, int ticks) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setRange(0, top);
    axis->setTickCount(ticks);
    return axis;
}

// The smallest step of 1, 2 or 5 times a power of ten that is at least `least`.
double RoundStep(double least) {
    for (double power = 1;; power *= 10)
        for (const double step : {1.0, 2.0, 5.0})
            if (step * power >= least)
                return step * power;
}

// How large the chart must be for Qt Charts to draw every label whole: it cuts a label
// short rather than let it take more room than the plot gives. Each category as wide as its
// label (an upright one as wide as a line), with Qt's padding on both sides; the counts and
// the axes' titles beside the plot, the plot as tall as the longest upright title, the
// categories below it, the title above and the legend below, each legend entry whole.
QSize RoomForEveryLabel(const QChart& chart, const QAbstractAxis& x, const QStringList& categories,
                        int labelRooms) {
    const QFontMetrics label(x.labelsFont()), title(x.titleFont()), heading(chart.titleFont()),
        legend(chart.legend()->font());
    int longestCategory = 0;
    for (const QString& category : categories)
        longestCategory = std::max(longestCategory, label.horizontalAdvance(category));
    int longestAxisTitle = 0;
    for (const QAbstractAxis* axis : chart.axes(Qt::Vertical))
        longestAxisTitle = std::max(longestAxisTitle, title.horizontalAdvance(axis->titleText()));
    int legendWidth = 0;
    for (const QAbstractSeries* series : chart.series())
        for (const QBarSet* set : static_cast<const QBarSeries*>(series)->barSets())
            legendWidth += legend.horizontalAdvance(set->label()) + 2 * legend.height() + 8;
    const bool upright = x.labelsAngle() != 0;
    // Qt Charts' padding on each side, and its text's own margins.
    constexpr int Padding = 2 * 4 + 2 * 4;
    const int category = (upright ? label.height() : longestCategory) + Padding;
    const int below = (upright ? longestCategory : label.height()) + Padding;
    const int countAxis = label.horizontalAdvance(QStringLiteral("0000")) + title.height() + 16;
    const int margins = 2 * 4 + 2 * 8;
    const int width = std::max(labelRooms * category + 2 * countAxis, legendWidth) + margins;
    const int height = heading.height() + 8 + longestAxisTitle + 2 * label.height() + below +
                       title.height() + 8 + legend.height() + 16 + margins;
    return {width, height};
}

// A scrolling part that asks for all its content's room, and scrolls only when the window
// cannot give it that (Qt's own asks for a few dozen lines at most).
class UpperPart : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        if (!widget())
            return QScrollArea::sizeHint();
        QSize hint = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
        // A wrapped line takes more height at the width it has than at the one it asks for.
        if (widget()->hasHeightForWidth())
            hint.setHeight(std::max(hint.height(),
                                    widget()->heightForWidth(std::max(viewport()->width(), 1))));
        return hint;
    }

protected:
    // The content's layout changed (the chart asks for more room): so did this part's size.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

QString JournalWindow::FigureTitle(std::string_view column) {
    const journal::Figure* figure = journal::FigureOf(column);
    return figure ? QString::fromUtf8(figure->title.data(), qsizetype(figure->title.size()))
                  : QString();
}

JournalWindow::CountScales JournalWindow::AlignedScales(double mostLeft, double mostRight) {
    // Round whole steps, and as many on each side: the two axes share their grid lines.
    constexpr int MostSteps = 5, FewestSteps = 4;
    const double left = RoundStep(std::max(1.0, mostLeft / MostSteps));
    const double right = RoundStep(std::max(1.0, mostRight / MostSteps));
    const int steps =
        std::max({FewestSteps, int(std::ceil(mostLeft / left)), int(std::ceil(mostRight / right))});
    return {left * steps, right * steps, steps + 1};
}

const std::vector<const journal::Figure*>& JournalWindow::TotalFigures() {
    static const std::vector<const journal::Figure*> figures = [] {
        std::vector<const journal::Figure*> totalled;
        for (const auto* figure : CycleTableModel::Figures())
            if (figure->total)
                totalled.push_back(figure);
        return totalled;
    }();
    return figures;
}

const QStringList& JournalWindow::TotalRows() {
    static const QStringList rows = [] {
        QStringList rows = {QStringLiteral("Циклы")};
        for (const auto* figure : TotalFigures())
            rows << QString::fromUtf8(figure->title.data(), qsizetype(figure->title.size()));
        return rows;
    }();
    return rows;
}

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
    // The upper part (the next cycle, the totals, the chart) scrolls: on a small screen the
    // window still fits, the chart is never squeezed until its labels are cut, and the
    // tables below keep their own scrollbars, never beside the upper part's. The buttons
    // stay in sight.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new UpperPart(this);
    scroll->setObjectName(QStringLiteral("JournalBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top_ = top;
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
    // The totals and the chart's span on the left, the chart beside them: the cycles keep
    // the room below.
    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addLayout(totals_);

    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(QStringLiteral("График:"), this));
    spanBox_ = new QComboBox(this);
    spanBox_->addItems({QStringLiteral("последние 14 дней"), QStringLiteral("сегодня по часам")});
    spanRow->addWidget(spanBox_);
    spanRow->addStretch(1);
    left->addSpacing(6);
    left->addLayout(spanRow);
    left->addStretch(1);
    middle->addLayout(left);
    middle->addSpacing(12);
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetChartSpan(index == 0 ? ChartSpan::Days : ChartSpan::TodayByHour);
    });

    chartView_ = new QChartView(this);
    chartView_->setRenderHint(QPainter::Antialiasing);
    middle->addWidget(chartView_, 1);
    layout->addLayout(middle);

    auto* tabs = new QTabWidget(this);
    cycles_ = new CycleTableModel(this);
    cycleTable_ = new QTableView(tabs);
    cycleTable_->setModel(cycles_);
    cycleTable_->verticalHeader()->hide();
    cycleTable_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    cycleTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    cycleTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SizeCycleColumns();
    for (const auto* figure : CycleTableModel::Figures())
        if (!figure->inTable)
            cycleTable_->setColumnHidden(CycleTableModel::ColumnOf(figure->column), true);
    tabs->addTab(cycleTable_, QStringLiteral("Циклы"));
    events_ = new QTableWidget(0, 3, tabs);
    events_->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Событие"), QStringLiteral("Подробно")});
    events_->verticalHeader()->hide();
    events_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events_->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(events_, QStringLiteral("События"));
    notices_ = new QTableWidget(0, 3 + int(NoticeChannels().size()), tabs);
    QStringList noticeHeaders{QStringLiteral("Время"), QStringLiteral("Событие"),
                              QStringLiteral("Текст")};
    for (const auto channel : NoticeChannels())
        noticeHeaders << ChannelTitle(channel);
    notices_->setHorizontalHeaderLabels(noticeHeaders);
    notices_->verticalHeader()->hide();
    notices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    notices_->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(notices_, QStringLiteral("Уведомления"));
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // The tables take what the upper part leaves, and a few rows of them stay in sight
    // however small the screen.
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    tabs->setMinimumHeight(tabs->tabBar()->sizeHint().height() + 5 * (fontMetrics().height() + 6));
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outer->addWidget(tabs);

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
    outer->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { ChooseCsvFile(); });
    underWayTimer_ = new QTimer(this);
    underWayTimer_->setSingleShot(true);
    underWayTimer_->setInterval(UnderWayRefreshMs);
    connect(underWayTimer_, &QTimer::timeout, this, [this] { ApplyCycleUnderWay(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(cycles_, &QAbstractItemModel::modelReset, this, [this] { PlaceAccountColumn(); });

    Refresh();
}

void JournalWindow::SetAccounts(std::vector<AccountJournal> accounts, std::size_t mine) {
    if (accounts.size() < 2 || mine >= accounts.size()) {
        // One account: the window as it has always been.
        if (accountBox_) {
            delete top_->itemAt(0)->widget(); // the box's label
            delete accountBox_;
            accountBox_ = nullptr;
            delete top_->takeAt(0); // the room after them
        }
        accounts_.clear();
        if (all_) {
            all_ = false;
            cycles_->SetJournal(journal_.get());
            Refresh();
        }
        others_.clear();
        return;
    }
    const bool changed = accounts.size() != accounts_.size() || mine != mine_ ||
                         !std::equal(accounts.begin(), accounts.end(), accounts_.begin(),
                                     [](const AccountJournal& a, const AccountJournal& b) {
                                         return a.name == b.name && a.file == b.file;
                                     });
    accounts_ = std::move(accounts);
    mine_ = mine;
    // The journals read till now go once the table has the new ones.
    std::vector<std::unique_ptr<journal::Journal>> before;
    if (changed)
        before = std::exchange(others_, {});
    others_.resize(accounts_.size());
    if (!accountBox_) {
        // Before the line about the next cycle: the choice is the whole window's.
        auto* label = new QLabel(QStringLiteral("Аккаунт:"), this);
        accountBox_ = new QComboBox(this);
        accountBox_->setObjectName(QStringLiteral("JournalAccount"));
        accountBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        label->setBuddy(accountBox_);
        top_->insertSpacing(0, 24);
        top_->insertWidget(0, accountBox_);
        top_->insertWidget(0, label);
        connect(accountBox_, &QComboBox::activated, this,
                [this](int index) { ShowAllAccounts(index == 1); });
    }
    {
        const QSignalBlocker quiet(accountBox_);
        accountBox_->clear();
        accountBox_->addItems({accounts_[mine_].name, QStringLiteral("Все аккаунты")});
        accountBox_->setCurrentIndex(all_ ? 1 : 0);
    }
    if (all_ && changed)
        Refresh();
}

void JournalWindow::ShowAllAccounts(bool all) {
    if (accounts_.empty())
        all = false;
    if (accountBox_) {
        const QSignalBlocker quiet(accountBox_);
        accountBox_->setCurrentIndex(all ? 1 : 0);
    }
    if (all == all_)
        return;
    all_ = all;
    if (!all_) {
        cycles_->SetJournal(journal_.get());
        others_.clear();
        others_.resize(accounts_.size());
    }
    Refresh();
}

void JournalWindow::OpenOthers() {
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
        if (i == mine_ || others_[i])
            continue;
        std::error_code error;
        if (!std::filesystem::exists(accounts_[i].file, error))
            continue; // an account that has not recorded a cycle yet
        try {
            others_[i] =
                std::make_unique<journal::Journal>(accounts_[i].file, journal::Journal::Mode::Read);
        } catch (const journal::JournalError& e) {
            problem_ += (problem_.isEmpty() ? QString() : QStringLiteral(" ")) + FromUtf8(e.what());
        }
    }
}

std::vector<const journal::Journal*> JournalWindow::ShownJournals() const {
    if (!all_)
        return {journal_.get()};
    std::vector<const journal::Journal*> journals;
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        journals.push_back(i == mine_ ? journal_.get() : others_[i].get());
    return journals;
}

journal::Totals JournalWindow::TotalsBetween(std::int64_t from, std::int64_t to) const {
    journal::Totals sum;
    for (const journal::Journal* journal : ShownJournals())
        if (journal)
            Add(sum, journal->TotalsBetween(from, to));
    return sum;
}

void JournalWindow::ShowAccountsCycles() {
    std::vector<CycleTableModel::Account> shown;
    const auto journals = ShownJournals();
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        shown.push_back({accounts_[i].name, journals[i]});
    cycles_->SetAccounts(std::move(shown), mine_);
}

void JournalWindow::PlaceAccountColumn() {
    if (!cycles_->ShowsAccounts())
        return;
    // First, as wide as the longest name.
    QHeaderView* header = cycleTable_->horizontalHeader();
    const int column = CycleTableModel::AccountColumn();
    header->moveSection(header->visualIndex(column), 0);
    const QFontMetrics metrics(cycleTable_->font());
    int width = header->sectionSizeHint(column);
    for (const AccountJournal& account : accounts_)
        width = std::max(width, metrics.horizontalAdvance(account.name) + 2 * metrics.height());
    header->resizeSection(column, width);
}

JournalWindow::~JournalWindow() {
    cycles_->SetJournal(nullptr); // the model goes with the window; the journal before it
}

bool JournalWindow::OpenJournal() {
    if (journal_)
        return true;
    try {
        journal_ = std::make_unique<journal::Journal>(file_, journal::Journal::Mode::Read);
        problem_.clear();
        if (!all_)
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
    // The font the style sheet gives, not the one before it.
    cycleTable_->ensurePolished();
    header->ensurePolished();
    const QFontMetrics metrics(cycleTable_->font());
    const int margin =
        2 * (cycleTable_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cycleTable_) +
             1) +
        2;
    for (int column = 0; column < CycleTableModel::ColumnCount(); ++column) {
        int width = header->sectionSizeHint(column);
        for (const QString& text : CycleTableModel::WidestTexts(column))
            width = std::max(width, metrics.horizontalAdvance(text) + margin);
        header->resizeSection(column, width);
    }
}

void JournalWindow::Refresh() {
    ShowNextCycle();
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const bool opened = OpenJournal();
    if (all_) {
        // Every account's: one whose journal is not there yet has nothing to show.
        std::error_code error;
        if (opened || !std::filesystem::exists(file_, error))
            problem_.clear();
        OpenOthers();
    } else if (!opened) {
        stateLabel_->setText(problem_);
        FillTotals(now);
        FillChart(now);
        return;
    }
    try {
        FillTotals(now);
        FillChart(now);
        if (all_) {
            ShowAccountsCycles();
        } else {
            cycles_->Reload();
        }
        FillEvents();
        FillNotices();
        const QString count = QStringLiteral("Циклов в журнале: %1").arg(cycles_->rowCount());
        stateLabel_->setText(all_ && !problem_.isEmpty() ? problem_ + QLatin1Char('\n') + count
                                                         : count);
    } catch (const journal::JournalError& e) {
        stateLabel_->setText(FromUtf8(e.what()));
        cycles_->SetJournal(nullptr); // the table lets go of the journals first
        journal_.reset();             // opened anew on the next refresh
        others_.clear();
        others_.resize(accounts_.size());
    }
}

void JournalWindow::ShowNextCycle() {
    const QString next = nextCycle_ ? nextCycle_() : QString();
    nextCycleLabel_->setText(next.isEmpty() ? QStringLiteral("Бот не запущен") : next);
}

void JournalWindow::FillTotals(std::int64_t now) {
    const std::int64_t tomorrow = platform::LocalDayStart(now, -1);
    const std::pair<std::int64_t, std::int64_t> spans[] = {
        {platform::LocalDayStart(now), tomorrow},
        {platform::LocalDayStart(now, 1), platform::LocalDayStart(now)},
        {platform::LocalDayStart(now, 6), tomorrow},
        {platform::LocalDayStart(now, 29), tomorrow},
    };
    for (int c = 0; c < int(std::size(spans)); ++c) {
        const journal::Totals t = TotalsBetween(spans[c].first, spans[c].second);
        std::vector<std::int64_t> values = {t.cycles};
        for (const auto* figure : TotalFigures())
            values.push_back(t.*figure->total);
        for (int r = 0; r < int(values.size()); ++r)
            static_cast<QLabel*>(totals_->itemAtPosition(r + 1, c + 1)->widget())
                ->setText(QString::number(values[std::size_t(r)]));
    }
}

void JournalWindow::SetChartSpan(ChartSpan span) {
    span_ = span;
    spanBox_->setCurrentIndex(span == ChartSpan::Days ? 0 : 1);
    try {
        FillChart(QDateTime::currentSecsSinceEpoch());
    } catch (const journal::JournalError& e) {
        stateLabel_->setText(FromUtf8(e.what()));
    }
}

void JournalWindow::FillChart(std::int64_t now) {
    // One entry per day (the last is today), or per hour of today.
    struct Entry {
        QString label;
        std::int64_t from, to;
    };
    std::vector<Entry> entries;
    if (span_ == ChartSpan::Days) {
        for (int back = ChartDays - 1; back >= 0; --back) {
            const std::int64_t from = platform::LocalDayStart(now, back);
            entries.push_back(
                {QDateTime::fromSecsSinceEpoch(from).toString(QStringLiteral("dd.MM")), from,
                 platform::LocalDayStart(now, back - 1)});
        }
    } else {
        for (int hour = 0; hour < 24; ++hour)
            entries.push_back({QString::number(hour), platform::LocalHourStart(now, hour),
                               platform::LocalHourStart(now, hour + 1)});
    }
    // Read first: a journal that fails here leaves no chart half made.
    std::vector<journal::Totals> totals;
    for (const Entry& entry : entries)
        totals.push_back(TotalsBetween(entry.from, entry.to));

    auto* sent = new QBarSet(FigureTitle("sent"));
    auto* profit = new QBarSet(FigureTitle("profit_collected"));
    auto* keys = new QBarSet(FigureTitle("keys"));
    sent->setColor(QColor(0x3A, 0x7B, 0xC8));
    profit->setColor(QColor(0x7C, 0xB8, 0x4E));
    keys->setColor(QColor(0xE0, 0x9A, 0x10));
    QStringList labels;
    double most = 0, mostKeys = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const journal::Totals& t = totals[i];
        labels << entries[i].label;
        *sent << double(t.chainsSent);
        *profit << double(t.profitCollections);
        most = std::max({most, double(t.chainsSent), double(t.profitCollections)});
        *keys << double(t.keys);
        mostKeys = std::max(mostKeys, double(t.keys));
    }
    auto* bars = new QBarSeries;
    bars->append(sent);
    bars->append(profit);
    // The keys on the right axis as a bar of their own beside the two, never over them: a
    // second series gets the right half of each day's room, and a bar as wide as each of
    // the first series' two.
    auto* keyBars = new QBarSeries;
    keyBars->append(keys);
    keyBars->setBarWidth(bars->barWidth() / 2);

    auto* chart = new QChart;
    chart->setTitle(span_ == ChartSpan::Days ? QStringLiteral("Последние 14 дней")
                                             : QStringLiteral("Сегодня по часам"));
    chart->addSeries(bars);
    chart->addSeries(keyBars);
    QAbstractAxis* x;
    int labelRooms; // how many parts of the axis' width Qt Charts gives each label
    if (span_ == ChartSpan::Days) {
        // Fourteen dates side by side beside the totals: upright, each whole.
        auto* days = new QBarCategoryAxis;
        days->append(labels);
        days->setLabelsAngle(-90);
        x = days;
        labelRooms = int(labels.size());
    } else {
        // The hours as a clock's: every second one on the line between two hours' bars,
        // the room of 24 labels being more than the chart has beside the totals.
        auto* hours = new QCategoryAxis;
        hours->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        hours->setStartValue(-2.5);
        labels.clear();
        for (int hour = 0; hour <= 24; hour += 2) {
            labels << QString::number(hour);
            hours->append(labels.back(), hour - 0.5);
        }
        hours->setRange(-0.5, 23.5);
        x = hours;
        labelRooms = int(labels.size()) + 1;
    }
    x->setTitleText(span_ == ChartSpan::Days ? QStringLiteral("День") : QStringLiteral("Час"));
    chart->addAxis(x, Qt::AlignBottom);
    const CountScales scales = AlignedScales(most, mostKeys);
    auto* y = CountAxis(QStringLiteral("Цепочки и сборы"), scales.leftTop, scales.ticks);
    chart->addAxis(y, Qt::AlignLeft);
    auto* keyAxis = CountAxis(FigureTitle("keys"), scales.rightTop, scales.ticks);
    chart->addAxis(keyAxis, Qt::AlignRight);
    bars->attachAxis(x);
    bars->attachAxis(y);
    keyBars->attachAxis(x);
    keyBars->attachAxis(keyAxis);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    QChart* old = chartView_->chart();
    chartView_->setChart(chart);
    chartView_->setMinimumSize(RoomForEveryLabel(*chart, *x, labels, labelRooms));
    chart_ = chart;
    if (old && old != chart)
        delete old; // the view does not delete a chart it is given a new one for
}

void JournalWindow::FillEvents() {
    // Newest first; every account's together where all are shown, each with its account.
    struct Shown {
        std::size_t account;
        journal::EventRow event;
    };
    std::vector<Shown> events;
    const auto journals = ShownJournals();
    for (std::size_t account = 0; account < journals.size(); ++account)
        if (journals[account])
            for (auto& event : journals[account]->Events(EventRows))
                events.push_back({account, std::move(event)});
    std::stable_sort(events.begin(), events.end(),
                     [](const Shown& a, const Shown& b) { return a.event.at > b.event.at; });
    if (events.size() > std::size_t(EventRows))
        events.resize(std::size_t(EventRows));
    KeepAccountColumn(*events_, all_);
    const int first = all_ ? 1 : 0;
    events_->setRowCount(int(events.size()));
    for (int i = 0; i < int(events.size()); ++i) {
        const auto& [account, e] = events[std::size_t(i)];
        if (all_)
            events_->setItem(i, 0, new QTableWidgetItem(accounts_[account].name));
        events_->setItem(i, first, new QTableWidgetItem(CycleTableModel::TimeText(e.at)));
        events_->setItem(i, first + 1, new QTableWidgetItem(EventText(e.kind)));
        events_->setItem(i, first + 2, new QTableWidgetItem(FromUtf8(e.text)));
    }
    for (int column = 0; column < first + 2; ++column)
        events_->resizeColumnToContents(column);
}

const std::vector<notify::Channel>& JournalWindow::NoticeChannels() {
    static const std::vector<notify::Channel> channels{
        notify::Channel::Telegram, notify::Channel::Ntfy, notify::Channel::Webhook};
    return channels;
}

QString JournalWindow::ChannelTitle(notify::Channel channel) {
    // The webhook's word begins the column's title with a capital, ntfy's name never does.
    return channel == notify::Channel::Webhook ? QStringLiteral("Вебхук")
                                               : QString::fromUtf8(notify::ChannelName(channel));
}

void JournalWindow::FillNotices() {
    struct Shown {
        std::size_t account;
        journal::NoticeRow notice;
    };
    std::vector<Shown> notices;
    const auto journals = ShownJournals();
    for (std::size_t account = 0; account < journals.size(); ++account)
        if (journals[account])
            for (auto& notice : journals[account]->Notices(NoticeRows))
                notices.push_back({account, std::move(notice)});
    std::stable_sort(notices.begin(), notices.end(),
                     [](const Shown& a, const Shown& b) { return a.notice.at > b.notice.at; });
    if (notices.size() > std::size_t(NoticeRows))
        notices.resize(std::size_t(NoticeRows));
    KeepAccountColumn(*notices_, all_);
    const int first = all_ ? 1 : 0;
    notices_->setRowCount(int(notices.size()));
    for (int i = 0; i < int(notices.size()); ++i) {
        const auto& [account, n] = notices[std::size_t(i)];
        if (all_)
            notices_->setItem(i, 0, new QTableWidgetItem(accounts_[account].name));
        notices_->setItem(i, first, new QTableWidgetItem(CycleTableModel::TimeText(n.at)));
        notices_->setItem(i, first + 1, new QTableWidgetItem(NoticeKindText(n.kind)));
        notices_->setItem(i, first + 2, new QTableWidgetItem(FromUtf8(n.text)));
        for (int c = 0; c < int(NoticeChannels().size()); ++c) {
            const char* key = notify::ChannelKey(NoticeChannels()[std::size_t(c)]);
            const auto delivery =
                std::find_if(n.deliveries.begin(), n.deliveries.end(),
                             [&](const journal::DeliveryRow& d) { return d.channel == key; });
            // A channel that was off when the notice was made got none.
            notices_->setItem(i, first + 3 + c,
                              new QTableWidgetItem(delivery == n.deliveries.end()
                                                       ? QStringLiteral("—")
                                                       : DeliveryText(*delivery)));
        }
    }
    for (int column = 0; column < notices_->columnCount() - 1; ++column)
        if (column != first + 2)
            notices_->resizeColumnToContents(column);
}

void JournalWindow::ShowCycleUnderWay(const journal::CycleRow& row) {
    underWay_ = row;
    if (!underWayTimer_->isActive())
        underWayTimer_->start();
}

void JournalWindow::ApplyCycleUnderWay() {
    if (!underWay_ || (!journal_ && !all_))
        return;
    const journal::CycleRow row = *std::exchange(underWay_, std::nullopt);
    if (cycles_->ShowCycleUnderWay(row))
        return;
    if (all_ && !journal_) {
        // The account's first cycle: its journal is there now, and read with the others'.
        if (OpenJournal())
            ShowAccountsCycles();
        cycles_->ShowCycleUnderWay(row);
        return;
    }
    // A cycle begun since the last read: the rows are read again, and it is among them.
    cycles_->Reload();
    stateLabel_->setText(QStringLiteral("Циклов в журнале: %1").arg(cycles_->rowCount()));
}

QRect JournalWindow::FittedGeometry(QSize wanted, const QRect& available) {
    // The frame is not known before the window is shown: room as a title bar and a border
    // usually take.
    constexpr int Border = 8, TitleBar = 32;
    const QRect room = available.adjusted(Border, TitleBar, -Border, -Border);
    QRect fitted(QPoint(), wanted.boundedTo(room.size()).expandedTo(QSize(1, 1)));
    fitted.moveCenter(room.center());
    fitted.moveTopLeft(
        QPoint(std::max(fitted.left(), room.left()), std::max(fitted.top(), room.top())));
    return fitted;
}

void JournalWindow::PlaceOn(const QScreen* screen, QSize wanted) {
    wanted_ = wanted;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(wanted);
    } else {
        setGeometry(FittedGeometry(wanted, screen->availableGeometry()));
    }
    placed_ = size();
}

QSize JournalWindow::ChosenSize() const {
    // Made smaller to fit a small or scaled screen, and not resized since: the size to keep
    // is still the one asked for, which the next opening fits to its own screen.
    return size() == placed_ && wanted_.isValid() ? wanted_ : size();
}

const QStringList& JournalWindow::CsvFilters() {
    static const QStringList filters = {QStringLiteral("CSV для Excel (*.csv)"),
                                        QStringLiteral("CSV (RFC 4180) (*.csv)")};
    return filters;
}

journal::CsvForm JournalWindow::ExcelForm() {
    const auto utf8 = [](const QString& text) { return text.toUtf8().toStdString(); };
    journal::CsvForm form;
    form.separator = ';';
    form.byteOrderMark = true;
    form.playerTitles = true;
    form.shownOrder = true; // as the table's columns stand
    form.startedTitle = utf8(CycleTableModel::Title(CycleTableModel::Started));
    form.endedTitle = utf8(CycleTableModel::Title(CycleTableModel::Ended));
    form.wayTitle = utf8(CycleTableModel::Title(CycleTableModel::Way));
    form.outcomeTitle = utf8(CycleTableModel::Title(CycleTableModel::Outcome));
    form.accountTitle = utf8(CycleTableModel::AccountTitle());
    form.time = [utf8](std::int64_t at) { return utf8(CycleTableModel::TimeText(at)); };
    form.way = [utf8](std::string_view way) {
        return utf8(CycleTableModel::WayText(std::string(way)));
    };
    form.outcome = [utf8](journal::Outcome outcome) {
        return utf8(CycleTableModel::OutcomeText(outcome));
    };
    return form;
}

QString JournalWindow::SaveCsvTo(const std::filesystem::path& file, CsvKind kind) {
    try {
        const journal::CsvForm& form = kind == CsvKind::Excel ? ExcelForm() : journal::Rfc4180();
        std::ostringstream csv;
        if (all_) {
            // Every account's cycles, whose each is in the first column.
            // A journal that cannot be read is said, never left out unsaid.
            problem_.clear();
            std::error_code error;
            if (!OpenJournal() && std::filesystem::exists(file_, error))
                return problem_;
            problem_.clear();
            OpenOthers();
            if (!problem_.isEmpty())
                return problem_;
            std::vector<journal::NamedJournal> named;
            const auto journals = ShownJournals();
            for (std::size_t i = 0; i < accounts_.size(); ++i)
                named.push_back({accounts_[i].name.toUtf8().toStdString(), journals[i]});
            journal::WriteAccountsCyclesCsv(named, csv, form);
        } else {
            if (!OpenJournal())
                return problem_;
            journal::WriteCyclesCsv(*journal_, csv, form);
        }
        platform::ReplaceFileContent(file, csv.str());
        LastCsvFolder() = QFileInfo(QString::fromStdU16String(file.u16string())).absolutePath();
        return {};
    } catch (const std::exception& e) {
        return QStringLiteral("CSV не сохранен в %1: %2")
            .arg(QString::fromStdString(platform::PathToUtf8(file)), FromUtf8(e.what()));
    }
}

namespace {

// The dialog's list of files in Russian whatever the system's language: sizes and times
// as this program writes them, its folders called so.
class RussianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        switch (index.column()) {
        case 1:
            return files->isDir(source)
                       ? QString()
                       : russian.formattedDataSize(files->size(source), 1,
                                                   QLocale::DataSizeTraditionalFormat);
        case 2: {
            // The system's own words for a type may be in another language.
            if (files->isDir(source))
                return QStringLiteral("Папка");
            const QString suffix = files->fileInfo(source).suffix();
            return suffix.isEmpty() ? QStringLiteral("Файл")
                                    : QStringLiteral("Файл %1").arg(suffix.toUpper());
        }
        case 3:
            return files->lastModified(source).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const Titles[] = {"Имя", "Размер", "Тип", "Изменен"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(std::size(Titles)))
            return QString::fromUtf8(Titles[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

QString& JournalWindow::LastCsvFolder() {
    static QString folder; // for as long as the program runs, whichever window saves
    return folder;
}

QString JournalWindow::CsvFileName(QDate day) {
    return QStringLiteral("journal-%1.csv").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

QFileDialog* JournalWindow::MakeCsvDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Сохранить CSV"));
    // Qt's own dialog, so that its texts are Qt's Russian ones and ours.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setProxyModel(new RussianFileList(dialog));
    QString folder = LastCsvFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath(); // no documents folder: none is made for a file
    dialog->setDirectory(folder);
    dialog->setNameFilters(CsvFilters());
    dialog->selectNameFilter(CsvFilters()[int(CsvKind::Excel)]);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(CsvFileName(QDate::currentDate()));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    return dialog;
}

void JournalWindow::ChooseCsvFile() {
    QFileDialog* dialog = MakeCsvDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& chosen) {
        const CsvKind kind = dialog->selectedNameFilter() == CsvFilters()[int(CsvKind::Excel)]
                                 ? CsvKind::Excel
                                 : CsvKind::Rfc4180;
        const QString error = SaveCsvTo(std::filesystem::path(chosen.toStdU16String()), kind);
        stateLabel_->setText(error.isEmpty() ? QStringLiteral("CSV сохранен: %1").arg(chosen)
                                             : error);
    });
    dialog->open();
}

QString JournalWindow::TotalText(int row, int column) const {
    return static_cast<QLabel*>(totals_->itemAtPosition(row + 1, column + 1)->widget())->text();
}

QString JournalWindow::HeaderText() const {
    return nextCycleLabel_->text() + QLatin1Char('\n') + stateLabel_->text();
}

QChart* JournalWindow::Chart() const {
    return chart_;
}

void JournalWindow::closeEvent(QCloseEvent* event) {
    emit Closed(ChosenSize());
    QWidget::closeEvent(event);
}

} // namespace tarmaq::app
