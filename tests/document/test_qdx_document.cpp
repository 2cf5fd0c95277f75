// The document reader: header, index table, extended headers and special pages.
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "foundation/paths.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// Checks how a document is read from bytes on disk into a QdxDocument, and what is refused. The
// open tests compose a document with QdxBuilder, sometimes alter the finished bytes, and hand them
// to OpenedQdx with a path from the test's temporary folder. The status has to be checked before
// the fields, because a refused document leaves a null doc. The remaining tests need no file: they
// cover the two-byte number code, reference counting, the text for an invalid page and the
// ownership of an attached index.
std::string temp_file(const char *name = "doc.qdx") { return test_temp_dir() + "/" + name; }

// Walks the linked list in order and copies each string, so the result stays valid after the
// document is released. A null head gives an empty vector.
std::vector<std::string> hostnames(const QdxDocument *doc)
{
    std::vector<std::string> names;
    for (const ListCell *cell = doc->hostnames; cell; cell = cell->next)
        names.emplace_back(static_cast<const char *>(cell->value));
    return names;
}

TEST(QdxWord, EncodesAndDecodesTheEdgeValues)
{
    struct Row {
        unsigned value;
        unsigned char first, second;
    };
    // A word is stored low part first in base 255 with 1 added to both bytes, so neither byte can
    // be NUL. 65000 is 254 * 255 + 230, which gives 231 and 255. The largest value that fits is
    // 254 * 255 + 254 = 65024.
    const Row rows[] = {{0, 1, 1}, {254, 255, 1}, {255, 1, 2}, {65000, 231, 255}, {65024, 255, 255}};
    for (const Row &row : rows) {
        unsigned char bytes[2];
        qdx_put_word(bytes, row.value);
        EXPECT_EQ(bytes[0], row.first) << row.value;
        EXPECT_EQ(bytes[1], row.second) << row.value;
        EXPECT_EQ(qdx_get_word(bytes), row.value);
    }
}

TEST(QdxNew, StartsWithTheHostDefaultsAndNoPages)
{
    QdxDocument *doc = qdx_new();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->os, OS_UNIX);
    EXPECT_EQ(doc->charset, CHARSET_UTF8);
    EXPECT_EQ(doc->width, 75);
    EXPECT_EQ(doc->fd, -1);
    EXPECT_EQ(doc->ref_count, 1);
    for (uint16_t page : {doc->index_page, doc->default_page, doc->help_page, doc->main_page,
                          doc->first_text_page, doc->last_text_page})
        EXPECT_EQ(page, QDX_NOINDEX);
    // The extra reference makes two. The first release therefore returns the document, still
    // alive, and the second frees it and returns null, so doc must not be used after that. Null
    // passes through both calls unharmed.
    EXPECT_EQ(qdx_addref(doc), doc);
    EXPECT_EQ(qdx_release(doc), doc);
    EXPECT_EQ(qdx_release(doc), nullptr);
    EXPECT_EQ(qdx_addref(nullptr), nullptr);
    EXPECT_EQ(qdx_release(nullptr), nullptr);
}

TEST(QdxOpen, ReadsHeaderEntriesAndStrings)
{
    QdxBuilder b;
    b.version = 5;
    b.os = OS_ATARI;
    b.flags = QDX_FLAG_LAST_SEPARATOR;
    b.width = 80;
    b.add_string(QDX_EXT_DATABASE, "Tour");
    b.add_string(QDX_EXT_AUTHOR, "Ann Author");
    b.add_string(QDX_EXT_SUBJECT, "Docs");
    b.add_string(QDX_EXT_OPTIONS, "+z -s");
    b.add_string(QDX_EXT_LANGUAGE, "en");
    b.add_page("Main", "text\0"s);
    unsigned ext = b.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Intro");
    b.add_entry(QDX_ENTRY_QUIT, "");
    // Entry 0 is a valid link target, so zero here names the page itself and does not mean that
    // there is no link.
    b.entries[0].next = 0;
    b.entries[0].prev = 0;
    b.entries[0].toc = 0;
    std::string bytes = b.build();

    OpenedQdx q(temp_file(), bytes);
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    QdxDocument *doc = q.doc;
    // The page, the external entry, the quit entry and the end-of-file entry that the builder
    // appends.
    EXPECT_EQ(doc->count, 4);
    EXPECT_EQ(doc->compiler_version, 5);
    EXPECT_EQ(doc->os, OS_ATARI);
    EXPECT_EQ(doc->charset, CHARSET_UTF8);  // the charset block replaces the Atari default
    EXPECT_EQ(doc->flags, QDX_FLAG_LAST_SEPARATOR);
    EXPECT_EQ(doc->width, 80);
    EXPECT_STREQ(doc->database, "Tour");
    EXPECT_STREQ(doc->author, "Ann Author");
    EXPECT_STREQ(doc->subject, "Docs");
    EXPECT_STREQ(doc->options, "+z -s");
    EXPECT_STREQ(doc->language, "en");
    EXPECT_EQ(doc->language_missing, 0);
    EXPECT_STREQ(doc->entries[0]->name, "Main");
    // The length covers the whole entry head, 14 fixed bytes plus the padded name field: 14 + 4 +
    // 1 + 1 = 20.
    EXPECT_EQ(doc->entries[0]->length, 20);  // 4 name bytes, NUL, pad NUL
    EXPECT_STREQ(doc->entries[ext]->name, "other.qdx/Intro");
    EXPECT_EQ(doc->entries[2]->length, 14);  // an empty name of a quit entry has no bytes
    EXPECT_EQ(doc->entries[3]->kind, QDX_ENTRY_EOF);
    EXPECT_EQ(doc->entries[doc->count]->offset, bytes.size());  // the sentinel holds the size
    EXPECT_EQ(doc->main_page, 0);
    // First and last text page are the same because only entry 0 is a page; the external, quit and
    // end entries do not count.
    EXPECT_EQ(doc->first_text_page, 0);
    EXPECT_EQ(doc->last_text_page, 0);
    EXPECT_STREQ(doc->filename, q.path.c_str());
    // The document works on the caller's descriptor itself, not on a duplicate.
    EXPECT_EQ(doc->fd, q.fd);
}

TEST(QdxOpen, NameFieldsAreEvenAndLongNamesAreCut)
{
    QdxBuilder b;
    b.add_page("abcd", "");
    b.add_page("abcde", "");
    b.add_page(std::string(240, 'x'), "");
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    // Five letters and the NUL already make an even 6, so no pad is added and the length equals
    // that of the four-letter name.
    EXPECT_EQ(q.doc->entries[0]->length, 20);
    EXPECT_EQ(q.doc->entries[1]->length, 20);
    // An entry's length is a single byte and must be even, so 254 is the limit. That leaves 254 -
    // 14 = 240 bytes for the name, 239 characters and the NUL.
    EXPECT_EQ(q.doc->entries[2]->length, 254);
    EXPECT_EQ(strlen(q.doc->entries[2]->name), 239u);
}

TEST(QdxOpen, CountZeroHasNoPages)
{
    QdxBuilder b;
    std::string bytes = b.build();
    // Drop the end-of-file entry the builder appends: a header that names no entries at all.
    std::string head = bytes.substr(0, 4) + std::string(4, '\0') + std::string(2, '\0') + bytes.substr(10, 2);
    // Skips the old header and the lone end entry, so that the extended headers directly follow
    // the new header, whose table size and count are both zero.
    std::string rest = bytes.substr(QDX_HEADER_SIZE + QDX_ENTRY_HEAD_SIZE);
    OpenedQdx q(temp_file(), head + rest);
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->count, 0);
    // The functions report a missing page as -1, while the fields below hold QDX_NOINDEX for the
    // same state.
    EXPECT_EQ(qdx_first_text_page(q.doc), -1);
    EXPECT_EQ(qdx_last_text_page(q.doc), -1);
    for (uint16_t page : {q.doc->index_page, q.doc->default_page, q.doc->help_page,
                          q.doc->main_page, q.doc->first_text_page, q.doc->last_text_page})
        EXPECT_EQ(page, QDX_NOINDEX);
    EXPECT_EQ(q.doc->width, 75);  // the extended headers are still read
}

TEST(QdxOpen, SpecialPagesFollowTheirNames)
{
    QdxBuilder b;
    b.add_page("Intro", "");
    b.add_page("Index", "");
    b.add_page("Help", "");
    b.add_page("index", "");
    b.add_page("HELP", "");
    b.add_string(QDX_EXT_HELP, "Nowhere");
    // No page is spelled exactly like this, so the first match in any case is taken: page 2, not
    // page 4.
    b.add_string(QDX_EXT_DEFAULT, "help");
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->index_page, 3);  // the last page named Index, in any case
    EXPECT_EQ(q.doc->help_page, 2);   // a help block naming no page falls back to "Help"
    EXPECT_STREQ(q.doc->help_name, "Nowhere");
    EXPECT_EQ(q.doc->default_page, 2);
    EXPECT_EQ(q.doc->main_page, 0);  // no "Main": the first text page
    // Page 2 would match too if case were ignored. With 1 as the last argument the exact spelling
    // decides, so the answer is page 4.
    EXPECT_EQ(qdx_find_node(q.doc, "HELP", 1), 4);
    EXPECT_EQ(qdx_find_node(q.doc, "missing", 0), QDX_NOINDEX);
}

TEST(QdxOpen, PageNamesCompareInTheDocumentCharset)
{
    QdxBuilder b;
    b.charset = "atarist";
    // This entry still takes number 0, which is why the page below is found as 1: node numbers
    // count all entries, not just pages.
    b.add_entry(QDX_ENTRY_EXTERNAL, "\x84");  // not a page, never found
    b.add_page("\x84rger", "");                // "ärger" in the Atari ST set
    b.add_string(QDX_EXT_AUTHOR, "J\x81rgen");
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->charset, CHARSET_ATARIST);
    // The name searched for is UTF-8 with a capital letter, while the page name is stored as one
    // Atari byte in lower case. They match only if the stored name is converted first and case is
    // folded beyond ASCII.
    EXPECT_EQ(qdx_find_node(q.doc, "\xc3\x84RGER", 0), 1);
    // Strings from the extended headers are converted to UTF-8 as well: the single byte 0x81
    // becomes the two bytes of u with diaeresis.
    EXPECT_STREQ(q.doc->author, "J\xc3\xbcrgen");
}

TEST(QdxOpen, UnknownCharsetKeepsTheSystemDefault)
{
    QdxBuilder b;
    // The system byte picks the charset first; a charset block replaces it only when its name is
    // known.
    b.os = OS_MACINTOSH;
    b.charset = "no-such-set";
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->charset, CHARSET_MACROMAN);
}

TEST(QdxOpen, VersionLosesItsTag)
{
    struct Row {
        const char *stored;
        const char *version;
    };
    // The tag is six characters, including the space after the colon, and its case is ignored.
    // Without that space it is no tag and the text stays whole. When nothing follows the tag the
    // version is null, not an empty string.
    const Row rows[] = {
        {"$VER: tour 1.0", "tour 1.0"},
        {"$ver: tour 2", "tour 2"},
        {"$VER: ", nullptr},
        {"1.0 (2024)", "1.0 (2024)"},
        {"$VER:", "$VER:"},
    };
    for (const Row &row : rows) {
        QdxBuilder b;
        b.add_string(QDX_EXT_VERSION, row.stored);
        OpenedQdx q(temp_file(), b.build());
        ASSERT_EQ(q.status, QDX_OPEN_OK);
        if (row.version)
            EXPECT_STREQ(q.doc->version, row.version) << row.stored;
        else
            EXPECT_EQ(q.doc->version, nullptr) << row.stored;
    }
}

TEST(QdxOpen, HostNamesSplitAtNulUntilAnEmptyOne)
{
    QdxBuilder b;
    // The s suffix keeps the embedded NULs; a plain literal would end after the first name. Names
    // from several blocks join one list in file order.
    b.ext.emplace_back(QDX_EXT_HOSTNAME, "ed\0vi\0"s);
    b.ext.emplace_back(QDX_EXT_HOSTNAME, "emacs\0\0ignored\0"s);
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(hostnames(q.doc), (std::vector<std::string>{"ed", "vi", "emacs"}));
}

TEST(QdxOpen, FlagWidthAndTreeBlocksNeedTheirLengths)
{
    QdxBuilder b;
    // The builder's own flags and width blocks are left out, so that the values checked below can
    // come only from the blocks added by hand.
    b.write_flags = false;
    b.write_width = false;
    b.ext.emplace_back(QDX_EXT_FLAGS, "\x01\x02\x03\x04"s);  // length 4: skipped
    // Width 80 is 0x50 and stands in the first of the two bytes.
    b.ext.emplace_back(QDX_EXT_WIDTH, "\x50\x00"s);
    b.ext.emplace_back(QDX_EXT_TREEHEADER, "\x00\x01"s);  // too short to be a tree header
    b.ext.emplace_back(99, "unknown block"s);
    // Being last, this block also shows that the skipped and unknown blocks before it did not stop
    // the reading. An empty language leaves the string null and sets language_missing.
    b.add_string(QDX_EXT_LANGUAGE, "");
    OpenedQdx q(temp_file(), b.build());
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->flags, 0);
    EXPECT_EQ(q.doc->width, 80);
    EXPECT_EQ(q.doc->tree_header, nullptr);
    EXPECT_EQ(q.doc->tree_header_length, 0);
    EXPECT_EQ(q.doc->language, nullptr);
    EXPECT_EQ(q.doc->language_missing, 1);

    QdxBuilder c;
    // The two bytes differ, so reading them in the wrong order would give 0x0102.
    c.flags = 0x0201;
    c.ext.emplace_back(QDX_EXT_TREEHEADER, "\x00\x00\x00\x05\x00\x02"s);
    // A second file name is needed because q still has the first file open.
    OpenedQdx r(temp_file("c.qdx"), c.build());
    ASSERT_EQ(r.status, QDX_OPEN_OK);
    EXPECT_EQ(r.doc->flags, 0x0201);
    ASSERT_EQ(r.doc->tree_header_length, 6);
    // The tree header is kept as raw bytes with its length, in the order in which the file holds
    // them.
    EXPECT_EQ(memcmp(r.doc->tree_header, "\x00\x00\x00\x05\x00\x02", 6), 0);
}

TEST(QdxOpen, AnIncompleteBlockEndsTheHeadersQuietly)
{
    QdxBuilder b;
    b.add_page("Main", "");
    std::string bytes = b.build();
    // Cut the file inside the width block: the flags block is read, the rest is not there.
    size_t width_block = bytes.find(std::string("\x00\x0b\x00\x02", 4));
    ASSERT_NE(width_block, std::string::npos);
    // Keeps the block's four bytes of type and length and one of its two data bytes. The
    // incomplete block is not an error: the width stays at the 75 of a new document.
    OpenedQdx q(temp_file(), bytes.substr(0, width_block + 5));
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->width, 75);
}

TEST(QdxOpen, RefusesWhatIsNoCompiledHypertext)
{
    QdxBuilder b;
    std::string good = b.build();
    std::string negative = good;
    // Byte 4 is the highest byte of the big-endian table size, so 0x80 sets the sign bit and makes
    // the size negative.
    negative[4] = '\x80';
    // Nothing at all, the magic alone, a header one byte short of its 12, a wrong magic and a
    // negative table size. These count as another kind of file, not as a damaged document.
    const std::string cases[] = {"", "HDOC", good.substr(0, 11), "HDOX" + good.substr(4), negative};
    for (const std::string &bytes : cases) {
        OpenedQdx q(temp_file(), bytes);
        EXPECT_EQ(q.status, QDX_OPEN_NOT_QDX) << bytes.size();
        EXPECT_EQ(q.doc, nullptr);
    }
}

TEST(QdxOpen, RefusesADamagedIndexTable)
{
    QdxBuilder b;
    b.add_page("Main page one", "hello\0"s);
    b.add_page("Next page", "");
    std::string good = b.build();
    // Asked for after build, when the position of the entry in the finished bytes is settled.
    size_t head1 = b.head_offset(1);

    // Overwrites bytes in place on a fresh copy. The length never changes, so the offsets stored
    // elsewhere in the document remain right and each case has a single fault.
    auto with = [&](size_t at, const std::string &bytes) {
        std::string damaged = good;
        damaged.replace(at, bytes.size(), bytes);
        return damaged;
    };
    // The intact table has three entries of 28, 24 and 14 bytes, 66 in all. A count of 4 could
    // still fit at the minimum of 14 bytes each (56) and is noticed only while walking the table;
    // 5 would need 70 and is impossible from the start. Length 13 is below the minimum and 15 is
    // odd.
    const std::string cases[] = {
        with(QDX_HEADER_SIZE, "\x0d"),          // length byte 13
        with(QDX_HEADER_SIZE, "\x0f"),          // length byte 15
        with(head1, "\xfe"),                    // entry runs past the table
        with(8, std::string("\x00\x04", 2)),    // more entries than the table holds
        with(8, std::string("\x00\x05", 2)),    // more entries than could fit at all
        with(4, std::string("\x00\x00\x00\x00", 4)),  // entries but no table
        with(4, "\x7f\xff\xff\xf0"),            // a table far larger than the file
    };
    for (const std::string &bytes : cases) {
        OpenedQdx q(temp_file(), bytes);
        // The pointer difference prints the number of the case, since the damaged documents all
        // have the same size.
        EXPECT_EQ(q.status, QDX_OPEN_DAMAGED) << &bytes - cases;
        EXPECT_EQ(q.doc, nullptr);
        // The descriptor stays open for the caller.
        EXPECT_NE(fcntl(q.fd, F_GETFD), -1);
    }
}

TEST(QdxOpen, TheEndEntryHasNoSizeDifference)
{
    QdxBuilder b;
    b.add_page("Main", "");
    std::string bytes = b.build();
    size_t eof_head = b.head_offset(1);
    // Byte 6 begins the size difference in the entry head. The end entry has no data, so whatever
    // is stored there is read as zero.
    bytes[eof_head + 6] = '\x12';
    OpenedQdx q(temp_file(), bytes);
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    EXPECT_EQ(q.doc->entries[1]->size_diff, 0);
}

TEST(QdxInvalidPageText, NamesTheEntryNumber)
{
    char *text = qdx_invalid_page_text(12);
    EXPECT_STREQ(text, "<invalid destination page 12>");
    // The text is allocated for the caller, who has to free it.
    free(text);
}

int freed_indexes = 0;
// Stands in for the real index destructor. It takes over the block and never looks inside, which
// is why the tests can pass plain allocated memory as a RefFile.
void count_free(RefFile *file)
{
    ++freed_indexes;
    free(file);
}

TEST(QdxAttachRef, TheDocumentFreesItsIndexOnce)
{
    freed_indexes = 0;
    QdxDocument *doc = qdx_new();
    qdx_attach_ref(doc, static_cast<RefFile *>(malloc(8)), count_free);
    // Attaching a second index frees the first at once through its own function. The document owns
    // the new one until its last release, so the count goes from 1 to 2 there.
    qdx_attach_ref(doc, static_cast<RefFile *>(malloc(8)), count_free);
    EXPECT_EQ(freed_indexes, 1);
    qdx_release(doc);
    EXPECT_EQ(freed_indexes, 2);
}

}  // namespace
