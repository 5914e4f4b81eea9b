#pragma once

#include "AccountCycles.h"
#include "Journal.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::journal {

// How a CSV is written: the separator, a byte order mark, the header's names, and the
// cycle's times, way in and outcome as text.
struct CsvForm {
    char separator = ',';
    bool byteOrderMark = false;
    bool playerTitles = false; // the figures' names for the player, not their columns
    // The figures in the order the window shows them, where the columns' order is the
    // journal's (a new column last, so that a reader of the older header finds its own).
    bool shownOrder = false;
    std::string startedTitle = "started", endedTitle = "ended", wayTitle = "way",
                outcomeTitle = "outcome";
    // The first column of several accounts' cycles together: whose each cycle is.
    std::string accountTitle = "account";
    std::function<std::string(std::int64_t)> time;
    std::function<std::string(std::string_view)> way;
    std::function<std::string(Outcome)> outcome;
};

// RFC 4180, UTF-8 with no byte order mark, the columns' names in the header, times in
// local time with their offset, the way in and outcome as the journal keeps them.
const CsvForm& Rfc4180();

// The header's columns, in order: the cycle's times, way in and outcome, then its figures.
std::string CsvHeader(const CsvForm& form = Rfc4180());

// One field as RFC 4180 wants it: quoted when it holds the separator, a quote or a line
// break.
std::string CsvField(std::string_view text, char separator = ',');

// One cycle as a CSV record, without its line end.
std::string CsvRecord(const CycleRow& row, const CsvForm& form = Rfc4180());

// Every cycle, oldest first: the header first, CR LF after each record.
void WriteCyclesCsv(const Journal& journal, std::ostream& out, const CsvForm& form = Rfc4180());

// An account's name and its journal (none: no cycle recorded yet).
struct NamedJournal {
    std::string account;
    const Journal* journal = nullptr;
};
// Every account's cycles together, oldest first (as CyclesOfAccounts orders them): the
// header first, with the account's name in the first column, CR LF after each record.
void WriteAccountsCyclesCsv(const std::vector<NamedJournal>& accounts, std::ostream& out,
                            const CsvForm& form = Rfc4180());

} // namespace tarmaq::journal
