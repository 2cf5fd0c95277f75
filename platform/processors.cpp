/*
 * Counts usable processors from the affinity mask, or failing that, those online.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

unsigned host_processor_count(void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // Reached, for example, when the kernel's mask is wider than cpu_set_t's 1024 bits (EINVAL).
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
