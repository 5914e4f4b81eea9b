/*
 * Serves cycle rows to a table view lazily, either from one journal or merged from several
 * accounts' journals. Reload fixes each journal's newest cycle id and the row count, and later
 * reads pass that id. With one journal, RowAt looks rows up in a small cache of blocks, and the
 * cycle under way overlays row 0; with accounts, MergeDownTo extends one merged list as deeper
 * rows are asked for. The journals are borrowed, so the owner detaches them with SetJournal before
 * destroying them.
 */
#include "CycleTableModel.h"

#include "Journal.h"

#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <limits>

namespace tarmaq::app {

namespace {

// Enough for the screens a table fills and a little scrolling back and forth.
constexpr std::size_t KeptBlocks = 8;

} // namespace

const std::vector<const journal::Figure*>& CycleTableModel::Figures() {
    static const std::vector<const journal::Figure*> figures(journal::FiguresAsShown().begin(),
                                                             journal::FiguresAsShown().end());
    return figures;
}

// FirstFigure is 4, after the four own columns, so the figure at position 2 is column 6. Data and
// Title undo the same offset.
int CycleTableModel::ColumnOf(std::string_view figure) {
    const auto& figures = Figures();
    for (std::size_t i = 0; i < figures.size(); ++i)
        if (figures[i]->column == figure)
            return FirstFigure + int(i);
    return -1;
}

QString CycleTableModel::Title(int column) {
    // One title for each column before FirstFigure, in the enum's order: a column added there
    // needs its title here, or the index runs past the array.
    static const char* const Own[] = {"Начало", "Конец", "Вход", "Итог"};
    if (column >= 0 && column < FirstFigure)
        return QString::fromUtf8(Own[column]);
    if (column < FirstFigure || column >= ColumnCount())
        return {};
    // The title is built from pointer and length, so it need not end in a null. Just the first
    // space becomes a line break: "a b c" gives "a" over "b c".
    QString title =
        QString::fromUtf8(Figures()[std::size_t(column - FirstFigure)]->title.data(),
                          qsizetype(Figures()[std::size_t(column - FirstFigure)]->title.size()));
    // Two lines: the columns of counts stay narrow.
    if (const auto space = title.indexOf(QLatin1Char(' ')); space > 0)
        title[space] = QLatin1Char('\n');
    return title;
}

QString CycleTableModel::TimeText(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch)
        .toString(QStringLiteral("dd.MM.yy HH:mm"));
}

// Any word other than "portal" reads as the game's site, an unknown one too.
QString CycleTableModel::WayText(const std::string& way) {
    return way == "portal" ? QStringLiteral("портал") : QStringLiteral("сайт игры");
}

QString CycleTableModel::Text(const journal::CycleRow& row, int column) {
    switch (column) {
    case Started:
        return TimeText(row.started);
    case Ended:
        return row.ended ? TimeText(*row.ended) : QString();
    case Way:
        return WayText(row.way);
    case Outcome:
        return OutcomeText(row.outcome);
    default:
        break;
    }
    if (column < FirstFigure || column >= ColumnCount())
        return {};
    // A figure without a value gives an empty text, which keeps it apart from a count of 0.
    const auto value = Figures()[std::size_t(column - FirstFigure)]->get(row);
    return value ? QString::number(*value) : QString();
}

bool CycleTableModel::ShowCycleUnderWay(const journal::CycleRow& row) {
    if (ShowsAccounts()) {
        // The account's newest cycle is among the first rows: others' begun since come before.
        for (std::size_t i = 0; i < accountRows_.size(); ++i) {
            AccountRow& shown = accountRows_[i];
            if (shown.account != mine_ || shown.row.id != row.id)
                continue;
            shown.row = row;
            emit dataChanged(index(int(i), 0), index(int(i), AccountColumn()));
            return true;
        }
        // Reached too when the cycle is in the journal but the view has not scrolled down to it:
        // the search covers the merged rows alone.
        return false;
    }
    // With one journal the cycle under way can only be row 0, so its id is checked against the
    // newest id of the last Reload.
    if (!journal_ || count_ == 0 || row.id != newest_)
        return false;
    // The cached block keeps the row as first read; RowAt prefers this copy until Reload drops it.
    underWay_ = row;
    emit dataChanged(index(0, 0), index(0, ColumnCount() - 1));
    return true;
}

void CycleTableModel::SetJournal(const journal::Journal* journal) {
    const bool columnsChange = ShowsAccounts();
    if (columnsChange)
        beginRemoveColumns({}, AccountColumn(), AccountColumn());
    // Emptying accounts_ is what lowers columnCount, so it has to happen between the begin and end
    // calls. With count_ at 0, a view that reacts to the removed column finds no rows to ask for;
    // the reset in Reload announces the new ones.
    accounts_.clear();
    accountRows_.clear();
    sources_.clear();
    count_ = 0;
    if (columnsChange)
        endRemoveColumns();
    journal_ = journal;
    Reload();
}

void CycleTableModel::SetAccounts(std::vector<Account> accounts, std::size_t mine) {
    if (accounts.empty()) {
        SetJournal(nullptr);
        return;
    }
    const bool columnsChange = !ShowsAccounts();
    if (columnsChange) {
        // The rows go first, so that a view never asks the one journal for the new column.
        beginResetModel();
        journal_ = nullptr;
        blocks_.clear();
        underWay_.reset();
        count_ = 0;
        endResetModel();
        beginInsertColumns({}, AccountColumn(), AccountColumn());
    }
    // Filling accounts_ makes columnCount grow by one, hence its place between the begin and end
    // of the insertion. `mine` is an index into this list.
    accounts_ = std::move(accounts);
    mine_ = mine;
    if (columnsChange)
        endInsertColumns();
    Reload();
}

QString CycleTableModel::AccountOf(int row) const {
    if (!ShowsAccounts() || row < 0 || !MergeDownTo(std::size_t(row) + 1))
        return {};
    return accounts_[accountRows_[std::size_t(row)].account].name;
}

// Merges the journals step by step, comparing the first waiting row of each. With starts 100, 90
// in account 0 and 100, 95 in account 1, the order is 100 (account 1), 100 (account 0), 95, 90.
bool CycleTableModel::MergeDownTo(std::size_t wanted) const {
    try {
        while (accountRows_.size() < wanted) {
            // The newest of the accounts' next cycles; of those begun at the same second, the
            // later account's, as the CSV has them the other way round.
            std::optional<std::size_t> next;
            for (std::size_t i = 0; i < sources_.size(); ++i) {
                Source& source = sources_[i];
                // A source is refilled before the comparison, since an empty queue would let an
                // older cycle of another account go first. An account with no journal has count 0,
                // so its null pointer is not used. A count of 600 is read at offsets 0, 256 and
                // 512.
                if (source.ahead.empty() && source.read < source.count) {
                    auto rows = accounts_[i].journal->Cycles(source.read, BlockRows, source.newest);
                    source.read += std::int64_t(rows.size());
                    if (rows.empty())
                        source.count = source.read; // gone since (old rows pruned)
                    source.ahead.assign(std::make_move_iterator(rows.begin()),
                                        std::make_move_iterator(rows.end()));
                }
                if (!source.ahead.empty() && (!next || source.ahead.front().started >=
                                                           sources_[*next].ahead.front().started))
                    next = i;
            }
            if (!next)
                return false;
            // Growing this vector can move its rows, so a pointer from RowAt holds only until a
            // deeper row is merged.
            accountRows_.push_back({*next, std::move(sources_[*next].ahead.front())});
            sources_[*next].ahead.pop_front();
        }
        return true;
    } catch (const journal::JournalError&) {
        // The rows merged so far stay, and `read` moves on only after a successful read, so the
        // next call tries the same block again.
        return false;
    }
}

void CycleTableModel::Reload() {
    beginResetModel();
    blocks_.clear();
    underWay_.reset();
    count_ = 0;
    if (ShowsAccounts()) {
        accountRows_.clear();
        sources_.assign(accounts_.size(), {});
        std::int64_t count = 0;
        try {
            for (std::size_t i = 0; i < accounts_.size(); ++i) {
                if (!accounts_[i].journal)
                    continue;
                sources_[i].newest = accounts_[i].journal->NewestCycleId();
                sources_[i].count = accounts_[i].journal->CycleCount(sources_[i].newest);
                count += sources_[i].count;
            }
        } catch (const journal::JournalError&) {
            count = 0; // the window says what is wrong; the table stays empty
            // One unreadable journal empties the whole table: with fresh sources, whose counts are
            // 0, MergeDownTo finds nothing to read.
            sources_.assign(accounts_.size(), {});
        }
        // Qt counts rows in int, so a larger 64-bit count is capped rather than wrapped.
        count_ = int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
    } else if (journal_) {
        try {
            newest_ = journal_->NewestCycleId();
            count_ = int(std::min<std::int64_t>(journal_->CycleCount(newest_),
                                                std::numeric_limits<int>::max()));
        } catch (const journal::JournalError&) {
            count_ = 0; // the window says what is wrong; the table stays empty
        }
    }
    endResetModel();
}

int CycleTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int CycleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount() + (ShowsAccounts() ? 1 : 0);
}

// Null means no such row or a failed read. With one journal, journal_ must be set and row not
// negative; data checks both first. Use the pointer before the next call, which may drop its
// block.
const journal::CycleRow* CycleTableModel::RowAt(int row) const {
    if (ShowsAccounts())
        return row >= 0 && MergeDownTo(std::size_t(row) + 1) ? &accountRows_[std::size_t(row)].row
                                                             : nullptr;
    if (row == 0 && underWay_)
        return &*underWay_;
    // Rounds down to the block's first row: row 300 lies in the block from 256, at position 44.
    const std::int64_t first = row / BlockRows * std::int64_t(BlockRows);
    auto found = std::find_if(blocks_.begin(), blocks_.end(),
                              [&](const Block& b) { return b.first == first; });
    if (found == blocks_.end()) {
        Block block{first, {}};
        try {
            block.rows = journal_->Cycles(first, BlockRows, newest_);
        } catch (const journal::JournalError&) {
            return nullptr;
        }
        // Blocks leave in the order they were loaded, as a hit does not move one forward; at most
        // 8 of 256 rows stay. A failed read is not cached, so it is tried again.
        blocks_.push_front(std::move(block));
        if (blocks_.size() > KeptBlocks)
            blocks_.pop_back();
        found = blocks_.begin();
    }
    const std::size_t at = std::size_t(row - first);
    return at < found->rows.size() ? &found->rows[at] : nullptr;
}

QStringList CycleTableModel::WidestTexts(int column) {
    // Puts each digit in place of every 'd', from "00.00.00 00:00" to "99.99.99 99:99". These need
    // not be real dates, only cover whichever digit is widest in the font.
    const auto digits = [](const char* pattern) {
        QStringList texts;
        for (char digit = '0'; digit <= '9'; ++digit)
            texts << QString::fromLatin1(pattern).replace(QLatin1Char('d'), QLatin1Char(digit));
        return texts;
    };
    switch (column) {
    case Started:
    case Ended:
        return digits("dd.dd.dd dd:dd");
    case Way:
        return {WayText("portal"), WayText("game")};
    case Outcome: {
        QStringList texts;
        // An outcome added to the enum must be listed here as well, or its text is not measured
        // for the column's width.
        for (const auto outcome :
             {journal::Outcome::UnderWay, journal::Outcome::Done, journal::Outcome::Idle,
              journal::Outcome::Stalled, journal::Outcome::Stopped, journal::Outcome::WaitingLogin,
              journal::Outcome::LoginRefused})
            texts << OutcomeText(outcome);
        return texts;
    }
    default:
        break;
    }
    if (column < FirstFigure || column >= ColumnCount())
        return {};
    if (Figures()[std::size_t(column - FirstFigure)]->kind == journal::FigureKind::Flag)
        return {QStringLiteral("0"), QStringLiteral("1")};
    return digits("dddd");
}

QString CycleTableModel::OutcomeText(journal::Outcome outcome) {
    switch (outcome) {
    case journal::Outcome::UnderWay:
        return QStringLiteral("идет");
    case journal::Outcome::Done:
        return QStringLiteral("выполнен");
    case journal::Outcome::Idle:
        return QStringLiteral("нечего делать");
    case journal::Outcome::Stalled:
        return QStringLiteral("не завершен");
    case journal::Outcome::Stopped:
        return QStringLiteral("остановлен");
    case journal::Outcome::WaitingLogin:
        return QStringLiteral("ждет входа");
    case journal::Outcome::LoginRefused:
        return QStringLiteral("вход отклонен");
    }
    return {};
}

QColor CycleTableModel::OutcomeColour(journal::Outcome outcome) {
    switch (outcome) {
    case journal::Outcome::UnderWay:
        return QColor(0xFF, 0xF3, 0xC4);
    case journal::Outcome::Done:
        return QColor(0xD5, 0xEE, 0xCF);
    case journal::Outcome::Idle:
        return QColor(0xEC, 0xEC, 0xEC);
    case journal::Outcome::Stalled:
        return QColor(0xF8, 0xD6, 0xAA);
    case journal::Outcome::Stopped:
        return QColor(0xD9, 0xE1, 0xEE);
    case journal::Outcome::WaitingLogin:
        return QColor(0xF3, 0xDD, 0xEE);
    case journal::Outcome::LoginRefused:
        return QColor(0xF4, 0xC7, 0xC3);
    }
    return {};
}

QVariant CycleTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (!journal_ && !ShowsAccounts()))
        return {};
    const journal::CycleRow* row = RowAt(index.row());
    if (!row)
        return {};
    // Comes before any column check, so the whole row takes the outcome's colour, the account's
    // cell included.
    if (role == Qt::BackgroundRole)
        return OutcomeColour(row->outcome);
    if (role == Qt::TextAlignmentRole && index.column() >= FirstFigure &&
        index.column() < ColumnCount())
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Must precede the figures' branch: the account column also lies past FirstFigure, and there
    // its index would run one past the end of Figures().
    if (ShowsAccounts() && index.column() == AccountColumn())
        return AccountOf(index.row());
    if (index.column() >= FirstFigure) {
        // Numbers, as numbers.
        const auto value = Figures()[std::size_t(index.column() - FirstFigure)]->get(*row);
        return value ? QVariant(qlonglong(*value)) : QVariant();
    }
    return Text(*row, index.column());
}

QVariant CycleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (ShowsAccounts() && section == AccountColumn())
        return AccountTitle();
    return section >= 0 && section < ColumnCount() ? Title(section) : QVariant();
}

} // namespace tarmaq::app
