// Compressing the pages of pass 2 on worker threads. Pages go in in the order of the file and
// come out in that order, so the output is byte for byte what one thread would write; only the
// LH5 packing, which takes most of a compile, runs beside the reading and encoding of the next
// pages.
#pragma once

#include <cstddef>
#include <vector>

#include "compiler/source_pos.h"

struct PackJob {
    unsigned index;                    // the index entry the data belongs to
    bool positioned;                   // pos holds where the page ended, for messages
    SourcePos pos;
    std::vector<unsigned char> data;   // the entry's bytes as stored unpacked
    bool pack;                         // false: stored as they are, nothing to do
    int result;                        // LH5_ENCODE_PACKED, _TOO_LONG or _NO_MEMORY once packed
    std::vector<unsigned char> packed; // the LH5 stream when result is LH5_ENCODE_PACKED
    size_t packed_length;
};

struct PackQueue;

// A queue with up to workers threads, started when the first job that needs packing arrives;
// with 0 every job is packed as it is submitted. Jobs are handed to the workers in runs of some
// dozen kilobytes, or when the oldest is waited for.
PackQueue *pack_queue_new(unsigned workers);
// Stops the workers and drops the jobs not taken.
void pack_queue_free(PackQueue *queue);

// The worker count for this machine: one thread fewer than the processors this process may run
// on (the compiler itself keeps one busy), at most 7.
unsigned pack_queue_default_workers();

// Takes the job over. Never blocks.
void pack_queue_submit(PackQueue *queue, PackJob *job);
// The oldest job, once it is packed (waiting for it when wait is set); nullptr when there is no
// job, or without wait when the oldest is not packed yet. The caller owns the job.
PackJob *pack_queue_take(PackQueue *queue, bool wait);
// The bytes of the jobs submitted and not yet taken.
size_t pack_queue_pending(const PackQueue *queue);
