#include "Process.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tarmaq::platform {

void ForbidProcessDumps() {
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace tarmaq::platform
