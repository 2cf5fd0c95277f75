/*
 * Checks that formatted UTF-8 text reaches a terminal as UTF-8 but is converted to the chosen
 * character set when it goes to a file or a string buffer. A pseudo-terminal plays the user's
 * terminal: the tests print to its stream and read the bytes back from the far side. Tests of
 * standard output swap its descriptor for a while and restore it before they check anything, so
 * that failure messages appear in the usual place. Bytes are compared as hex, which keeps a
 * mismatch readable.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/strings.h"
#include "platform/console.h"
#include "support/test_support.h"
#include "byte_text.h"

namespace {

// ä, Ж (no byte in the 8-bit sets below), é, €
const char *const sample = "\xC3\xA4\xD0\x96\xC3\xA9\xE2\x82\xAC";

// A pseudo-terminal whose far side stands in for the user's terminal window.
class PseudoTerminal {
  public:
    // Any failure leaves stream_ null, so a test must check stream() before it prints. grantpt()
    // and unlockpt() have to succeed before the near side can be opened, and O_NOCTTY keeps it
    // from becoming the controlling terminal of the test program.
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        const char *name = ptsname(master_);
        if (!name)
            return;
        int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        // Raw mode, so that the line discipline passes the bytes through as written.
        termios settings;
        if (tcgetattr(slave, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(slave, TCSANOW, &settings);
        }
        // On success the stream owns the descriptor and fclose() closes it; only after a failed
        // fdopen() must it be closed by hand.
        stream_ = fdopen(slave, "w");
        if (!stream_)
            close(slave);
    }
    ~PseudoTerminal()
    {
        // The stream goes first: fclose() may still flush text, which needs the far side open.
        if (stream_)
            fclose(stream_);
        if (master_ >= 0)
            close(master_);
    }
    // A copy would close the same stream and descriptor a second time.
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    FILE *stream() const { return stream_; }

    // What the terminal received, waiting up to a second for `expected` bytes.
    std::string received(size_t expected)
    {
        std::string bytes;
        // One read may return only part of the text, so chunks are collected until there is
        // enough. On a timeout or error the short text is returned, and the test fails instead of
        // hanging. Surplus bytes in the last chunk are kept and show up as a mismatch.
        while (bytes.size() < expected) {
            pollfd ready = {master_, POLLIN, 0};
            if (poll(&ready, 1, 1000) <= 0)
                break;
            char chunk[256];
            ssize_t got = read(master_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            bytes.append(chunk, static_cast<size_t>(got));
        }
        return bytes;
    }

  private:
    int master_ = -1;
    FILE *stream_ = nullptr;
};

std::string print_to_file(int id, const char *text)
{
    std::string path = test_temp_dir() + "/out.txt";
    FILE *file = fopen(path.c_str(), "wb");
    // ASSERT_NE only works in functions that return void, so the null case is handled separately
    // below.
    EXPECT_NE(file, nullptr);
    if (!file)
        return "";
    EXPECT_GE(charset_fprintf(file, id, "<%s|%d>", text, 7), 0);
    // Closing flushes the buffer; reading the file earlier could miss the text.
    fclose(file);
    return read_file(path);
}

}  // namespace

TEST(ConsoleTerminal, TellsATerminalFromAFile)
{
    PseudoTerminal terminal;
    ASSERT_NE(terminal.stream(), nullptr);
    EXPECT_EQ(platform_stream_is_terminal(terminal.stream()), 1);

    std::string path = test_temp_dir() + "/plain";
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform_stream_is_terminal(file), 0);
    fclose(file);
    EXPECT_EQ(platform_stream_is_terminal(nullptr), 0);
}

// Printing asks before every line: a standard stream must not cost a terminal query per line,
// while any other stream may be a new file behind an old record and is asked each time.
TEST(ConsoleTerminal, AStandardStreamIsAskedOnceAndAnyOtherEachTime)
{
    PseudoTerminal terminal;
    ASSERT_NE(terminal.stream(), nullptr);
    int terminal_fd = fileno(terminal.stream());
    std::string path = test_temp_dir() + "/plain";
    int file_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file_fd, 0);

    // No check may print while standard output is redirected: the answers are kept until then.
    fflush(stdout);
    // The copy keeps the real standard output reachable while descriptor 1 is redirected.
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(terminal_fd, STDOUT_FILENO);
    // Drops any answer remembered from earlier output, so that the next call really asks.
    platform_stream_forget(stdout);
    int first = platform_stream_is_terminal(stdout);
    dup2(file_fd, STDOUT_FILENO);
    // A file is behind stdout now, but the remembered answer 1 is expected until
    // platform_stream_forget() is called.
    int kept = platform_stream_is_terminal(stdout);
    platform_stream_forget(stdout);
    int asked_again = platform_stream_is_terminal(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The answer for the file must not outlive the test, or later output would be treated as
    // redirected.
    platform_stream_forget(stdout);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(asked_again, 0);

    FILE *other = fdopen(file_fd, "w");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(platform_stream_is_terminal(other), 0);
    // The FILE stays the same while its descriptor moves from the file to the terminal; a
    // remembered 0 would be wrong here.
    dup2(terminal_fd, fileno(other));
    EXPECT_EQ(platform_stream_is_terminal(other), 1);
    fclose(other);
}

TEST(ConsolePrint, RedirectedStreamGetsTheChosenCharacterSet)
{
    struct Case {
        int id;
        std::string expected;
    };
    // Ж exists in neither 8-bit set and comes out as the byte FF, while the characters around it
    // are still converted.
    const std::vector<Case> cases = {
        {CHARSET_UTF8, std::string("<") + sample + "|7>"},
        {CHARSET_ATARIST, "<\x84\xFF\x82\xDE|7>"},
        {CHARSET_CP1252, "<\xE4\xFF\xE9\x80|7>"},
        // Sets without a conversion from UTF-8 leave the text as it is.
        {CHARSET_RAWTEXT, std::string("<") + sample + "|7>"},
        {42, std::string("<") + sample + "|7>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex(print_to_file(c.id, sample)), hex(c.expected)) << "charset " << c.id;
}

TEST(ConsolePrint, HostPrinterWritesUtf8WhenRedirected)
{
    std::string path = test_temp_dir() + "/host.txt";
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Redirected output counts bytes: 2 + 2 + 2 + 3 for the four characters and 1 for the line
    // break make 10.
    EXPECT_EQ(host_fprintf(file, "%s\n", sample), 10);
    fclose(file);
    EXPECT_EQ(hex(read_file(path)), hex(std::string(sample) + "\n"));
}

TEST(ConsolePrint, TerminalGetsUtf8WhateverTheCharacterSet)
{
    for (int id : {CHARSET_UTF8, CHARSET_ATARIST, CHARSET_CP1252}) {
        PseudoTerminal terminal;
        ASSERT_NE(terminal.stream(), nullptr);
        // The result counts characters: < ä Ж é € | 7 >
        EXPECT_EQ(charset_fprintf(terminal.stream(), id, "<%s|%d>", sample, 7), 8)
            << "charset " << id;
        fflush(terminal.stream());
        // These are 13 bytes, against the 8 characters counted above: 9 for the sample and 4 for
        // the signs around it.
        std::string expected = std::string("<") + sample + "|7>";
        EXPECT_EQ(hex(terminal.received(expected.size())), hex(expected)) << "charset " << id;
    }
}

TEST(ConsolePrint, StandardOutputPrinters)
{
    std::string path = test_temp_dir() + "/stdout.txt";
    // Text still buffered from before would otherwise end up in the file.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    charset_printf(CHARSET_CP1252, "%s;", sample);
    host_printf("%s", sample);
    // The buffer must be emptied before the descriptor is switched back, or the text would go to
    // the real output.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(hex(read_file(path)), hex(std::string("\xE4\xFF\xE9\x80;") + sample));
}

TEST(ConsolePrint, NullStreamFails)
{
    EXPECT_EQ(charset_fprintf(nullptr, CHARSET_UTF8, "%s", "x"), -1);
    EXPECT_EQ(host_fprintf(nullptr, "%s", "x"), -1);
}

TEST(ConsoleStrbuf, AppendsTextInTheChosenCharacterSet)
{
    struct Case {
        int id;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {CHARSET_UTF8, std::string("head:") + sample + "/3"},
        {CHARSET_ATARIST, "head:\x84\xFF\x82\xDE/3"},
        {CHARSET_CP1252, "head:\xE4\xFF\xE9\x80/3"},
    };
    for (const Case &c : cases) {
        // The existing text shows that printing appends and does not overwrite.
        StrBuf *buffer = strbuf_new_from("head:");
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(strbuf_printf_charset(buffer, c.id, "%s/%d", sample, 3), 0);
        // Using the stored length, and not a terminating zero, also checks that the buffer counts
        // converted bytes.
        EXPECT_EQ(hex(std::string(buffer->data, buffer->length)), hex(c.expected))
            << "charset " << c.id;
        strbuf_free(buffer, 1);
    }
    EXPECT_EQ(strbuf_printf_charset(nullptr, CHARSET_UTF8, "%s", "x"), -1);
}
