// Tests of the language table, the messages locale, the normaliser and the plural rules.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/locale.h"
#include "support/test_support.h"

namespace {

// 1031 is 0x0407, the id that the table test pairs with de_DE, so a test using this hook expects
// de_DE from every lookup that falls through to the thread locale.
uint32_t german_system(void) { return 1031; }
// Id 0 is the row named C, so this hook stands for a system that reports no particular language.
uint32_t neutral_system(void) { return 0; }

// Each test starts from an environment without any locale variable and the C library's own
// thread locale.
class LocaleTest : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "GETTEXT_MUI"})
            set_env(name, nullptr);
        thread_locale_set_hook(nullptr);
    }
    void TearDown() override
    {
        // A hook left in place would answer thread_locale() for tests that run later in the same
        // process.
        thread_locale_set_hook(nullptr);
        // The variables are set to a fixed C and not to what they held before, so tests after this
        // fixture see the same environment whatever the caller exported.
        set_env("LANG", "C");
        set_env("LC_ALL", "C");
    }
};

// The pair is read in both directions: from id to name in the first table and from name to id in
// the prefix test.
struct TableRow {
    uint32_t langid;
    const char *name;
};

TEST_F(LocaleTest, TheExampleRowsNameTheirIds)
{
    // The table can't simply be inverted: 1068 and 2092 both give az_AZ, and the prefix test
    // expects 1068 back for that name.
    const TableRow rows[] = {
        {1078, "af_ZA"}, {54, "af"},    {1029, "cs_CZ"}, {5, "cs"},     {1033, "en_US"},
        {2057, "en_GB"}, {9, "en"},     {1036, "fr_FR"}, {3084, "fr_CA"}, {12, "fr"},
        {1031, "de_DE"}, {2055, "de_CH"}, {3079, "de_AT"}, {7, "de"},   {1068, "az_AZ"},
        {2092, "az_AZ"}, {0, "C"},
    };
    for (const TableRow &row : rows)
        EXPECT_STREQ(langid_to_locale_name(row.langid), row.name) << row.langid;
}

TEST_F(LocaleTest, AnIdWithoutARowFallsBackToItsPrimaryLanguageThenToC)
{
    // 0x0C07 is 3079 and has a row of its own. 0x4407 has none, so its low ten bits decide: 0x4407
    // & 0x3FF is 7, which is de. For 0x07FF those bits give 0x3FF, which has no row either, and
    // the answer ends at C.
    EXPECT_STREQ(langid_to_locale_name(0x0C07), "de_AT");
    EXPECT_STREQ(langid_to_locale_name(0x4407), "de");
    EXPECT_STREQ(langid_to_locale_name(0x0409), "en_US");
    EXPECT_STREQ(langid_to_locale_name(0x03FF), "C");
    EXPECT_STREQ(langid_to_locale_name(0x07FF), "C");
}

TEST_F(LocaleTest, NamesFindTheFirstRowThatIsAPrefix)
{
    // de_AT.UTF-8 begins with both de_AT and de, and 3079 means the fuller name has to win over 7.
    // de_XX matches only de. A name without any match, the empty string and a null name all give
    // 0, the same id as C.
    const TableRow cases[] = {
        {3079, "de_AT.UTF-8"}, {7, "de_XX"}, {7, "de"},     {1031, "de_DE"},
        {1068, "az_AZ"},       {0, "xx_YY"}, {0, "C"},      {0, ""},
        {1033, "en_US.UTF-8@euro"},
    };
    for (const TableRow &row : cases)
        EXPECT_EQ(locale_name_to_langid(row.name), row.langid) << row.name;
    EXPECT_EQ(locale_name_to_langid(nullptr), 0u);
}

// A language whose code starts with another language's code (kok and ko, fil and fi, arn and
// ar) must not be taken for that other language.
TEST_F(LocaleTest, EveryNameOfTheTableFindsARowOfItsOwnName)
{
    // The loop covers every 16-bit id above 0, including those that reach a name only through
    // their primary language.
    for (uint32_t langid = 1; langid < 0x10000; langid++) {
        const char *name = langid_to_locale_name(langid);
        // An id that ends at C says nothing about name lookup, so it is passed over.
        if (strcmp(name, "C") == 0)
            continue;
        uint32_t found = locale_name_to_langid(name);
        // Names are compared and not ids, because several ids may share a name: 2092 gives az_AZ,
        // which leads to 1068, and that is az_AZ again.
        EXPECT_STREQ(langid_to_locale_name(found), name) << "id " << langid;
    }
    // The loop would silently skip a language that had lost its row, since its ids would then give
    // C. These fixed ids catch that.
    EXPECT_EQ(locale_name_to_langid("kok_IN"), 0x0457u);
    EXPECT_EQ(locale_name_to_langid("fil"), 0x0064u);
    EXPECT_EQ(locale_name_to_langid("arn_CL"), 0x047Au);
    EXPECT_EQ(locale_name_to_langid("haw_US"), 0x0475u);
}

TEST_F(LocaleTest, TheEnvironmentIsReadInTheOrderLcAllCategoryLang)
{
    // With no variable set the result is null and not "C", which leaves room for the thread locale
    // to decide in messages_langid().
    EXPECT_EQ(locale_name_from_env("LC_MESSAGES"), nullptr);
    set_env("LANG", "fr_CA.UTF-8");
    EXPECT_STREQ(locale_name_from_env("LC_MESSAGES"), "fr_CA.UTF-8");
    set_env("LC_MESSAGES", "de_AT");
    EXPECT_STREQ(locale_name_from_env("LC_MESSAGES"), "de_AT");
    // An empty LC_ALL counts as not set, so the category variable still wins. Only a value with
    // text in it takes over, as the next step shows.
    set_env("LC_ALL", "");
    EXPECT_STREQ(locale_name_from_env("LC_MESSAGES"), "de_AT");
    set_env("LC_ALL", "cs_CZ");
    EXPECT_STREQ(locale_name_from_env("LC_MESSAGES"), "cs_CZ");
}

TEST_F(LocaleTest, TheMessagesLanguageComesFromTheEnvironmentElseTheThread)
{
    thread_locale_set_hook(german_system);
    EXPECT_STREQ(thread_locale_name(), "de_DE");
    EXPECT_EQ(messages_langid(), 1031u);

    set_env("LANGUAGE", "fr");  // never consulted here
    EXPECT_EQ(messages_langid(), 1031u);
    // The German hook is still installed here, so 3084 instead of 1031 shows that the environment
    // goes before the thread locale.
    set_env("LANG", "fr_CA.UTF-8");
    EXPECT_EQ(messages_langid(), 3084u);

    set_env("LANG", nullptr);
    // With LANG gone and the hook answering 0, the name is still a usable string, "C", and not
    // null.
    thread_locale_set_hook(neutral_system);
    EXPECT_STREQ(locale_name_for_category("LC_MESSAGES"), "C");
    EXPECT_EQ(messages_langid(), 0u);
}

TEST_F(LocaleTest, WithoutAHookTheThreadLocaleIsTheCLibrarysMessagesLocale)
{
    // The test binary never calls setlocale, so the C library reports "C".
    EXPECT_EQ(thread_locale(), 0u);
    EXPECT_STREQ(thread_locale_name(), "C");
}

struct NormalizeCase {
    const char *input;
    const char *expected;
};

TEST_F(LocaleTest, WindowsLibraryNamesBecomePosixNames)
{
    // Language and country are translated as a pair, and a language alone gets its home country.
    // Code page 65001 becomes UTF-8 with or without the CP prefix. When the pair is unknown the
    // names stay, yet the code page is still rewritten, as German_Atlantis shows. Names already in
    // POSIX form pass through.
    const NormalizeCase cases[] = {
        {"German_Germany.1252", "de_DE.CP1252"},
        {"German_Austria", "de_AT"},
        {"English_United States.65001", "en_US.UTF-8"},
        {"English_United Kingdom.CP65001", "en_GB.UTF-8"},
        {"French_Canada.CP1252", "fr_CA.CP1252"},
        {"Czech_Czech Republic.1250", "cs_CZ.1250"},
        {"German", "de_DE"},
        {"de_DE.UTF-8", "de_DE.UTF-8"},
        {"de_AT", "de_AT"},
        {"C", "C"},
        {"C.UTF-8", "C.UTF-8"},
        {"POSIX", "POSIX"},
        {"", ""},
        {"german_Germany", "german_Germany"},  // compared case-sensitively
        {"German_Atlantis.1252", "German_Atlantis.CP1252"},
        {"Klingon_Kronos", "Klingon_Kronos"},
    };
    for (const NormalizeCase &c : cases)
        EXPECT_STREQ(normalize_locale_name(c.input), c.expected) << c.input;
    // Null comes back as null, whereas locale_name_to_langid() turns it into 0.
    EXPECT_EQ(normalize_locale_name(nullptr), nullptr);
}

TEST_F(LocaleTest, ANormalisedNameIsCutAt63Characters)
{
    std::string long_name(100, 'x');
    const char *result = normalize_locale_name(long_name.c_str());
    EXPECT_EQ(std::string(result), std::string(63, 'x'));
    // The same input again gives the same answer, not a match against the cut copy.
    EXPECT_EQ(std::string(normalize_locale_name(long_name.c_str())), std::string(63, 'x'));
    // An input of exactly 63 characters is the longest that passes whole, and it equals the cut
    // result of the calls before.
    std::string cut(63, 'x');
    EXPECT_EQ(std::string(normalize_locale_name(cut.c_str())), cut);
}

// Parses a header's rule and evaluates it for n.
unsigned long rule_for(const char *header, unsigned long n, unsigned long *nplurals = nullptr)
{
    // The expression must be evaluated before plural_free() releases it. Headers with a broken or
    // missing rule take the same path, so the built-in rule also has to be something that
    // plural_eval() and plural_free() accept.
    PluralExpression *expression = nullptr;
    unsigned long count = 0;
    extract_plural(header, &expression, &count);
    unsigned long index = plural_eval(expression, n);
    plural_free(expression);
    if (nplurals)
        *nplurals = count;
    return index;
}

TEST_F(LocaleTest, TheCzechRuleHasThreeForms)
{
    // The rule stands on the second header line, so the search has to get past Content-Type. For 0
    // neither n==1 nor n>=2 holds, which leaves form 2.
    const char *header = "Content-Type: text/plain; charset=UTF-8\n"
                         "Plural-Forms: nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;\n";
    unsigned long nplurals = 0;
    EXPECT_EQ(rule_for(header, 1, &nplurals), 0u);
    EXPECT_EQ(nplurals, 3u);
    EXPECT_EQ(rule_for(header, 3), 1u);
    EXPECT_EQ(rule_for(header, 5), 2u);
    EXPECT_EQ(rule_for(header, 0), 2u);
}

TEST_F(LocaleTest, AHeaderWithoutAUsableRuleGetsNNotOne)
{
    // A rule is used only when both the count and the expression can be read. In the last header
    // the expression is broken, and its nplurals=3 is dropped along with it.
    const char *headers[] = {
        nullptr,
        "",
        "Content-Type: text/plain; charset=UTF-8\n",
        "Plural-Forms: nplurals= ; plural=n>1;\n",
        "Plural-Forms: plural=n>1;\n",
        "Plural-Forms: nplurals=2;\n",
        "Plural-Forms: nplurals=3; plural=n = 1;\n",
    };
    for (const char *header : headers) {
        unsigned long nplurals = 0;
        EXPECT_EQ(rule_for(header, 1, &nplurals), 0u) << (header ? header : "(null)");
        EXPECT_EQ(nplurals, 2u);
        // Zero tells the built-in rule from the n>1 in some of these headers: n != 1 gives 1 here,
        // n>1 would give 0.
        EXPECT_EQ(rule_for(header, 0), 1u);
        EXPECT_EQ(rule_for(header, 2), 1u);
    }
}

struct PluralCase {
    const char *rule;
    unsigned long n;
    unsigned long expected;
};

TEST_F(LocaleTest, RulesFollowCPrecedenceAndAssociativity)
{
    // Division and remainder by zero give 0 and evaluation goes on, so (n%0) + 1 is 1. Grouping
    // from the left makes 10-n-1 for n=2 equal 7, where grouping from the right would give 9. In n
    // < 2 == 1 the comparison binds tighter: 1 < 2 is 1, and 1 == 1 is 1. The counts above 32 bits
    // need a 64-bit unsigned long.
    const PluralCase cases[] = {
        {"n/0", 7, 0},
        {"n%0", 7, 0},
        {"(n%0) + 1", 7, 1},
        {"10-n-1", 2, 7},
        {"100/n/5", 4, 5},
        {"2+3*n", 4, 14},
        {"(2+3)*n", 4, 20},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 21, 0},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 11, 2},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 23, 1},
        {"n==0 ? 0 : n==1 ? 1 : 2", 1, 1},
        {"n ? n==1 ? 0 : 1 : 2", 0, 2},
        {"n ? n==1 ? 0 : 1 : 2", 1, 0},
        {"!n", 0, 1},
        {"!n == 0", 3, 1},
        {"!!n", 5, 1},
        {"n < 2 == 1", 1, 1},
        {"1 || n/0", 0, 1},
        {"0 && n/0", 0, 0},
        {"\tn\t!=\t1\t", 1, 0},
        {"n != 1; plural=0", 2, 1},
        {"n > 1\nplural=0", 2, 1},
        {"(n-1) > 5", 0, 1},                // arithmetic wraps
        {"n != 1", 4294967297UL, 1},         // a count beyond 32 bits stays itself
        {"4294967296 == n", 4294967296UL, 1},
    };
    for (const PluralCase &c : cases) {
        // nplurals stays 3 although some rules give more, such as 20 for (2+3)*n, so plural_eval()
        // returns the plain value and doesn't limit it to the count. No semicolon is added, so a
        // rule may also end with the text.
        std::string header = std::string("nplurals=3; plural=") + c.rule;
        EXPECT_EQ(rule_for(header.c_str(), c.n), c.expected) << c.rule << " for n=" << c.n;
    }
}

TEST_F(LocaleTest, SyntaxErrorsFallBackToTheBuiltInRule)
{
    const char *rules[] = {"n = 1", "n & 1", "n | 1", "(n", "n)", "", "n +", "x", "n ! 1",
                           "n ? 1", "n ? 1 : ", "? 1 : 2", "-n", "n == == 1", "(n)(n)"};
    for (const char *rule : rules) {
        std::string header = std::string("nplurals=4; plural=") + rule + ";";
        unsigned long nplurals = 0;
        // n=1 exposes a parser that stops at the error and keeps what it has: "n)" read as plain n
        // would give 1, the built-in rule gives 0.
        EXPECT_EQ(rule_for(header.c_str(), 1, &nplurals), 0u) << rule;
        EXPECT_EQ(nplurals, 2u) << rule;
        EXPECT_EQ(rule_for(header.c_str(), 7), 1u) << rule;
    }
}

TEST_F(LocaleTest, PathologicalRulesFailWithoutExhaustingTheStack)
{
    // Each rule nests in its own way: parentheses, prefix operators, a long sum and conditionals
    // inside the last branch. The sum looks flat, but as a left-grouped tree it is as deep as it
    // is long, so evaluating or freeing it by recursion would go just as deep.
    const size_t depth = 200000;
    std::vector<std::string> rules = {
        std::string(depth, '(') + "n" + std::string(depth, ')'),
        std::string(depth, '!') + "n",
        "n",
    };
    for (size_t i = 0; i < depth; i++)
        rules[2] += "+n";
    std::string conditional;
    for (size_t i = 0; i < depth; i++)
        conditional += "n ? 1 : ";
    rules.push_back(conditional + "0");
    for (const std::string &rule : rules) {
        std::string header = "nplurals=2; plural=" + rule + ";";
        unsigned long nplurals = 0;
        // Worked out in full, none of these rules gives 0 for n=1; the sum, for one, would be
        // 200001. A 0 therefore shows that the built-in rule stepped in.
        EXPECT_EQ(rule_for(header.c_str(), 1, &nplurals), 0u);
        EXPECT_EQ(rule_for(header.c_str(), 5), 1u);
    }
    // Nesting as deep as any real rule is fine.
    std::string nested = "nplurals=2; plural=" + std::string(100, '(') + "n > 1" +
                         std::string(100, ')') + ";";
    EXPECT_EQ(rule_for(nested.c_str(), 2), 1u);
    EXPECT_EQ(rule_for(nested.c_str(), 1), 0u);
}

}  // namespace
