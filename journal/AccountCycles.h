#pragma once

#include "CycleRow.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tarmaq::journal {

class Journal;

// One cycle of one of several accounts, each account keeping a journal of its own.
struct AccountCycle {
    std::size_t account = 0; // its place in the list of journals read
    CycleRow row;
};

// Every cycle of every journal, oldest first: by their start, cycles begun at the same
// second in the list's order, and each journal's own in its order. A journal that is not
// there (none, or its account has not recorded a cycle yet) has none. Throws JournalError.
std::vector<AccountCycle> CyclesOfAccounts(const std::vector<const Journal*>& journals);

} // namespace tarmaq::journal
