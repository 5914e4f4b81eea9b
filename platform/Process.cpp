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

void LowerThisThreadsPriority() {
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // The idle class: it never preempts the process's other threads, and still has a
    // small share of a processor that others keep busy.
    sched_param none{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
#endif
}

void ResetThisThreadsPriority() {
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL);
#elif defined(__linux__)
    sched_param none{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &none);
#endif
}

} // namespace tarmaq::platform
