/*
 * Makes the process and thread calls, then asks the system for the resulting state where a
 * platform branch exists; elsewhere the calls only have to run.
 */
#include "Process.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#endif

TEST(Process, NoCoreDumpsAndNoAttaching) {
    tarmaq::platform::ForbidProcessDumps();
#ifdef __linux__
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#endif
}

// Only the thread that asks gives way: the others keep their class and priority.
TEST(Process, ABackgroundThreadGivesWayAndTheOthersKeepTheirPlace) {
    int asked = -1, other = -1;
    // The call runs on a thread of its own, so the test's thread can serve as the unchanged one;
    // joining first makes the write to asked visible here.
    std::thread([&] {
        tarmaq::platform::LowerThisThreadsPriority();
#ifdef _WIN32
        asked = ::GetThreadPriority(::GetCurrentThread());
#elif defined(__linux__)
        asked = ::sched_getscheduler(0);
#endif
    }).join();
#ifdef _WIN32
    other = ::GetThreadPriority(::GetCurrentThread());
    EXPECT_EQ(asked, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(other, THREAD_PRIORITY_NORMAL);
#elif defined(__linux__)
    other = ::sched_getscheduler(0);
    EXPECT_EQ(asked, SCHED_IDLE);
    EXPECT_EQ(other, SCHED_OTHER);
#else
    (void)asked;
    (void)other;
#endif
}
