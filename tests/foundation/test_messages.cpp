// The one road of messages: the hook, its default console form, the error line and running out
// of memory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "foundation/out_of_memory.h"
#include "support/capture.h"
#include "support/message_capture.h"

namespace {

std::string last_text;
void keep_last(FILE *stream, int how, const char *text) { last_text = text; }

}  // namespace

TEST(Messages, TheHookReceivesTheWholeTextAndItsStream)
{
    Capture file;
    MessageCapture messages;
    message_printf(file.stream, MESSAGE_CONSOLE, "%s: line %d\n", "a.bvd", 12);
    message_printf(stderr, MESSAGE_RAW, "%s", "second\n");
    // Nobody asked for the messages of a caller without a stream.
    message_printf(nullptr, MESSAGE_RAW, "%s", "dropped\n");
    // Longer than any message the library has: it still arrives in one piece.
    const std::string long_text(5000, 'x');
    message_printf(stderr, MESSAGE_RAW, "%s|", long_text.c_str());

    ASSERT_EQ(messages.messages().size(), 3u);
    EXPECT_EQ(messages.messages()[0].stream, file.stream);
    EXPECT_EQ(messages.messages()[0].how, MESSAGE_CONSOLE);
    EXPECT_EQ(messages.messages()[0].text, "a.bvd: line 12\n");
    EXPECT_EQ(messages.messages()[1].stream, stderr);
    EXPECT_EQ(messages.messages()[1].how, MESSAGE_RAW);
    EXPECT_EQ(messages.messages()[2].text, long_text + "|");
    // The hook took the messages: none reached the stream.
    EXPECT_EQ(file.text(), "");
}

TEST(Messages, SettingAHookGivesBackTheOneBefore)
{
    MessageHook before = message_set_hook(keep_last);
    EXPECT_EQ(before, message_console_hook);
    message_printf(stderr, MESSAGE_RAW, "%d", 42);
    EXPECT_EQ(last_text, "42");
    // NULL puts the console hook back.
    EXPECT_EQ(message_set_hook(nullptr), keep_last);
    EXPECT_EQ(message_set_hook(before), message_console_hook);
}

TEST(Messages, ErrorLineFormat)
{
    struct Case {
        const char *context;
        const char *text;
        const char *line;
    };
    const Case cases[] = {
        {"a.qdx", "No such file", "vtc: a.qdx: No such file\n"},
        {"b\xC3\xA4.qdx", "f\xC3\xBCr", "vtc: b\xC3\xA4.qdx: f\xC3\xBCr\n"},
        {nullptr, nullptr, "vtc: : \n"},
    };
    for (const Case &c : cases) {
        MessageCapture messages;
        print_error_line(c.context, c.text);
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0].stream, stderr);
        EXPECT_EQ(messages.messages()[0].how, MESSAGE_RAW);
        EXPECT_EQ(messages.messages()[0].text, c.line);
    }
}

namespace {
std::string taken_context, taken_text;
void take_error_line(const char *context, const char *text)
{
    taken_context = context;
    taken_text = text;
}
}  // namespace

// A program that shows error lines itself gets them whole, before any formatting, and nothing
// reaches the message hook meanwhile.
TEST(Messages, AnErrorLineHookTakesTheLinesWhole)
{
    MessageCapture messages;
    EXPECT_EQ(error_line_set_hook(take_error_line), nullptr);
    print_error_line("a.qdx", "not found");
    EXPECT_EQ(taken_context, "a.qdx");
    EXPECT_EQ(taken_text, "not found");
    print_error_line(nullptr, nullptr);
    EXPECT_EQ(taken_context, "");
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(error_line_set_hook(nullptr), take_error_line);
    print_error_line("b.qdx", "gone");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "vtc: b.qdx: gone\n");
}

TEST(Messages, TheDefaultHookWritesTheBytesToTheStreamItIsGiven)
{
    // Raw bytes pass unchanged, even those that are no UTF-8; the console-aware form gives a
    // redirected stream the host character set, which is UTF-8 here.
    struct Case {
        int how;
        const char *text;
    };
    const Case cases[] = {
        {MESSAGE_RAW, "warning: \xC3\xA4 \xFF\xFE\n"},
        {MESSAGE_CONSOLE, "error: \xC3\xA4\xD0\x96\xE2\x82\xAC\n"},
        {MESSAGE_CONSOLE, "100% sure\n"},
    };
    for (const Case &c : cases) {
        Capture file;
        message_console_hook(file.stream, c.how, c.text);
        EXPECT_EQ(file.text(), c.text);
    }
    testing::internal::CaptureStderr();
    print_error_line("a.qdx", "No such file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vtc: a.qdx: No such file\n");
}

TEST(MessagesDeathTest, OutOfMemoryPrintsTheSystemsTextPastAnyHook)
{
    out_of_memory_prepare();
    const std::string expected = std::string("^") + strerror(ENOMEM) + "\n$";
    EXPECT_DEATH(
        {
            MessageCapture messages;
            out_of_memory();
        },
        expected);
}
