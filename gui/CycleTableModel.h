#pragma once

#include "CycleFigures.h"
#include "CycleRow.h"

#include <QAbstractTableModel>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace tarmaq::journal {
class Journal;
}

namespace tarmaq::app {

// The journal's cycles, newest first, for a table view. Rows are read from the journal a
// block at a time as the view asks for them, so a year of cycles scrolls without reading
// it all; the rows are those there were at the last Reload (after a cycle has ended), so
// cycles begun meanwhile move no row from its place. Several accounts' journals are shown
// together, newest first by their start, with a column of the account's name: each journal
// is read a block at a time too, as far down as the view has asked.
class CycleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The cycle's own columns; its figures follow them, in the window's order.
    enum Column { Started, Ended, Way, Outcome, FirstFigure };
    // The figures in the order the window shows them.
    static const std::vector<const journal::Figure*>& Figures();
    static int ColumnCount() { return FirstFigure + int(Figures().size()); }
    // The column of a figure (its journal column's name); -1 for none.
    static int ColumnOf(std::string_view figure);
    // A column's title in the header (a long name on two lines).
    static QString Title(int column);
    static constexpr int BlockRows = 256;
    // The account's name, where several accounts' cycles are shown: after the figures in
    // the model (a view puts it where it wants).
    static int AccountColumn() { return ColumnCount(); }
    static QString AccountTitle() { return QStringLiteral("Аккаунт"); }

    explicit CycleTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // The journal to show (none: an empty table); it must outlive the model or be reset.
    void SetJournal(const journal::Journal* journal);
    // Several accounts' journals in place of the one (none where an account has none): their
    // cycles together, newest first; `mine` is the account whose cycle under way is shown.
    struct Account {
        QString name;
        const journal::Journal* journal = nullptr;
    };
    void SetAccounts(std::vector<Account> accounts, std::size_t mine);
    bool ShowsAccounts() const { return !accounts_.empty(); }
    // The account of a row's cycle, where several are shown.
    QString AccountOf(int row) const;
    void Reload();
    // The cycle under way as last written, shown in its row before the next Reload; false
    // when its row is not among the model's (it began after the last Reload).
    bool ShowCycleUnderWay(const journal::CycleRow& row);
    // A cell's text as the window shows it (also the CSV for Excel's).
    static QString Text(const journal::CycleRow& row, int column);
    static QString TimeText(std::int64_t secondsSinceEpoch);
    static QString WayText(const std::string& way);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The texts a column can show, at their widest (every digit of a time or a count as
    // the widest digit), to size it without reading a row.
    static QStringList WidestTexts(int column);
    // The outcome in the table's words, and its colour.
    static QString OutcomeText(journal::Outcome outcome);
    static QColor OutcomeColour(journal::Outcome outcome);

private:
    const journal::CycleRow* RowAt(int row) const;

    struct Block {
        std::int64_t first;
        std::vector<journal::CycleRow> rows;
    };
    const journal::Journal* journal_ = nullptr;
    std::int64_t newest_ = 0; // the newest cycle at the last Reload: the rows end there
    int count_ = 0;
    mutable std::deque<Block> blocks_;          // the blocks read last, newest at the front
    std::optional<journal::CycleRow> underWay_; // the newest row as the recorder last wrote it
    std::vector<Account> accounts_;             // none: the one journal
    std::size_t mine_ = 0;
    struct AccountRow {
        std::size_t account;
        journal::CycleRow row;
    };
    // Every account's cycles, newest first, as far as they were asked for.
    mutable std::vector<AccountRow> accountRows_;
    // Where each account's journal is read up to.
    struct Source {
        std::int64_t newest = 0, count = 0, read = 0;
        std::deque<journal::CycleRow> ahead; // read, not yet among the rows
    };
    mutable std::vector<Source> sources_;
    // The rows down to `wanted` among accountRows_; false when there are not so many, or a
    // journal could not be read.
    bool MergeDownTo(std::size_t wanted) const;
};

} // namespace tarmaq::app
