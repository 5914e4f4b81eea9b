#include "Process.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

TEST(Process, NoCoreDumpsAndNoAttaching) {
    tarmaq::platform::ForbidProcessDumps();
#ifdef __linux__
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#endif
}
