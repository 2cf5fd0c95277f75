// Writing entry data, offsets and sizes, and the title bitmap.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "document/qdx_write.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// A document as the compiler holds it: entries of the given kinds and a sentinel.
QdxDocument *document_with(const std::vector<int> &kinds)
{
    // count covers the given kinds, while the array has one slot more for the sentinel. Tests that
    // pass an EOF kind themselves have a count of 2, with the sentinel at index 2.
    QdxDocument *doc = qdx_new();
    doc->count = static_cast<uint16_t>(kinds.size());
    doc->entries = static_cast<IndexEntry **>(calloc(kinds.size() + 1, sizeof(IndexEntry *)));
    for (size_t i = 0; i < kinds.size(); ++i)
        doc->entries[i] = qdx_index_entry_new(kinds[i], "n", 1);
    doc->entries[kinds.size()] = qdx_index_entry_new(0, "", 0);
    return doc;
}

// Takes the position after the last write as the size, so the stream must still stand at its end.
// The rewind is also needed because a stream may not go from writing to reading without a
// repositioning call.
std::string contents(FILE *stream)
{
    fflush(stream);
    long size = ftell(stream);
    std::string bytes(static_cast<size_t>(size), '\0');
    rewind(stream);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), stream), bytes.size());
    return bytes;
}

// The fixed seed gives the same bytes on every run, so the size checks that depend on them can't
// vary. Such noise has no repeats worth compressing.
std::string random_bytes(size_t n)
{
    std::mt19937 generator(7);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Writes data as entry 0 of a one-page document and reads it back through the decoder.
struct WrittenEntry {
    std::string stored;
    std::string decoded;
    int result = 0;
};

WrittenEntry write_and_read(uint16_t flags, const std::string &data, int compress)
{
    WrittenEntry out;
    QdxDocument *doc = document_with({QDX_ENTRY_INTERNAL, QDX_ENTRY_EOF});
    doc->flags = flags;
    FILE *stream = tmpfile();
    // Works on a copy, since the writer scrambles the buffer it is given and data is still needed
    // for the comparison.
    std::string buffer = data;
    // length goes in as the size of the data and comes back as the number of bytes written, which
    // the check against the stream confirms.
    size_t length = buffer.size();
    out.result = qdx_entry_write(doc, 0, reinterpret_cast<unsigned char *>(buffer.data()), &length, stream, compress);
    out.stored = contents(stream);
    fclose(stream);
    EXPECT_EQ(length, out.stored.size());
    // The start of 100 is arbitrary, because the decoder gets the bytes directly and not from the
    // file. What counts is the distance between the offsets, which gives the stored size.
    qdx_entry_set_offsets(doc, 0, 100, static_cast<uint32_t>(100 + length));
    qdx_entry_set_offsets(doc, 1, static_cast<uint32_t>(100 + length), static_cast<uint32_t>(100 + length));
    // Must follow the offsets: the field holds the uncompressed size less the stored size, and the
    // stored size comes from the offsets.
    EXPECT_EQ(qdx_entry_set_size(doc, 0, data.size()), 1);
    EXPECT_EQ(qdx_entry_data_size(doc, 0), data.size());
    out.decoded.assign(data.size(), '\0');
    EXPECT_EQ(qdx_entry_decode(doc, 0, reinterpret_cast<const unsigned char *>(out.stored.data()),
                               reinterpret_cast<unsigned char *>(out.decoded.data()), data.size()),
              1);
    qdx_release(doc);
    return out;
}

TEST(QdxEntryWrite, StoresCompressesAndScrambles)
{
    std::string same(10000, 'q');
    std::string noise = random_bytes(4000);
    std::string text = "a short page\0"s;
    for (uint16_t flags : {uint16_t{0}, QDX_FLAG_SCRAMBLED}) {
        WrittenEntry packed = write_and_read(flags, same, 1);
        EXPECT_EQ(packed.result, 1);
        // The 10000 equal bytes must shrink to under 100, which proves that compression ran; the
        // round trip alone would also pass for a plain copy.
        EXPECT_LT(packed.stored.size(), 100u);
        EXPECT_EQ(packed.decoded, same);

        WrittenEntry random = write_and_read(flags, noise, 1);
        EXPECT_EQ(random.result, 1);
        EXPECT_EQ(random.stored.size(), noise.size());  // incompressible: kept as it is
        EXPECT_EQ(random.decoded, noise);

        WrittenEntry plain = write_and_read(flags, text, 0);
        EXPECT_EQ(plain.result, 1);
        EXPECT_EQ(plain.decoded, text);
        std::string scrambled = text;
        if (flags)
            qdx_scramble(reinterpret_cast<unsigned char *>(scrambled.data()), scrambled.size());
        EXPECT_EQ(plain.stored, scrambled);
        // Noise that is kept uncompressed still gets scrambled, so the stored bytes equal the
        // input just when the flag is off.
        EXPECT_EQ(random.stored == noise, flags == 0);

        // An empty page writes nothing even when compression is asked for, and decoding zero bytes
        // counts as success.
        WrittenEntry empty = write_and_read(flags, "", 1);
        EXPECT_EQ(empty.result, 1);
        EXPECT_EQ(empty.stored, "");
    }
}

// Pins down a side effect callers must know: after the write their own buffer holds the scrambled
// bytes, so it can't be used as text again.
TEST(QdxEntryWrite, ScramblesTheCallersBuffer)
{
    QdxDocument *doc = document_with({QDX_ENTRY_INTERNAL, QDX_ENTRY_EOF});
    doc->flags = QDX_FLAG_SCRAMBLED;
    FILE *stream = tmpfile();
    unsigned char data[3] = {'a', 'b', 'c'};
    size_t length = 3;
    ASSERT_EQ(qdx_entry_write(doc, 0, data, &length, stream, 0), 1);
    unsigned char expected[3] = {'a', 'b', 'c'};
    qdx_scramble(expected, 3);
    EXPECT_EQ(memcmp(data, expected, 3), 0);
    // Index 2 equals count. The sentinel sits in that slot, but it is not an entry to write, so
    // the call is refused.
    EXPECT_EQ(qdx_entry_write(doc, 2, data, &length, stream, 0), 0);
    EXPECT_EQ(qdx_entry_write(doc, 0xFFFF, data, &length, stream, 0), 0);
    fclose(stream);
    qdx_release(doc);
}

TEST(QdxEntryWrite, AFailedWriteIsReported)
{
    QdxDocument *doc = document_with({QDX_ENTRY_INTERNAL, QDX_ENTRY_EOF});
    // Every write to this device fails for lack of space, which gives a write error without
    // filling a disk.
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer the error shows up inside qdx_entry_write; otherwise it could wait until
    // the stream is flushed or closed.
    setvbuf(full, nullptr, _IONBF, 0);
    std::string data = random_bytes(5000);
    size_t length = data.size();
    EXPECT_EQ(qdx_entry_write(doc, 0, reinterpret_cast<unsigned char *>(data.data()), &length, full, 0), 0);
    fclose(full);
    qdx_release(doc);
}

TEST(QdxEntrySetSize, KeepsTheDifferenceInItsFields)
{
    struct Row {
        int kind;
        uint32_t stored;
        uint64_t uncompressed;
        // The expected result of qdx_entry_set_size: 1 when the difference can be held, 0 when it
        // is negative or too large.
        int fits;
        uint16_t size_diff, next;
    };
    // A page has 16 bits for the difference, so 66535 - 1000 = 65535 just fits and 69000 does not.
    // A picture also uses next as the high word: 200000 is 3 * 65536 + 3392, so next is 3 and
    // size_diff 3392. The last row needs a 33rd bit.
    const Row rows[] = {
        {QDX_ENTRY_INTERNAL, 1000, 1000, 1, 0, 0},
        {QDX_ENTRY_INTERNAL, 1000, 66535, 1, 65535, 0},
        {QDX_ENTRY_INTERNAL, 1000, 70000, 0, 69000 & 0xFFFF, 0},  // 70000 bytes packed to 1000
        {QDX_ENTRY_INTERNAL, 1000, 500, 0, 0, 0},                  // shrank on decoding: damaged
        {QDX_ENTRY_IMAGE, 1000, 201000, 1, 200000 & 0xFFFF, 200000 >> 16},
        {QDX_ENTRY_IMAGE, 1000, 1000 + 65536, 1, 0, 1},
        {QDX_ENTRY_IMAGE, 10, 10 + (uint64_t{1} << 32), 0, 0, 0},
    };
    for (const Row &row : rows) {
        QdxDocument *doc = document_with({row.kind, QDX_ENTRY_EOF});
        qdx_entry_set_offsets(doc, 0, 50, 50 + row.stored);
        EXPECT_EQ(doc->entries[0]->offset, 50u);
        EXPECT_EQ(doc->entries[1]->offset, 50u + row.stored);
        EXPECT_EQ(qdx_entry_set_size(doc, 0, row.uncompressed), row.fits) << row.uncompressed;
        // The fields are compared just for sizes that fit; after a refusal their contents are left
        // open.
        if (row.fits) {
            EXPECT_EQ(doc->entries[0]->size_diff, row.size_diff);
            EXPECT_EQ(doc->entries[0]->next, row.next);
        }
        qdx_release(doc);
    }
}

// A document of pages (with the given titles) opened from a file.
std::unique_ptr<OpenedQdx> pages(const std::vector<std::string> &titles, bool scrambled = false)
{
    QdxBuilder b;
    b.flags = scrambled ? QDX_FLAG_SCRAMBLED : 0;
    // An empty title gives a page with text and no title sequence, so a test can place titles at
    // chosen page numbers.
    for (size_t i = 0; i < titles.size(); ++i)
        b.add_page("p" + std::to_string(i), (titles[i].empty() ? "" : qb_title(titles[i])) + "text\0"s);
    return std::make_unique<OpenedQdx>(test_temp_dir() + "/t.qdx", b.build());
}

TEST(QdxTitleBitmap, BuildsTheBlockFromThePageTitles)
{
    std::vector<std::string> titles(16);
    titles[3] = "Three";
    titles[9] = "Nine";
    // The pages are scrambled, so the builder has to decode each one before it can see a title.
    auto q = pages(titles, true);
    ASSERT_EQ(q->status, QDX_OPEN_OK);
    ASSERT_EQ(qdx_title_bitmap_build(q->doc), 1);
    ASSERT_EQ(q->doc->tree_header_length, 6);
    // Four bytes give the length of all titles with their NULs, 6 for "Three" and 5 for "Nine".
    // The bits follow in 16-bit words, high byte first: pages 9 and 3 set 0x0200 and 0x0008,
    // stored as 02 08.
    const unsigned char expected[] = {0, 0, 0, 11, 0x02, 0x08};
    EXPECT_EQ(memcmp(q->doc->tree_header, expected, 6), 0);
    // Runs past the 16 pages to show that numbers beyond the bitmap read as 0.
    for (unsigned page = 0; page < 20; ++page)
        EXPECT_EQ(qdx_title_bit_test(q->doc, page), page == 3 || page == 9) << page;
    EXPECT_EQ(qdx_title_bitmap_build(q->doc), 0);  // it has one now
}

TEST(QdxTitleBitmap, BlockLengthFollowsTheLastPage)
{
    std::vector<std::string> seventeen(17);
    seventeen[16] = "Last";
    auto q = pages(seventeen);
    ASSERT_EQ(qdx_title_bitmap_build(q->doc), 1);
    // Page 16 needs a second word, so the block is 4 + 2 * 2 = 8 bytes. Its bit is the lowest of
    // that word, found in byte 7 because the low byte comes last.
    EXPECT_EQ(q->doc->tree_header_length, 8);
    EXPECT_EQ(q->doc->tree_header[7], 0x01);

    auto none = pages(std::vector<std::string>(16));
    ASSERT_EQ(qdx_title_bitmap_build(none->doc), 1);
    // Without any title the bitmap is left out and just the zero length remains, even for 16
    // pages. A document without entries gives the same block.
    EXPECT_EQ(none->doc->tree_header_length, 4);
    EXPECT_EQ(memcmp(none->doc->tree_header, "\0\0\0\0", 4), 0);

    QdxDocument *empty = qdx_new();
    ASSERT_EQ(qdx_title_bitmap_build(empty), 1);
    EXPECT_EQ(empty->tree_header_length, 4);
    qdx_release(empty);
    EXPECT_EQ(qdx_title_bitmap_build(nullptr), 0);
}

TEST(QdxTitleBitmap, PicturesAreNeverTakenForPages)
{
    // A picture between two pages whose bytes happen to begin like a page with a title.
    QdxBuilder b;
    b.add_page("first", qb_title("One") + "x\0"s);
    b.add_image("pic", qb_title("Fake") + "rest of the picture");
    b.add_page("second", "no title\0"s);
    OpenedQdx q(test_temp_dir() + "/i.qdx", b.build());
    ASSERT_EQ(qdx_title_bitmap_build(q.doc), 1);
    EXPECT_EQ(qdx_title_bit_test(q.doc, 1), 0);
    // Taking the picture for a page would add 5 for "Fake" and its NUL, making this 9.
    EXPECT_EQ(q.doc->tree_header[3], 4);  // "One" and its NUL only
}

TEST(QdxTitleBit, StaysInsideTheBitmap)
{
    auto q = pages(std::vector<std::string>(10));
    QdxDocument *doc = q->doc;
    qdx_title_bit_set(doc, 9);  // no tree header yet: nothing
    // A block made by hand, with 4 bytes for the length and one word of bits, enough for pages 0
    // to 15.
    doc->tree_header = static_cast<unsigned char *>(calloc(1, 6));
    doc->tree_header_length = 6;
    qdx_title_bit_set(doc, 9);
    EXPECT_EQ(doc->tree_header[4], 0x02);
    EXPECT_EQ(qdx_title_bit_test(doc, 9), 1);
    // The word has room for bit 10, but the last page is 9, so the page limit alone must stop it.
    qdx_title_bit_set(doc, 10);  // after the last page
    EXPECT_EQ(qdx_title_bit_test(doc, 10), 0);
    EXPECT_EQ(doc->tree_header[4], 0x02);
    // Raising the page limit lets page 33 past the first check. Its bit would lie in the third
    // word, at bytes 8 and 9, outside the 6-byte block, so the length has to stop it.
    doc->last_text_page = 40;  // a block too short for the pages: bits outside are not set
    qdx_title_bit_set(doc, 33);
    EXPECT_EQ(qdx_title_bit_test(doc, 33), 0);
    // The bit for page 9 is still set in memory, but a length of 4 leaves no bitmap, so it must
    // read as 0.
    doc->tree_header_length = 4;
    EXPECT_EQ(qdx_title_bit_test(doc, 9), 0);
    qdx_title_bit_set(nullptr, 1);
}

}  // namespace
