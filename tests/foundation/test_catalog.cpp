// Tests of the message lookup: languages, fall-backs, plurals, and catalogs in every layout,
// broken ones included.
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/catalog.h"
#include "foundation/locale.h"
#include "platform/resources.h"
#include "support/test_support.h"

namespace {

// Looks texts up under different locales and in different catalogs, from the ones linked into the
// program to ones damaged on purpose. The language tests set environment variables and ask the
// "lumora" domain through tr; the catalog tests load a file with test_catalog, often patch its
// bytes, wrap it with german_module, bind it to a name from fresh_domain and then ask for a text.
// Environment, locale hook and bindings belong to the whole process, so the fixture resets the
// first two around each test and fresh names keep the bindings apart. An untranslated text comes
// back as its key, which is also how a refused catalog shows itself.
uint32_t german_system(void) { return 1031; }

// A resource table holding one catalog as German (1031). Catalogs stay loaded for the whole
// process, so the tables and their bytes are never freed.
struct TestModule {
    // entry points into bytes and module points to entry, so an object must stay at its address
    // once it is filled in.
    std::string bytes;
    ResourceEntry entry;
    ResourceModule module;
};

// Wraps the bytes as a module with one German catalog and keeps it for good. The caller's string
// is copied and may go away afterwards.
const ResourceModule *german_module(const std::string &bytes)
{
    // The vector holds pointers, so its growth moves those and not the modules they lead to. It is
    // itself allocated and never deleted, which keeps the modules valid even while the program
    // shuts down.
    static std::vector<std::unique_ptr<TestModule>> *modules =
        new std::vector<std::unique_ptr<TestModule>>;
    auto made = std::make_unique<TestModule>();
    made->bytes = bytes;
    // The address is taken from the stored copy, after the assignment above; taken from the
    // parameter it would dangle once the caller's string is gone.
    made->entry = {RESOURCE_TYPE_CATALOG, RESOURCE_NAME_CATALOG, 1031,
                   reinterpret_cast<const unsigned char *>(made->bytes.data()), made->bytes.size()};
    made->module = {&made->entry, 1};
    modules->push_back(std::move(made));
    return &modules->back()->module;
}

// Reads a catalog that the build makes. A missing file fails the test with a hint but still
// returns an empty string, so tests that patch bytes check the size first.
std::string test_catalog(const char *name)
{
    std::string path = std::string(LUMORA_BINARY_DIR) + "/test-catalogs/" + name;
    std::string bytes = read_file(path);
    EXPECT_FALSE(bytes.empty()) << path << " is missing: build the lumora_test_catalogs target";
    return bytes;
}

// A domain of its own for every catalog a test binds, so no test sees another's binding.
std::string fresh_domain()
{
    static int serial = 0;
    return "test-domain-" + std::to_string(++serial);
}

class CatalogTest : public testing::Test {
  protected:
    void SetUp() override
    {
        // All four variables take part in choosing the language, so one left over from the user's
        // shell could change a result.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            set_env(name, nullptr);
        thread_locale_set_hook(nullptr);
    }
    void TearDown() override
    {
        thread_locale_set_hook(nullptr);
        set_env("LANGUAGE", nullptr);
        // Tests that run later in the same process find the plain C locale, whatever this one had
        // set.
        set_env("LANG", "C");
        set_env("LC_ALL", "C");
    }

    static const char *tr(const char *msgid) { return msg_translate("lumora", msgid); }
};

// Checks the raw table, without any locale: German is 1031, French 1036 and Czech 1029.
TEST_F(CatalogTest, TheTestProgramLinksTheThreeCatalogs)
{
    const ResourceModule *own = program_resources();
    ASSERT_NE(own, nullptr);
    for (uint32_t langid : {1031u, 1036u, 1029u})
        EXPECT_NE(resource_find(own, RESOURCE_TYPE_CATALOG, RESOURCE_NAME_CATALOG, langid), nullptr);
    // The match is exact. 1031 is 0x407, whose low ten bits, the bare language, are 7; asking for
    // 7 finds nothing, and neither does another name with the right language.
    EXPECT_EQ(resource_find(own, RESOURCE_TYPE_CATALOG, RESOURCE_NAME_CATALOG, 7), nullptr);
    EXPECT_EQ(resource_find(own, RESOURCE_TYPE_CATALOG, 2, 1031), nullptr);
}

TEST_F(CatalogTest, GermanLocaleFindsTheGermanCatalogThroughItsFullId)
{
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
    EXPECT_STREQ(tr("The file exists."), "Die Datei ist bereits vorhanden.");
    // Every German variant shares the one catalog.
    set_env("LANG", nullptr);
    // de_CH and plain de have no catalog of their own under those names, yet both must arrive at
    // 1031. LANG is removed first, so the answer can come only from LC_MESSAGES.
    set_env("LC_MESSAGES", "de_CH");
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
    set_env("LC_ALL", "de");
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
}

TEST_F(CatalogTest, TextsWithoutATranslationStayTheirKey)
{
    set_env("LANG", "de_DE.UTF-8");
    const char *key = "No catalog holds this text";
    // Compares pointers, not characters: the caller gets its own key back and no copy. A null key
    // comes back as null.
    EXPECT_EQ(tr(key), key);
    EXPECT_EQ(domain_translate("lumora", nullptr), nullptr);
    EXPECT_EQ(msg_translate("lumora", nullptr), nullptr);
}

TEST_F(CatalogTest, EnglishAndUnknownLocalesStayEnglish)
{
    const char *key = "Access is denied.";
    // Again a comparison of pointers, so even a catalog entry with the same English wording would
    // fail here.
    for (const char *locale : {"en_US", "en_US.UTF-8", "xx_YY", "C", "POSIX"}) {
        set_env("LANG", locale);
        EXPECT_EQ(tr(key), key) << locale;
    }
}

TEST_F(CatalogTest, LanguageListsAreTriedInOrder)
{
    set_env("LANG", "de_DE.UTF-8");
    // The choice is made for each text and not once for the list: the first text is found in
    // French, the second is not and falls through to German.
    set_env("LANGUAGE", "fr:de");
    EXPECT_STREQ(tr("Catalog language"), "Langue du catalogue");
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");

    // Empty and unknown names are passed over; "C" ends the list untranslated.
    set_env("LANGUAGE", "xx::de_AT");
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
    set_env("LANGUAGE", "C:de");
    EXPECT_STREQ(tr("Access is denied."), "Access is denied.");
    // Neither cs nor en brings a translation for this text, so the key comes back.
    set_env("LANGUAGE", "cs:en");
    EXPECT_STREQ(tr("Access is denied."), "Access is denied.");
}

TEST_F(CatalogTest, LanguageIsIgnoredWhenTheLocaleIsExactlyC)
{
    set_env("LANGUAGE", "de");
    set_env("LANG", "C");
    EXPECT_STREQ(tr("Access is denied."), "Access is denied.");
    set_env("LANG", "C.UTF-8");  // not exactly C: LANGUAGE rules
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
}

// The same text is asked before and after the hook is set, so an answer remembered from the first
// call must not outlive the change of locale.
TEST_F(CatalogTest, WithoutLocaleVariablesTheThreadLocaleChooses)
{
    EXPECT_STREQ(tr("Access is denied."), "Access is denied.");
    thread_locale_set_hook(german_system);
    EXPECT_STREQ(tr("Access is denied."), "Zugriff verweigert.");
}

TEST_F(CatalogTest, AContextPrefixFallsBackToTheTextAfterIt)
{
    set_env("LANG", "de_DE.UTF-8");
    // The literal is split because a hexadecimal escape takes all the hexadecimal digits that
    // follow: unsplit, the A and c of "Access" would be read into it. The byte 4 parts context
    // from text. No entry has this context, so the text after it is looked up alone.
    EXPECT_STREQ(tr("error box\x04" "Access is denied."), "Zugriff verweigert.");
    EXPECT_STREQ(tr("menu\x04Untranslated entry"), "Untranslated entry");
    EXPECT_STREQ(msg_translate_plural("lumora", "menu\x04%d page", "%d pages", 1), "%d page");
    // For 5 the plural is returned, which never carried a context to strip.
    EXPECT_STREQ(msg_translate_plural("lumora", "menu\x04%d page", "%d pages", 5), "%d pages");
}

// Without a catalog entry the English rule applies: the singular for exactly 1, the plural for
// everything else, 0 included. The pointers themselves are compared, and a null singular still
// yields the plural.
TEST_F(CatalogTest, UntranslatedPluralsChooseByNEqualsOne)
{
    set_env("LANG", "de_DE.UTF-8");
    const char *one = "%d unknown thing", *many = "%d unknown things";
    EXPECT_EQ(msg_translate_plural("lumora", one, many, 1), one);
    EXPECT_EQ(msg_translate_plural("lumora", one, many, 0), many);
    EXPECT_EQ(msg_translate_plural("lumora", one, many, 5), many);
    EXPECT_EQ(domain_translate_plural("lumora", nullptr, many, 5), many);
}

// Covers a lookup that finds its text and one that does not, as callers may translate a message
// before they read errno.
TEST_F(CatalogTest, TheCallersErrnoSurvivesALookup)
{
    set_env("LANG", "de_DE.UTF-8");
    errno = EACCES;
    tr("Access is denied.");
    EXPECT_EQ(errno, EACCES);
    errno = ENOENT;
    tr("Not in any catalog");
    EXPECT_EQ(errno, ENOENT);
}

// An empty module is a valid binding. It must not fall back to the program's own catalogs, which
// do have this text in German.
TEST_F(CatalogTest, ACatalogWithoutResourcesLeavesEverythingEnglish)
{
    static const ResourceModule nothing = {nullptr, 0};
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), &nothing);
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(msg_translate(domain.c_str(), "Access is denied."), "Access is denied.");
}

TEST_F(CatalogTest, BindingsAndTheDefaultDomain)
{
    static const ResourceModule other = {nullptr, 0};
    // A null or empty domain name is refused, and nothing is bound.
    EXPECT_EQ(bind_domain_module(nullptr, &other), nullptr);
    EXPECT_EQ(bind_domain_module("", &other), nullptr);
    std::string domain = fresh_domain();
    // A null module asks without changing anything: first it reports the program's own resources,
    // the default, and after the binding below it reports that one.
    EXPECT_EQ(bind_domain_module(domain.c_str(), nullptr), program_resources());
    EXPECT_EQ(bind_domain_module(domain.c_str(), &other), &other);
    EXPECT_EQ(bind_domain_module(domain.c_str(), nullptr), &other);

    // The codeset follows the same pattern, except that its default is null.
    EXPECT_EQ(bind_domain_codeset(nullptr, "UTF-8"), nullptr);
    EXPECT_EQ(bind_domain_codeset(domain.c_str(), nullptr), nullptr);
    EXPECT_STREQ(bind_domain_codeset(domain.c_str(), "UTF-8"), "UTF-8");
    EXPECT_STREQ(bind_domain_codeset(domain.c_str(), nullptr), "UTF-8");

    // Copied into a string, as the calls below change the current domain; the last line of the
    // test puts it back for the tests that follow. An empty name selects the default, "messages".
    std::string saved = set_text_domain(nullptr);
    EXPECT_STREQ(set_text_domain(""), "messages");
    EXPECT_STREQ(set_text_domain("lumora"), "lumora");
    EXPECT_STREQ(set_text_domain(nullptr), "lumora");
    set_env("LANG", "de_DE.UTF-8");
    // A null domain means the current one, here "lumora".
    EXPECT_STREQ(domain_translate(nullptr, "Access is denied."), "Zugriff verweigert.");
    EXPECT_STREQ(set_text_domain("messages"), "messages");
    set_text_domain(saved.c_str());
}

// The text is looked up before the binding changes, so a translation remembered under this domain
// has to be dropped with the old module.
TEST_F(CatalogTest, RebindingADomainLooksItsTextsUpAgain)
{
    static const ResourceModule nothing = {nullptr, 0};
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(test_catalog("sample.mo")));
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Öffnen");
    bind_domain_module(domain.c_str(), &nothing);
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Open");
}

TEST_F(CatalogTest, FreeingStartsAfresh)
{
    static const ResourceModule nothing = {nullptr, 0};
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(test_catalog("sample.mo")));
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Öffnen");
    // This drops the loaded catalogs but keeps the bindings: the same domain reads sample.mo again
    // and finds its text.
    catalog_free_catalogs();
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Öffnen");

    // The empty module makes the text English, so the German answer after the bindings are freed
    // can come only from the program's catalogs.
    bind_domain_module(domain.c_str(), &nothing);
    EXPECT_STREQ(msg_translate(domain.c_str(), "Access is denied."), "Access is denied.");
    catalog_free_bindings();
    // Unbound, the domain reads the program's own catalogs again.
    EXPECT_STREQ(msg_translate(domain.c_str(), "Access is denied."), "Zugriff verweigert.");
    bind_domain_module("lumora", nullptr);
}

// The same catalog as msgfmt writes it: host order with a hash table, byte-swapped, and
// without a hash table (keys found by binary search).
class CatalogLayoutTest : public CatalogTest, public testing::WithParamInterface<const char *> {};

// "Absent" and "Zzz" are misses. In byte order they fall between keys that exist, "Zzz" after
// "Zoom" for instance, so a binary search has to end without a match there.
TEST_P(CatalogLayoutTest, FindsEveryTextItsFormsAndContexts)
{
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(test_catalog(GetParam())));
    set_env("LANG", "de_DE.UTF-8");
    const char *d = domain.c_str();
    const std::pair<const char *, const char *> texts[] = {
        {"Close", "Schließen"}, {"Open", "Öffnen"},     {"Print", "Drucken"},
        {"Save", "Speichern"},  {"Zoom", "Vergrößern"}, {"Absent", "Absent"},
        {"Zzz", "Zzz"},
    };
    for (const auto &[key, expected] : texts)
        EXPECT_STREQ(msg_translate(d, key), expected) << key;

    // The context "menu" has an entry of its own, different from the plain one. "toolbar" has none
    // and falls back to "Close". The literals are split because C is a hexadecimal digit.
    EXPECT_STREQ(msg_translate(d, "menu\x04" "Close"), "S&chließen");
    EXPECT_STREQ(msg_translate(d, "toolbar\x04" "Close"), "Schließen");

    // In German 0 takes the plural form, so of the three counts 1 alone gives "Datei".
    EXPECT_STREQ(msg_translate_plural(d, "%d file", "%d files", 1), "%d Datei");
    EXPECT_STREQ(msg_translate_plural(d, "%d file", "%d files", 0), "%d Dateien");
    EXPECT_STREQ(msg_translate_plural(d, "%d file", "%d files", 5), "%d Dateien");
    // A singular lookup of a plural text gives its first form.
    EXPECT_STREQ(msg_translate(d, "%d file"), "%d Datei");
}

INSTANTIATE_TEST_SUITE_P(Layouts, CatalogLayoutTest,
                         testing::Values("sample.mo", "sample-big.mo", "sample-nohash.mo"));

// Catalogs whose directives depend on the platform are expanded for this platform's printf.
class SysdepCatalogTest : public CatalogTest, public testing::WithParamInterface<const char *> {};

// Keys and expected texts use the same macros a caller would, so they are spelled as this
// platform's printf wants them. "Open" has no directive and shows that plain texts work beside the
// expanded ones, in both byte orders.
TEST_P(SysdepCatalogTest, ExpandsPlatformDirectivesForThisPrintf)
{
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(test_catalog(GetParam())));
    set_env("LANG", "de_DE.UTF-8");
    const char *d = domain.c_str();
    EXPECT_STREQ(msg_translate(d, "%" PRIu64 " bytes"), "%" PRIu64 " Bytes");
    EXPECT_STREQ(msg_translate(d, "offset %" PRIx32 " of %" PRIdMAX),
                 "Versatz %" PRIx32 " von %" PRIdMAX);
    EXPECT_STREQ(msg_translate(d, "node %" PRIdPTR), "Knoten %" PRIdPTR);
    EXPECT_STREQ(msg_translate(d, "Open"), "Öffnen");
    // The other platform's spelling is no key here.
    EXPECT_STREQ(msg_translate(d, "%I64u bytes"), "%I64u bytes");
}

INSTANTIATE_TEST_SUITE_P(Layouts, SysdepCatalogTest, testing::Values("sysdep.mo", "sysdep-big.mo"));

// Writes the value with its lowest byte first on any host, so 0x20000 becomes 00 00 02 00. It fits
// the little-endian catalogs and not the "-big" ones. The four bytes must already exist, since the
// string is not extended.
void put_word(std::string &bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

uint32_t get_word(const std::string &bytes, size_t offset)
{
    uint32_t value = 0;
    // Starts at the highest byte. The cast to unsigned char stops a byte of 0x80 or more from
    // being sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; i--)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

TEST_F(CatalogTest, APlatformTextWithAnUnknownDirectiveIsLeftOut)
{
    std::string bytes = test_catalog("sysdep.mo");
    size_t at = bytes.find("PRIu64");
    ASSERT_NE(at, std::string::npos);
    // Turns the name into "PRIq64". The length stays the same, so the tables in the file still fit
    // and the name alone is wrong.
    bytes[at + 3] = 'q';
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(bytes));
    set_env("LANG", "de_DE.UTF-8");
    const char *d = domain.c_str();
    // The text that uses the unknown name is left out, while the other platform text and the plain
    // one stay: the damage must not cost the whole catalog.
    EXPECT_STREQ(msg_translate(d, "%" PRIu64 " bytes"), "%" PRIu64 " bytes");
    EXPECT_STREQ(msg_translate(d, "node %" PRIdPTR), "Knoten %" PRIdPTR);
    EXPECT_STREQ(msg_translate(d, "Open"), "Öffnen");
}

TEST_F(CatalogTest, PlatformTextsWithoutAHashTableRefuseTheCatalog)
{
    std::string bytes = test_catalog("sysdep.mo");
    ASSERT_GT(bytes.size(), 28u);
    // The word at 20 is the size of the hash table, and 0 says there is none. sample-nohash.mo
    // works that way, but with platform texts in the file the catalog is refused whole, and even
    // "Open" stays English.
    put_word(bytes, 20, 0);
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(bytes));
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Open");
}

// Header words of a little-endian .mo file.
enum {
    // Values are byte offsets of 32-bit words, which is why they go up by 4. The magic number and
    // the revision stand before COUNT, at 0 and 4. The two segment words are used here with
    // sysdep.mo alone.
    COUNT = 8,
    ORIGINALS = 12,
    TRANSLATIONS = 16,
    HASH_SIZE = 20,
    HASH_TABLE = 24,
    SEGMENT_COUNT = 28,
    SEGMENT_TABLE = 32,
};

TEST_F(CatalogTest, SegmentNamesOverlappingBeyondReasonRefuseTheCatalog)
{
    std::string bytes = test_catalog("sysdep.mo");
    uint32_t real_count = get_word(bytes, SEGMENT_COUNT);
    // A segment takes 8 bytes, its length and then its offset. The table is copied out because it
    // has to be repeated at the end of the file, where it can grow.
    std::string real_table = bytes.substr(get_word(bytes, SEGMENT_TABLE), 8 * size_t(real_count));
    ASSERT_GT(real_count, 0u);
    // The real segments first, then a quarter million more that each name the whole file: read
    // one by one, their names alone would be half a million million bytes.
    const uint32_t extra = 1u << 18;
    uint32_t table = uint32_t(bytes.size());
    bytes += real_table;
    // The file gets its final size before the loop, so the length written into each added segment
    // is that of the whole file, and its offset is 0. 262144 segments of 8 bytes add about 2
    // million bytes.
    bytes.resize(bytes.size() + 8 * size_t(extra));
    for (uint32_t i = 0; i < extra; i++) {
        put_word(bytes, table + 8 * (real_count + i), uint32_t(bytes.size()));
        put_word(bytes, table + 8 * (real_count + i) + 4, 0);
    }
    // The header is switched over last, to the new table and the larger count. The real segments
    // keep their numbers there, so the excess alone is left as a reason to refuse.
    put_word(bytes, SEGMENT_COUNT, real_count + extra);
    put_word(bytes, SEGMENT_TABLE, table);
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(bytes));
    set_env("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Open");
}

// One way to break a catalog, with a name for the failure message. A plain function pointer is
// enough, as the lambdas below capture nothing.
struct Damage {
    const char *what;
    void (*apply)(std::string &bytes);
};

TEST_F(CatalogTest, BrokenCatalogsLeaveTextsUntranslated)
{
    // The string tables have 8 bytes for each text, a length and then an offset. ORIGINALS + 8 is
    // thus the length of the second key, the first being the header's empty one, and TRANSLATIONS
    // + 4 is the offset of the header's translation.
    const Damage damages[] = {
        {"cut to 47 bytes", [](std::string &b) { b.resize(47); }},
        {"cut in half", [](std::string &b) { b.resize(b.size() / 2); }},
        {"cut by one byte", [](std::string &b) { b.resize(b.size() - 1); }},
        {"wrong magic", [](std::string &b) { b[0] = 'X'; }},
        {"major revision 2", [](std::string &b) { put_word(b, 4, 0x20000); }},
        {"huge count", [](std::string &b) { put_word(b, COUNT, 0xfffffff0u); }},
        {"key table beyond the end", [](std::string &b) { put_word(b, ORIGINALS, 0xfffffff0u); }},
        {"translations beyond the end",
         [](std::string &b) { put_word(b, TRANSLATIONS, uint32_t(b.size()) - 4); }},
        {"a key longer than the file",
         [](std::string &b) { put_word(b, get_word(b, ORIGINALS) + 8, 0xffffffffu); }},
        {"a key without its NUL",
         [](std::string &b) {
             // With the length one smaller, the byte after the key is its last letter and no
             // longer the NUL that has to stand there.
             uint32_t entry = get_word(b, ORIGINALS) + 8;
             put_word(b, entry, get_word(b, entry) - 1);
         }},
        {"a translation offset beyond the end",
         [](std::string &b) { put_word(b, get_word(b, TRANSLATIONS) + 4, 0xfffffff0u); }},
        {"hash table beyond the end", [](std::string &b) { put_word(b, HASH_TABLE, 0xfffffff0u); }},
        {"huge hash table", [](std::string &b) { put_word(b, HASH_SIZE, 0x7fffffffu); }},
    };
    const std::string good = test_catalog("sample.mo");
    // Makes sure that the cut to 47 bytes really shortens the file and that the header words can
    // be patched.
    ASSERT_GT(good.size(), 100u);
    set_env("LANG", "de_DE.UTF-8");
    for (const Damage &damage : damages) {
        // Each damage starts from a good copy, so a failure points to one cause. Even damage to a
        // single entry is expected to leave both texts below in English.
        std::string bytes = good;
        damage.apply(bytes);
        std::string domain = fresh_domain();
        bind_domain_module(domain.c_str(), german_module(bytes));
        EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Open") << damage.what;
        EXPECT_STREQ(msg_translate_plural(domain.c_str(), "%d file", "%d files", 3), "%d files")
            << damage.what;
    }
}

TEST_F(CatalogTest, AFullHashTableDoesNotHangALookup)
{
    std::string bytes = test_catalog("sample.mo");
    uint32_t size = get_word(bytes, HASH_SIZE), table = get_word(bytes, HASH_TABLE);
    // Probing in a .mo hash table steps by 1 + hash % (size - 2), which needs a size above 2.
    ASSERT_GT(size, 2u);
    // Every slot points at the header entry, so no probe ever meets an empty slot.
    for (uint32_t i = 0; i < size; i++)
        put_word(bytes, table + 4 * i, 1);
    std::string domain = fresh_domain();
    bind_domain_module(domain.c_str(), german_module(bytes));
    set_env("LANG", "de_DE.UTF-8");
    // Each probe meets the header's empty key, which is not "Open", so the search has to stop by
    // its own limit. Coming back at all is half of what is tested.
    EXPECT_STREQ(msg_translate(domain.c_str(), "Open"), "Open");
}

// Expects no particular text, just a result that is not null and can be read to its end. Flipped
// bytes may leave a catalog usable, so a translation is as good an answer as the key.
TEST_F(CatalogTest, RandomlyDamagedCatalogsNeverCrash)
{
    const std::string good = test_catalog("sysdep.mo");
    const std::string plain = test_catalog("sample.mo");
    ASSERT_FALSE(good.empty());
    set_env("LANG", "de_DE.UTF-8");
    // A fixed start gives the same damage on every run, so a failure can be repeated. The first
    // step makes the state 3554416254, and shifted right by 8 that is 13884438; round 0 therefore
    // gets 1 + 13884438 % 8 = 7 changed bytes. The shift drops the lowest bits, which vary least
    // in such a generator.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 300; round++) {
        // Even rounds damage the plain catalog and odd ones the one with platform texts, 150 each.
        std::string bytes = round % 2 ? good : plain;
        int flips = 1 + int(next() % 8);
        for (int i = 0; i < flips; i++)
            bytes[next() % bytes.size()] = static_cast<char>(next());
        std::string domain = fresh_domain();
        bind_domain_module(domain.c_str(), german_module(bytes));
        // The empty key asks for the header entry, which no other test here looks up.
        for (const char *key : {"Open", "Close", "Zoom", "", "%" PRIu64 " bytes"}) {
            const char *result = msg_translate(domain.c_str(), key);
            ASSERT_NE(result, nullptr);
            // strlen walks the whole result, so a text without its end would be noticed here. The
            // limit leaves room for expanded directives but not for a text grown out of all
            // proportion to its file.
            EXPECT_LE(strlen(result), 4 * bytes.size() + 4096);
        }
        // The count is random too, so a damaged plural rule is worked out with arbitrary numbers.
        // The result is ignored: the call just has to return.
        msg_translate_plural(domain.c_str(), "%d file", "%d files", next());
    }
}

}  // namespace
