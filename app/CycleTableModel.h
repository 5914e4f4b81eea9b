#pragma once

#include "CycleRow.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <vector>

namespace tarmaq::journal {
class Journal;
}

namespace tarmaq::app {

// The journal's cycles, newest first, for a table view. Rows are read from the journal a
// block at a time as the view asks for them, so a year of cycles scrolls without reading
// it all; the rows are those there were at the last Reload (after a cycle has ended), so
// cycles begun meanwhile move no row from its place.
class CycleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Started,
        Ended,
        Way,
        Outcome,
        FirmsReady,
        ProfitCollected,
        TransitsWaiting,
        Accepts,
        Rewards,
        Awards,
        Keys,
        Sent,
        FailedLoads,
        Relogins,
        ColumnCount
    };
    static constexpr int BlockRows = 256;

    explicit CycleTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // The journal to show (none: an empty table); it must outlive the model or be reset.
    void SetJournal(const journal::Journal* journal);
    void Reload();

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
    mutable std::deque<Block> blocks_; // the blocks read last, newest at the front
};

} // namespace tarmaq::app
