// Tests of the queue that packs pages on worker threads: pages come back in the order they went
// in, packed as one thread packs them, whatever the number of workers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/pack_queue.h"
#include "document/lh5.h"

namespace {

// Pages of text-like bytes of many sizes, some empty, some not worth packing (random bytes).
std::vector<std::string> some_pages(size_t count) {
    std::mt19937 random(7);
    const std::string words[] = {"node ", "link ", "page ", "the ", "compiled ", "hypertext\n"};
    std::vector<std::string> pages;
    for (size_t i = 0; i < count; i++) {
        std::string page;
        size_t size = random() % (i % 10 == 0 ? 70000 : 5000);
        if (i % 13 == 0) size = 0;
        bool noise = i % 7 == 0;
        while (page.size() < size)
            page += noise ? std::string(1, static_cast<char>(random())) : words[random() % 6];
        pages.push_back(page);
    }
    return pages;
}

PackJob *job_for(unsigned index, const std::string &page, bool pack) {
    auto *job = new PackJob{};
    job->index = index;
    job->data.assign(page.begin(), page.end());
    job->pack = pack && !page.empty();
    return job;
}

// What a job holds once taken: the stored bytes as the compiler would write them.
std::string stored(const PackJob *job) {
    if (job->pack && job->result == LH5_ENCODE_PACKED)
        return std::string(job->packed.begin(), job->packed.begin() + job->packed_length);
    return std::string(job->data.begin(), job->data.end());
}

// Submits every page (every third without packing) and takes them back, some as soon as they
// are ready and the rest at the end, as the compiler does.
std::vector<std::string> run_queue(unsigned workers, const std::vector<std::string> &pages) {
    PackQueue *queue = pack_queue_new(workers);
    std::vector<std::string> out;
    unsigned expected = 0;
    auto take = [&](bool wait) {
        while (PackJob *job = pack_queue_take(queue, wait)) {
            EXPECT_EQ(job->index, expected++);
            out.push_back(stored(job));
            delete job;
        }
    };
    for (unsigned i = 0; i < pages.size(); i++) {
        pack_queue_submit(queue, job_for(i, pages[i], i % 3 != 1));
        if (i % 5 == 0) take(false);
    }
    take(true);
    EXPECT_EQ(pack_queue_pending(queue), 0u);
    pack_queue_free(queue);
    return out;
}

TEST(PackQueue, AnyNumberOfWorkersGivesThePagesInOrderPackedAsAlone) {
    const std::vector<std::string> pages = some_pages(300);
    std::vector<std::string> alone;
    for (unsigned i = 0; i < pages.size(); i++) {
        PackJob *job = job_for(i, pages[i], i % 3 != 1);
        PackQueue *queue = pack_queue_new(0);
        pack_queue_submit(queue, job);
        PackJob *back = pack_queue_take(queue, false);
        ASSERT_EQ(back, job) << "without workers a job is packed as it is submitted";
        alone.push_back(stored(back));
        delete back;
        pack_queue_free(queue);
    }
    for (unsigned workers : {0u, 1u, 3u, 7u}) {
        SCOPED_TRACE(workers);
        std::vector<std::string> out = run_queue(workers, pages);
        ASSERT_EQ(out.size(), pages.size());
        for (size_t i = 0; i < pages.size(); i++) ASSERT_EQ(out[i], alone[i]) << "page " << i;
    }
    // Packing did happen, and decodes back.
    size_t packed = 0;
    for (size_t i = 0; i < pages.size(); i++) {
        if (alone[i].size() >= pages[i].size()) continue;
        packed++;
        std::string back(pages[i].size(), '\0');
        ASSERT_EQ(lh5_decode(reinterpret_cast<unsigned char *>(back.data()), back.size(),
                             reinterpret_cast<const unsigned char *>(alone[i].data()),
                             alone[i].size()),
                  1);
        ASSERT_EQ(back, pages[i]);
    }
    EXPECT_GT(packed, pages.size() / 3);
}

TEST(PackQueue, AWaitOnTheOldestHandsOverJobsStillHeldBack) {
    // A single small page stays below the size of a run: waiting for it must still get it packed.
    PackQueue *queue = pack_queue_new(2);
    pack_queue_submit(queue, job_for(0, std::string(300, 'a'), true));
    EXPECT_EQ(pack_queue_pending(queue), 300u);
    PackJob *job = pack_queue_take(queue, true);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->result, LH5_ENCODE_PACKED);
    delete job;
    EXPECT_EQ(pack_queue_take(queue, true), nullptr);
    pack_queue_free(queue);
}

TEST(PackQueue, FreeingWithJobsInFlightStopsTheWorkers) {
    const std::vector<std::string> pages = some_pages(100);
    PackQueue *queue = pack_queue_new(4);
    for (unsigned i = 0; i < pages.size(); i++) pack_queue_submit(queue, job_for(i, pages[i], true));
    pack_queue_free(queue);
}

}  // namespace
