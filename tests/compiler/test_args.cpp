// The number checks of the command handlers: what counts as a number, and the error otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_context.h"
#include "compiler/args.h"

namespace {

// Words go through comp_parse_unsigned and comp_parse_signed, and the return value, the stored
// number and the printed diagnostic are compared with a table row. Each row gets its own
// BareContext, so the message of one refused word cannot show up in the next row. The last test
// repeats a refusal with the pass number set to 2.
struct NumberCase {
    const char *word;
    bool accepted;
    long value;  // when accepted
};

}  // namespace

TEST(Args, UnsignedNumbersAreDecimalHexOrOctalWithoutSignOrOverflow)
{
    // A leading 0 makes a word octal, so 017 gives 1 * 8 + 7 = 15. 4294967295 is the largest value
    // taken; one more is refused, not wrapped to 0.
    const std::vector<NumberCase> cases = {
        {"0", true, 0},          {"42", true, 42},          {"0x1F", true, 31},
        {"017", true, 15},       {"4294967295", true, 4294967295L},
        {"4294967296", false, 0}, {"-1", false, 0},         {"+1", false, 0},
        {"", false, 0},          {"12a", false, 0},         {"0x", false, 0},
    };
    for (const NumberCase &c : cases) {
        BareContext bare;
        // No row expects 99, so a parser that left the result untouched would fail; a refused word
        // must store 0.
        unsigned long value = 99;
        EXPECT_EQ(comp_parse_unsigned(bare.ctx, c.word, &value), c.accepted ? 1 : 0) << c.word;
        EXPECT_EQ(value, static_cast<unsigned long>(c.value)) << c.word;
        EXPECT_EQ(bare.ctx->diag.errors, c.accepted ? 0u : 1u) << c.word;
        EXPECT_EQ(bare.text(), c.accepted ? "" : "error: number expected\n") << c.word;
    }
}

TEST(Args, SignedNumbersTakeASignWithinThirtyTwoBits)
{
    // The range is not symmetric: -2147483648 is accepted, 2147483648 is refused.
    const std::vector<NumberCase> cases = {
        {"-5", true, -5},           {"+7", true, 7},             {"0x10", true, 16},
        {"-2147483648", true, -2147483648L}, {"2147483647", true, 2147483647L},
        {"2147483648", false, 0},   {"-2147483649", false, 0},   {"", false, 0},
        {"5x", false, 0},
    };
    for (const NumberCase &c : cases) {
        BareContext bare;
        long value = 99;
        EXPECT_EQ(comp_parse_signed(bare.ctx, c.word, &value), c.accepted ? 1 : 0) << c.word;
        EXPECT_EQ(value, c.value) << c.word;
        EXPECT_EQ(bare.text(), c.accepted ? "" : "error: number expected\n") << c.word;
    }
}

TEST(Args, ANumberErrorIsReportedInPassOneOnly)
{
    BareContext bare;
    // Outside pass 1 the word is still refused and 0 stored, but nothing is printed or counted.
    bare.ctx->pass.number = 2;
    unsigned long value = 99;
    EXPECT_EQ(comp_parse_unsigned(bare.ctx, "x", &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(bare.text(), "");
    EXPECT_EQ(bare.ctx->diag.errors, 0u);
}
