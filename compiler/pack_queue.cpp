#include "compiler/pack_queue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "document/lh5.h"
#include "platform/processors.h"

namespace {

// Pages are handed to the workers in runs of about this many bytes: a page takes a few dozen
// microseconds to pack, less than waking a thread for it would cost.
constexpr size_t RUN_BYTES = 64 * 1024;

enum SlotState { SLOT_HELD, SLOT_WAITING, SLOT_PACKING, SLOT_FINISHED };

// A job and where it stands: held until enough bytes are submitted to make a run worth a
// worker, waiting for one, being packed, or finished (packed, or nothing to pack).
struct PackSlot {
    PackJob *job;
    SlotState state;
};

}  // namespace

struct PackQueue {
    unsigned workers;
    std::vector<std::thread> threads;
    mutable std::mutex lock;
    std::condition_variable work;  // a run waits for a worker, or the queue stops
    std::condition_variable done;  // a run has been packed
    std::deque<PackSlot> slots;    // in submission order
    uint64_t taken = 0;            // slots taken from the front so far: slot s is slots[s - taken]
    uint64_t next = 0;             // no slot before this one is waiting
    size_t held_bytes = 0;         // of the held slots
    size_t pending_bytes = 0;      // of all slots
    bool stopping = false;
};

namespace {

// Packs into a buffer of the data's size: a stream that would not be shorter is not wanted.
// Runs without the lock; the job belongs to this thread until it is marked finished.
void pack_job(PackJob *job)
{
    job->packed_length = 0;
    try {
        job->packed.resize(job->data.size());
    } catch (const std::bad_alloc &) {
        job->result = LH5_ENCODE_NO_MEMORY;
        return;
    }
    job->result = lh5_encode_buffer(job->data.data(), job->data.size(), 0, job->packed.data(),
                                    job->packed.size(), &job->packed_length);
    if (job->result != LH5_ENCODE_PACKED)
        job->packed.clear();
}

// With the lock held: hands every held slot to the workers.
void release_held(PackQueue *queue)
{
    if (queue->held_bytes == 0)
        return;
    for (PackSlot &slot : queue->slots)
        if (slot.state == SLOT_HELD)
            slot.state = SLOT_WAITING;
    queue->held_bytes = 0;
    // The search for waiting slots went past the held ones: it starts over.
    queue->next = queue->taken;
    queue->work.notify_all();
}

// With the lock held: the number of the oldest slot waiting for a worker, if any.
bool find_waiting(PackQueue *queue, uint64_t *slot)
{
    if (queue->next < queue->taken)
        queue->next = queue->taken;
    while (queue->next - queue->taken < queue->slots.size()) {
        if (queue->slots[queue->next - queue->taken].state == SLOT_WAITING) {
            *slot = queue->next;
            return true;
        }
        ++queue->next;
    }
    return false;
}

void worker_main(PackQueue *queue)
{
    std::vector<PackJob *> run;
    std::unique_lock<std::mutex> guard(queue->lock);
    for (;;) {
        uint64_t first = 0;
        queue->work.wait(guard, [&] { return queue->stopping || find_waiting(queue, &first); });
        if (queue->stopping)
            return;
        // A run of consecutive waiting slots from the oldest one on.
        run.clear();
        size_t bytes = 0;
        uint64_t s = first;
        while (bytes < RUN_BYTES && s - queue->taken < queue->slots.size()) {
            PackSlot &slot = queue->slots[s - queue->taken];
            if (slot.state != SLOT_WAITING)
                break;
            slot.state = SLOT_PACKING;
            run.push_back(slot.job);
            bytes += slot.job->data.size();
            ++s;
        }
        guard.unlock();
        for (PackJob *job : run)
            pack_job(job);
        guard.lock();
        // A slot leaves the queue only once finished, so the run is still where it was.
        for (uint64_t k = first; k < s; ++k)
            queue->slots[k - queue->taken].state = SLOT_FINISHED;
        queue->done.notify_all();
    }
}

// With the lock held: starts the threads once a job needs them. A system that refuses a thread
// leaves the queue with fewer (with none, the submitter packs).
void start_workers(PackQueue *queue)
{
    while (queue->threads.size() < queue->workers) {
        try {
            queue->threads.emplace_back(worker_main, queue);
        } catch (const std::system_error &) {
            queue->workers = static_cast<unsigned>(queue->threads.size());
        }
    }
}

}  // namespace

PackQueue *pack_queue_new(unsigned workers)
{
    auto *queue = new PackQueue{};
    queue->workers = workers;
    return queue;
}

void pack_queue_free(PackQueue *queue)
{
    if (!queue)
        return;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->stopping = true;
    }
    queue->work.notify_all();
    for (std::thread &thread : queue->threads)
        thread.join();
    for (const PackSlot &slot : queue->slots)
        delete slot.job;
    delete queue;
}

unsigned pack_queue_default_workers()
{
    unsigned processors = host_processor_count();
    unsigned workers = processors > 1 ? processors - 1 : 0;
    return workers < 7 ? workers : 7;
}

void pack_queue_submit(PackQueue *queue, PackJob *job)
{
    bool pack_here = false;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->pending_bytes += job->data.size();
        if (job->pack) {
            start_workers(queue);
            if (queue->workers > 0) {
                queue->slots.push_back(PackSlot{job, SLOT_HELD});
                queue->held_bytes += job->data.size();
                if (queue->held_bytes >= RUN_BYTES)
                    release_held(queue);
                return;
            }
            pack_here = true;
        }
    }
    if (pack_here)
        pack_job(job);
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->slots.push_back(PackSlot{job, SLOT_FINISHED});
}

PackJob *pack_queue_take(PackQueue *queue, bool wait)
{
    std::unique_lock<std::mutex> guard(queue->lock);
    if (queue->slots.empty())
        return nullptr;
    if (queue->slots.front().state != SLOT_FINISHED) {
        if (!wait)
            return nullptr;
        release_held(queue);
        queue->done.wait(guard, [queue] { return queue->slots.front().state == SLOT_FINISHED; });
    }
    PackJob *job = queue->slots.front().job;
    queue->slots.pop_front();
    ++queue->taken;
    queue->pending_bytes -= job->data.size();
    return job;
}

size_t pack_queue_pending(const PackQueue *queue)
{
    std::lock_guard<std::mutex> guard(queue->lock);
    return queue->pending_bytes;
}
