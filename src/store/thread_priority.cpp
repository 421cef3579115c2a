/*
 * Adds to the calling thread's nice value, by way of its kernel thread id.
 */
#include "store/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

void lowerThreadPriority(int steps)
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    // A nice value of -1 is also a valid result, so only errno tells a failure.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, now + steps);
}

} // namespace qm
