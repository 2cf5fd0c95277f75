// How many processors the process may run on.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

// The processors in the process's affinity mask (what `taskset` or a container allows), at
// least 1.
unsigned host_processor_count(void);
