#include "Process.h"

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#endif

namespace tarmaq::platform {

void ForbidProcessDumps() {
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

namespace {

// The calling thread's place among the process's threads: giving way to them, or as theirs.
void SetThisThreadsPlace(bool givingWay) {
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(),
                        givingWay ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL);
#elif defined(__linux__)
    // The idle class never preempts the process's other threads, and still has a small
    // share of a processor that others keep busy.
    sched_param none{};
    ::pthread_setschedparam(::pthread_self(), givingWay ? SCHED_IDLE : SCHED_OTHER, &none);
#else
    (void)givingWay;
#endif
}

} // namespace

void LowerThisThreadsPriority() {
    SetThisThreadsPlace(true);
}

void ResetThisThreadsPriority() {
    SetThisThreadsPlace(false);
}

} // namespace tarmaq::platform
