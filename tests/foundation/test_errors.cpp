/*
 * Checks the translation between Windows error codes and errno values in both directions, and the
 * message texts for both. Several codes share one errno value and the reverse, so each direction
 * has its own table of expected results. Message texts arrive as heap strings, which take() copies
 * and frees.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/test_support.h"

namespace {

// Null becomes "(null)", so a missing string can be told from an empty one; the unknown code below
// must give an empty one.
std::string take(char *owned)
{
    std::string text = owned ? owned : "(null)";
    free(owned);
    return text;
}

}  // namespace

TEST(Errors, CodeToErrnoTakesTheFirstRow)
{
    // Codes 2, 3 and 206 all give ENOENT, so the code cannot be recovered from the result. 36 and
    // 37 lie on either side of a range's end.
    const struct {
        unsigned code;
        int expected;
    } cases[] = {
        {0, 0},         {87, EINVAL},     {1, ENOSYS},     {2, ENOENT},      {3, ENOENT},
        {5, EACCES},    {6, EBADF},       {15, ENODEV},    {53, ENODEV},     {82, EISDIR},
        {80, EEXIST},   {183, EEXIST},    {206, ENOENT},   {145, ENOTEMPTY}, {19, EROFS},
        {25, ESPIPE},   {109, EPIPE},     {112, ENOSPC},   {223, EFBIG},     {1816, ENOMEM},
        // Codes without a row fall into ranges, else EINVAL.
        {32, EACCES},   {36, EACCES},     {37, EINVAL},    {193, ENOEXEC},   {188, ENOEXEC},
        {203, EINVAL},  {99999, EINVAL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(win32_to_errno(c.code), c.expected) << c.code;
}

TEST(Errors, ErrnoToCodeTakesTheFirstRow)
{
    // EPERM and EACCES share code 5. ENAMETOOLONG gives 206, though 206 turns back into ENOENT.
    // ENOTDIR and ELOOP have no row and fall back to 87, like EINVAL.
    const struct {
        int errno_value;
        unsigned expected;
    } cases[] = {
        {0, 0},          {EINVAL, 87},   {ENOSYS, 1},   {ENOENT, 2},    {EACCES, 5},
        {EPERM, 5},      {EBADF, 6},     {ESRCH, 6},    {ENOMEM, 8},    {ENODEV, 15},
        {EISDIR, 82},    {EEXIST, 80},   {EAGAIN, 89},  {ECHILD, 128},  {ENOTEMPTY, 145},
        {ENAMETOOLONG, 206}, {EROFS, 19}, {EXDEV, 17},  {ENOTDIR, 87},  {ELOOP, 87},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errno_to_win32(c.errno_value), c.expected) << c.errno_value;
}

TEST(Errors, TextsOfTheTable)
{
    std::string not_found = take(errno_text(ENOENT));
    EXPECT_EQ(not_found, take(win32_error_text(2)));
    EXPECT_FALSE(not_found.empty());
    // The text has no line break at its end, so callers can place it inside a longer message.
    EXPECT_NE(not_found.back(), '\n');
    EXPECT_NE(not_found.back(), '\r');
    EXPECT_EQ(take(errno_text(EACCES)), take(win32_error_text(5)));
    EXPECT_EQ(take(errno_text(ENAMETOOLONG)), take(win32_error_text(206)));
    EXPECT_EQ(take(win32_error_text(87)), "The parameter is incorrect.");
}

TEST(Errors, EveryCodeOfTheTableHasItsOwnText)
{
    const unsigned codes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,  13,
                              15, 16, 17, 18, 19, 20, 21, 25, 33,  53,  65,  67,  80,  82,
                              83, 87, 89, 108, 109, 112, 114, 128, 129, 130, 131, 132, 145,
                              158, 161, 164, 167, 183, 206, 215, 223, 1816};
    for (unsigned code : codes) {
        std::string text = take(win32_error_text(code));
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
    }
    // A code the table never produces has no text, as with the system's own table.
    EXPECT_EQ(take(win32_error_text(31337)), "");
}

TEST(Errors, ErrnoWithoutARowGetsTheLibraryText)
{
    // ENOTDIR has no row: its text must say what went wrong, not "The parameter is incorrect."
    for (int value : {ENOTDIR, ELOOP, ETIMEDOUT}) {
        // Going through the code would turn ENOTDIR into 87 and lose the reason, so strerror() has
        // to supply the text.
        std::string text = take(errno_text(value));
        EXPECT_EQ(text, strerror(value)) << value;
        EXPECT_NE(text, take(win32_error_text(87))) << value;
    }
}
