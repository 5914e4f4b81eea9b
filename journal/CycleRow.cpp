/*
 * Turns outcomes and event kinds into the words the journal stores and back, using each
 * enumerator's value as an index into a table of names.
 */
#include "CycleRow.h"

namespace tarmaq::journal {

namespace {
// Must keep the order of Outcome: Stalled is 3, so it is written as "stalled".
constexpr std::string_view OutcomeNames[] = {"",        "done",          "idle",         "stalled",
                                             "stopped", "waiting_login", "login_refused"};
constexpr std::string_view EventNames[] = {"relogin",       "failed_load",  "error",      "key",
                                           "login_refused", "page_changed", "pages_back", "stop"};
} // namespace

std::string_view OutcomeName(Outcome outcome) {
    return OutcomeNames[int(outcome)];
}

Outcome OutcomeFromName(std::string_view name) {
    // Skips the empty name at 0: empty and unknown names alike end as UnderWay below.
    for (int i = 1; i < int(std::size(OutcomeNames)); ++i)
        if (OutcomeNames[i] == name)
            return Outcome(i);
    return Outcome::UnderWay;
}

std::string_view EventKindName(EventKind kind) {
    return EventNames[int(kind)];
}

EventKind EventKindFromName(std::string_view name) {
    for (int i = 0; i < int(std::size(EventNames)); ++i)
        if (EventNames[i] == name)
            return EventKind(i);
    return EventKind::Error; // a kind a later version wrote
}

} // namespace tarmaq::journal
