#pragma once

namespace tarmaq::platform {

// Keeps other programs of the same user from reading the process's memory (where the
// password lives while the bot runs): no core dumps, no attaching a debugger. Where the
// system has no such switch this does nothing.
void ForbidProcessDumps();

// The calling thread gives way to the process's other threads: for work in the background
// (the journal's writes), which must never take the processor from the window and the bot
// when they want it. Woken by them, it waits for a processor they leave free instead of
// taking theirs, and it still runs whenever they wait, which is nearly always.
void LowerThisThreadsPriority();
// The calling thread takes its turn as others do again.
void ResetThisThreadsPriority();

} // namespace tarmaq::platform
