// Reading, decoding and caching entry data.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/errors.h"
#include "support/message_capture.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// errno_text hands back allocated text that the caller frees, so the helper copies it into a
// string first. A null result becomes an empty string, which spares the callers a check.
std::string error_text(int errno_value)
{
    char *text = errno_text(errno_value);
    std::string copy = text ? text : "";
    free(text);
    return copy;
}

// The length comes from the two pointers and not from strlen, because page text holds NUL bytes
// between its lines and the comparison must cover them all.
std::string node_text(const LoadedNode *node) { return std::string(node->data_begin, node->data_end); }

// Gives 400 lines of 37 bytes, 14800 in all. The seven repeating lines compress well, and the s
// suffix keeps the NUL at the end of each line, which a plain literal would lose when appended.
std::string sample_text()
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i % 7) + " of a page that repeats itself\0"s;
    return text;
}

// Overwrites two bytes of a built file image in place, high byte first, so 0x1234 becomes 12 34.
// The position must leave room for both bytes, as nothing here checks it.
void patch_be16(std::string &bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// Writes the high half first through patch_be16, which makes the four bytes big-endian as a whole.
void patch_be32(std::string &bytes, size_t at, uint32_t value)
{
    patch_be16(bytes, at, static_cast<uint16_t>(value >> 16));
    patch_be16(bytes, at + 2, static_cast<uint16_t>(value));
}

// Runs all four combinations of compression and scrambling through the same checks, since loading
// has to undo both steps and give the same text each time.
TEST(QdxNodeLoad, StoredAndCompressedPagesDecode)
{
    for (bool compress : {false, true}) {
        for (uint16_t flags : {uint16_t{0}, QDX_FLAG_SCRAMBLED}) {
            QdxBuilder b;
            b.flags = flags;
            b.add_page("Main", sample_text());
            b.entries[0].compress = compress;
            std::string bytes = b.build();
            OpenedQdx q(test_temp_dir() + "/p.qdx", bytes);
            ASSERT_EQ(q.status, QDX_OPEN_OK);
            // A page stored as it is has equal stored and decoded sizes, so its difference is 0; a
            // compressed one must show a difference.
            EXPECT_EQ(q.doc->entries[0]->size_diff != 0, compress);
            EXPECT_EQ(qdx_entry_data_size(q.doc, 0), sample_text().size());
            LoadedNode *node = qdx_node_load(q.doc, 0);
            ASSERT_NE(node, nullptr) << compress << flags;
            EXPECT_EQ(node->index, 0);
            EXPECT_EQ(node_text(node), sample_text());
            // data_end points one past the text, yet that byte must be readable and hold a NUL.
            EXPECT_EQ(*node->data_end, '\0');
            qdx_node_free(node);
        }
    }
}

TEST(QdxNodeLoad, ScrambledPagesAreNotStoredAsText)
{
    QdxBuilder b;
    b.flags = QDX_FLAG_SCRAMBLED;
    b.add_page("Main", "secret words\0"s);
    std::string bytes = b.build();
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    unsigned char round[3] = {'a', 'b', 'c'};
    // Scrambling is its own inverse: one pass changes the bytes and a second pass over the same
    // span restores them. Reading and writing can therefore share one function.
    qdx_scramble(round, 3);
    EXPECT_NE(memcmp(round, "abc", 3), 0);
    qdx_scramble(round, 3);
    EXPECT_EQ(memcmp(round, "abc", 3), 0);
}

// A page without bytes still gets a node, so callers can tell an empty page from a failed load,
// which gives null.
TEST(QdxNodeLoad, AnEmptySpanIsAnEmptyPage)
{
    QdxBuilder b;
    b.add_page("Main", "");
    OpenedQdx q(test_temp_dir() + "/e.qdx", b.build());
    LoadedNode *node = qdx_node_load(q.doc, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->data_begin, node->data_end);
    EXPECT_EQ(*node->data_end, '\0');
    qdx_node_free(node);
}

// With one page at 0 and the end entry at 1, index 2 is the first one outside. Each function has
// its own way to refuse: a null pointer, a size of 0 or a result of 0.
TEST(QdxNodeLoad, IndexesOutOfRangeGiveNothing)
{
    QdxBuilder b;
    b.add_page("Main", "x\0"s);
    OpenedQdx q(test_temp_dir() + "/r.qdx", b.build());
    unsigned char byte = 0;
    for (unsigned index : {2u, 3u, 0xFFFFu}) {
        EXPECT_EQ(qdx_node_load(q.doc, index), nullptr);
        EXPECT_EQ(qdx_entry_read_raw(q.doc, index), nullptr);
        EXPECT_EQ(qdx_entry_data_size(q.doc, index), 0u);
        EXPECT_EQ(qdx_entry_decode(q.doc, index, &byte, &byte, 1), 0);
    }
}

TEST(QdxNodeLoad, AClosedDescriptorOpensTheFileForEachRead)
{
    QdxBuilder b;
    b.add_page("Main", "first\0"s);
    b.add_page("Other", "second\0"s);
    OpenedQdx q(test_temp_dir() + "/c.qdx", b.build());
    close(q.fd);
    // Both copies of the number are cleared, because the system may hand the same descriptor
    // number to the next file opened.
    q.fd = -1;
    q.doc->fd = -1;
    LoadedNode *node = qdx_node_load(q.doc, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node_text(node), "second\0"s);
    // The descriptor opened for the read is not kept in the document, so the next load opens the
    // path again.
    EXPECT_EQ(q.doc->fd, -1);
    qdx_node_free(node);

    // With the path gone, the next load fails at opening, and the message must carry the text for
    // ENOENT.
    unlink(q.path.c_str());
    MessageCapture messages{stderr};
    EXPECT_EQ(qdx_node_load(q.doc, 0), nullptr);
    EXPECT_EQ(messages.text(), "vtc: " + q.path + ": " + error_text(ENOENT) + "\n");
}

TEST(QdxNodeLoad, DamagedSpansAreRefusedWithoutReading)
{
    QdxBuilder b;
    b.add_page("Main", "first page\0"s);
    b.add_page("Next", "second page\0"s);
    std::string good = b.build();
    size_t size = good.size();

    // Entry 1 starts before entry 0: no span for entry 0.
    std::string backwards = good;
    // An entry's 32-bit offset lies two bytes into its head, and a span ends where the next entry
    // starts. Moving entry 1 to 20 therefore damages entry 0 and not entry 1 alone.
    patch_be32(backwards, b.head_offset(1) + 2, 20);
    // Entry 1 claims to end far beyond the file (the end entry's offset lies past it).
    std::string beyond = good;
    patch_be32(beyond, b.head_offset(2) + 2, static_cast<uint32_t>(size + 100000));
    // Entry 1 starts beyond the end of the file.
    std::string outside = good;
    patch_be32(outside, b.head_offset(1) + 2, 0xFFFFFF00u);

    struct Row {
        std::string bytes;
        unsigned index;
    };
    const Row rows[] = {{backwards, 0}, {beyond, 1}, {outside, 1}};
    for (const Row &row : rows) {
        OpenedQdx q(test_temp_dir() + "/d.qdx", row.bytes);
        // Opening accepts these offsets; the span check before each read is what turns them down.
        ASSERT_EQ(q.status, QDX_OPEN_OK);
        MessageCapture messages{stderr};
        EXPECT_EQ(qdx_entry_span_valid(q.doc, row.index), 0);
        EXPECT_EQ(qdx_entry_read_raw(q.doc, row.index), nullptr);
        EXPECT_EQ(qdx_node_load(q.doc, row.index), nullptr);
        // A bad span is refused silently, unlike a failed open or a short read, which print a
        // message.
        EXPECT_EQ(messages.text(), "");
    }
}

TEST(QdxNodeLoad, AFileThatShrankReportsTheShortRead)
{
    QdxBuilder b;
    b.add_page("Main", "the text of the page\0"s);
    OpenedQdx q(test_temp_dir() + "/s.qdx", b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    // Leaves 3 of the page's 21 bytes, after the document was opened with the whole file. A short
    // read sets no errno of its own, so the message is expected to name EIO.
    ASSERT_EQ(truncate(q.path.c_str(), q.doc->entries[0]->offset + 3), 0);
    MessageCapture messages{stderr};
    EXPECT_EQ(qdx_node_load(q.doc, 0), nullptr);
    EXPECT_EQ(messages.text(), "vtc: " + q.path + ": " + error_text(EIO) + "\n");
}

TEST(QdxNodeLoad, ClaimsBeyondWhatTheStoredBytesCanHoldAreRefused)
{
    // A stored page copied as it is cannot give more bytes than are stored.
    QdxBuilder b;
    b.add_page("Main", "abc\0"s);
    OpenedQdx q(test_temp_dir() + "/h.qdx", b.build());
    unsigned char out[16];
    unsigned char *stored = qdx_entry_read_raw(q.doc, 0);
    ASSERT_NE(stored, nullptr);
    // The page is stored as 4 bytes, "abc" and its NUL, so asking for 4 works and asking for 5 is
    // refused.
    EXPECT_EQ(qdx_entry_decode(q.doc, 0, stored, out, 4), 1);
    EXPECT_EQ(qdx_entry_decode(q.doc, 0, stored, out, 5), 0);
    free(stored);

    // A picture of 3 stored bytes whose words claim some four gigabytes.
    QdxBuilder c;
    c.add_page("Main", "");
    c.add_image("big", "xyz");
    std::string bytes = c.build();
    // A picture keeps the low word of its size difference at byte 6 of the head and the high word
    // at byte 8. Both set to 0xFFFF claim 4294967295 bytes more than the 3 stored, a sum that no
    // longer fits 32 bits.
    patch_be16(bytes, c.head_offset(1) + 6, 0xFFFF);
    patch_be16(bytes, c.head_offset(1) + 8, 0xFFFF);
    OpenedQdx r(test_temp_dir() + "/g.qdx", bytes);
    EXPECT_EQ(qdx_entry_data_size(r.doc, 1), 3 + 0xFFFFFFFFull);
    EXPECT_EQ(qdx_entry_decodable(r.doc, 1, qdx_entry_data_size(r.doc, 1)), 0);
    // The limit is the stored size times the ratio, and a size exactly at the limit still passes.
    EXPECT_EQ(qdx_entry_decodable(r.doc, 1, 3 * QDX_LH5_MAX_RATIO), 1);
    EXPECT_EQ(qdx_node_load(r.doc, 1), nullptr);
}

TEST(QdxEntryDecode, APictureWithOnlyTheHighWordIsCompressed)
{
    // The LH5 stream of text stored as a picture entry whose low size difference is 0: the
    // decoder must run, not a copy of the stored bytes.
    QdxBuilder b;
    b.add_page("Main", sample_text());
    b.entries[0].compress = true;
    b.add_image("pic", "");
    std::string bytes = b.build();
    size_t head0 = b.head_offset(0);
    // The kind is the second byte of the head. Changing it after the build keeps the compressed
    // stream but makes the reader take the size difference from two words.
    bytes[head0 + 1] = QDX_ENTRY_IMAGE;
    // The words 0 and 1 give a difference of 65536. Testing the low word alone would take the
    // entry for an uncompressed one.
    patch_be16(bytes, head0 + 6, 0);
    patch_be16(bytes, head0 + 8, 1);
    OpenedQdx q(test_temp_dir() + "/w.qdx", bytes);
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    uint64_t stored_size = qdx_entry_stored_size(q.doc, 0);
    EXPECT_EQ(qdx_entry_data_size(q.doc, 0), stored_size + 65536);
    unsigned char *stored = qdx_entry_read_raw(q.doc, 0);
    ASSERT_NE(stored, nullptr);
    std::string out(64, '\0');
    // Asks for the first 64 bytes, because the claimed size is above 65536 while the stream holds
    // just 14800 bytes of text.
    ASSERT_EQ(qdx_entry_decode(q.doc, 0, stored, reinterpret_cast<unsigned char *>(out.data()), 64), 1);
    EXPECT_EQ(out, sample_text().substr(0, 64));
    free(stored);
}

TEST(QdxNodeFindTitle, TakesTheTitleAmongTheLeadingSequences)
{
    struct Row {
        std::string data;
        const char *title;
    };
    // Other sequences may stand before the title, but text ends the search, so a title after text
    // is not found. The last row is a lone escape byte, where the data ends before any sequence
    // can follow.
    const Row rows[] = {
        {qb_title("Intro") + "text\0"s, "Intro"},
        {qb_line(1, 0, 4, 0, 0) + qb_dithermask(3) + qb_title("Later") + "x\0"s, "Later"},
        {"text first\0"s + qb_title("Not leading"), nullptr},
        {qb_box(1, 0, 2, 2, 0) + "plain\0"s, nullptr},
        {"\x1b"s, nullptr},
    };
    for (const Row &row : rows) {
        // The node is filled by hand, so the search is tested without a document or a file.
        LoadedNode *node = qdx_node_new(row.data.size());
        memcpy(node->data_begin, row.data.data(), row.data.size());
        EXPECT_EQ(qdx_node_find_title(node), row.title ? 1 : 0);
        if (row.title)
            EXPECT_STREQ(node->title, row.title);
        else
            EXPECT_EQ(node->title, nullptr);
        qdx_node_free(node);
    }
}

TEST(QdxCache, HoldsPagesAndPicturesByIndex)
{
    QdxBuilder b;
    b.add_page("Main", qb_image(1, 1, 0, false) + "text\0"s);
    b.add_image("pic", qb_image_data(16, 1, 1, 1, 0, "\xff\x00"s));
    OpenedQdx q(test_temp_dir() + "/k.qdx", b.build());
    QdxDocument *doc = q.doc;

    EXPECT_EQ(qdx_cache_set(doc, 0, nullptr), 0);  // no cache yet
    EXPECT_EQ(qdx_cache_get(doc, 0), nullptr);
    qdx_cache_create(doc);
    ASSERT_NE(doc->cache, nullptr);
    EXPECT_EQ(qdx_cache_set(doc, doc->count, nullptr), 0);

    LoadedNode *node = qdx_node_load(doc, 0);
    ASSERT_NE(node, nullptr);
    // Loading the graphics also puts the picture into the cache: the lookup of entry 1 below finds
    // it although the test never stores it.
    ASSERT_EQ(qdx_node_load_graphics(doc, node), 1);
    // The cache keeps this very pointer and takes the node over, so the test does not free it.
    EXPECT_EQ(qdx_cache_set(doc, 0, node), 1);
    EXPECT_EQ(qdx_cache_get(doc, 0), node);
    auto *image = static_cast<ImageData *>(qdx_cache_get(doc, 1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->decoded, 1);

    // Empties the page slots while the picture stays at the same address.
    qdx_cache_drop_nodes(doc);
    EXPECT_EQ(qdx_cache_get(doc, 0), nullptr);
    EXPECT_EQ(qdx_cache_get(doc, 1), image);

    node = qdx_node_load(doc, 0);
    qdx_node_load_graphics(doc, node);
    qdx_cache_set(doc, 0, node);
    // With 1 the graphics of cached pages are rebuilt after the pictures go, which fills the
    // picture's slot again. With 0, further down, the slot stays empty.
    qdx_cache_drop_images(doc, 1);
    // The rebuilt graphics read and cache the picture anew.
    ASSERT_NE(qdx_cache_get(doc, 1), nullptr);
    EXPECT_EQ(static_cast<ImageData *>(qdx_cache_get(doc, 1))->decoded, 1);
    ASSERT_NE(node->graphics, nullptr);
    EXPECT_EQ(node->graphics->pixel_width, 16);

    qdx_cache_drop_images(doc, 0);
    EXPECT_EQ(qdx_cache_get(doc, 1), nullptr);
    qdx_cache_destroy(doc);
    EXPECT_EQ(doc->cache, nullptr);
}

TEST(QdxCacheDeathTest, AnItemAtAnEntryOfAnotherKindIsAnInternalError)
{
    QdxBuilder b;
    b.add_entry(QDX_ENTRY_EXTERNAL, "a/b");
    OpenedQdx q(test_temp_dir() + "/x.qdx", b.build());
    qdx_cache_create(q.doc);
    qdx_cache_set(q.doc, 0, malloc(4));
    // The death check runs the call in a child process, so the parent's cache still holds the
    // block. The test then frees it and empties the slot by hand.
    EXPECT_DEATH(qdx_cache_destroy(q.doc), "");
    free(q.doc->cache[0]);
    qdx_cache_set(q.doc, 0, nullptr);
}

}  // namespace
