#include "AccountCycles.h"

#include "Journal.h"

#include <algorithm>

namespace tarmaq::journal {

std::vector<AccountCycle> CyclesOfAccounts(const std::vector<const Journal*>& journals) {
    std::vector<AccountCycle> cycles;
    for (std::size_t account = 0; account < journals.size(); ++account)
        if (journals[account])
            journals[account]->ForEachCycle([&](const CycleRow& row) {
                cycles.push_back({account, row});
            });
    // Each journal's cycles come in their own order; a stable sort keeps it, and the
    // accounts' order, among those begun at the same second.
    std::stable_sort(
        cycles.begin(), cycles.end(),
        [](const AccountCycle& a, const AccountCycle& b) { return a.row.started < b.row.started; });
    return cycles;
}

} // namespace tarmaq::journal
