#pragma once

namespace tarmaq::platform {

// Keeps other programs of the same user from reading the process's memory (where the
// password lives while the bot runs): no core dumps, no attaching a debugger. Where the
// system has no such switch this does nothing.
void ForbidProcessDumps();

} // namespace tarmaq::platform
