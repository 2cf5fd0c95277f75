// morvik's switches: the words of the configured Options text, the long names the usage
// promises, and the one action a command line may ask for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/message_capture.h"
#include "tools/morvik/options.h"

namespace {

using Words = std::vector<std::string>;

// What one parse leaves behind: the return value, the filled options, and the text of both output
// channels joined, so a test can ask whether anything was said at all.
struct Parsed {
    int ok;
    CheckOptions opts;
    std::string messages;
};

// Runs check_parse_options on a command line given without its program name. Taking args by value
// gives it strings of its own to extend and to hand out as writable char pointers.
Parsed parse(std::vector<std::string> args)
{
    // The name goes in before the pointers are taken: a later insertion could move the strings and
    // leave argv pointing at dead storage.
    args.insert(args.begin(), "morvik");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // Ends argv with a null as main's does; the count passed leaves it out. For {"-a"} argv has
    // three entries and the count is 2.
    argv.push_back(nullptr);
    Parsed parsed;
    check_options_init(&parsed.opts);
    MessageCapture capture;
    testing::internal::CaptureStderr();
    parsed.ok = check_parse_options(&parsed.opts, static_cast<int>(argv.size() - 1), argv.data(), CHECK_FROM_COMMAND_LINE);
    parsed.messages = capture.text() + testing::internal::GetCapturedStderr();
    return parsed;
}

}  // namespace

// A sign inside a word starts a new one, so "-a-d+s" gives three words, but a path after r, R or
// reflib runs to the next blank: "-r/x/my-refs/all.ref-s" stays one word, its last "-s" part of
// the path.
TEST(MorvikOptionText, SplitsAtBlanksAndSignsButKeepsTheIndexPathWhole)
{
    struct Case {
        const char *text;
        Words words;
    } cases[] = {
        {"-a -d -s", {"-a", "-d", "-s"}},
        {" \t-a\t-d  ", {"-a", "-d"}},
        {"-a-d+s", {"-a", "-d", "+s"}},
        {"-r /x/my-refs/c++.ref -s", {"-r", "/x/my-refs/c++.ref", "-s"}},
        {"-r/x/my-refs/all.ref-s", {"-r/x/my-refs/all.ref-s"}},
        {"+R /a-b.ref", {"+R", "/a-b.ref"}},
        {"-ar /a-b.ref -d", {"-ar", "/a-b.ref", "-d"}},
        {"-reflib=/a-b.ref -d", {"-reflib=/a-b.ref", "-d"}},
        {"-ref /a-b.ref", {"-ref", "/a-b.ref"}},
        // Long names and letter groups without the index option split as ever.
        {"-extract-s", {"-extract", "-s"}},
        {"-force-s", {"-force", "-s"}},
        {"-interactive+a", {"-interactive", "+a"}},
        {"-r", {"-r"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_split_option_text(c.text), c.words) << c.text;
}

TEST(MorvikOptions, EveryNameOfTheUsageIsAccepted)
{
    struct Case {
        std::vector<std::string> args;
        // A pointer to member lets one loop read a different switch per row. The rows expect the
        // value 1, so catalog_mode, which --force sets to 2, is checked apart below.
        int CheckOptions::*field;
    } cases[] = {
        {{"--add"}, &CheckOptions::add},
        {{"+a"}, &CheckOptions::add},
        {{"--move"}, &CheckOptions::move},
        {{"--delete"}, &CheckOptions::del},
        {{"--add-single"}, &CheckOptions::add_single},
        {{"--move-single"}, &CheckOptions::move_single},
        {{"--delete-single"}, &CheckOptions::delete_single},
        {{"-E"}, &CheckOptions::extract},
        {{"--extract"}, &CheckOptions::extract},
        {{"--files"}, &CheckOptions::files},
        {{"-L"}, &CheckOptions::list},
        {{"--list"}, &CheckOptions::list},
        {{"-s"}, &CheckOptions::silent},
        {{"-silent"}, &CheckOptions::silent},
        {{"--silent"}, &CheckOptions::silent},
        {{"-g"}, &CheckOptions::global},
        {{"--global"}, &CheckOptions::global},
        {{"--interactive"}, &CheckOptions::interactive},
        {{"-?"}, &CheckOptions::help},
        {{"--help"}, &CheckOptions::help},
        {{"--version"}, &CheckOptions::version},
    };
    for (const Case &c : cases) {
        Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.ok, 1) << c.args[0] << parsed.messages;
        EXPECT_EQ(parsed.opts.*c.field, 1) << c.args[0];
    }
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--reflib=/x/a.ref"}, {"--reflib", "/x/a.ref"}, {"-r", "/x/a.ref"}, {"-R/x/a.ref"}}) {
        Parsed parsed = parse(args);
        EXPECT_EQ(parsed.ok, 1) << args[0];
        EXPECT_EQ(parsed.opts.ref_path, "/x/a.ref") << args[0];
    }
    EXPECT_EQ(parse({"-c"}).opts.catalog_mode, 1);
    EXPECT_EQ(parse({"--force"}).opts.catalog_mode, 2);
    Parsed unknown = parse({"-x"});
    EXPECT_EQ(unknown.ok, 0);
    EXPECT_NE(unknown.messages, "");
}

TEST(MorvikOptions, OnlyOneKindOfActionAtATime)
{
    struct Case {
        std::vector<std::string> args;
        int action;
    } cases[] = {
        {{"-a", "-m", "-d"}, CHECK_MULTI},
        {{"-A", "-A"}, CHECK_ADD_SINGLE},
        {{"-e", "-E"}, CHECK_EXTRACT},
        {{"-l", "-L"}, CHECK_LIST},
        {{"-F"}, CHECK_FILES},
        {{"-D"}, CHECK_DELETE_SINGLE},
        {{"-M"}, CHECK_MOVE_SINGLE},
        {{"-s"}, CHECK_NONE},
        {{"-a", "-e"}, CHECK_NONE},
        {{"-F", "-l"}, CHECK_NONE},
        // A single action beside the folder-list actions would be read as one of those.
        {{"-a", "-D"}, CHECK_NONE},
        {{"-A", "-M"}, CHECK_NONE},
    };
    for (const Case &c : cases) {
        Parsed parsed = parse(c.args);
        // Conflicting actions still parse: the refusal comes later, from check_chosen_action.
        ASSERT_EQ(parsed.ok, 1);
        // A fresh capture, made after parse has finished with its own, so it sees the text of
        // check_chosen_action alone.
        MessageCapture capture;
        EXPECT_EQ(check_chosen_action(&parsed.opts), c.action) << testing::PrintToString(c.args);
        // CHECK_NONE has two causes. {"-s"} asks for no action and must stay silent; {"-a", "-e"}
        // asks for two kinds and must print the message.
        bool refused = c.action == CHECK_NONE && check_has_action(&parsed.opts);
        EXPECT_EQ(capture.text(), refused ? "vtc: only one of -amdeFl may be specified\n" : "")
            << testing::PrintToString(c.args);
    }
}
