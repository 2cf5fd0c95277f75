// Sources that fail: each error at its file and line, and no output file; warnings that do not
// fail a compile; includes and sources that change between the passes.
#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "../compiler/compile_fixture.h"

namespace {

// Compiles short sources, most of them from tables, and compares the outcome, the message with its
// position, and the presence of an output file. Errors must fail the compile and leave no file,
// while warnings must let it succeed. Each row is one compile with a fresh source; at() builds the
// start of the message from the row and has_message looks for it among all that were printed. The
// last test feeds the two passes different texts through a named pipe, which takes a second thread
// and a redirected standard output.
struct MessageCase {
    std::string source;
    unsigned line;         // line of the message; 0: the whole source
    std::string message;
};

void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

// The start of a message line: kind, position (the main file's line 0 for line 0), text.
std::string at(const CompileRun &run, const char *kind, unsigned line, const std::string &message)
{
    return std::string(kind) + ": " + run.source + ":" + std::to_string(line) + ": " + message;
}

}  // namespace

TEST(CompileErrors, ErrorsNameTheirLineAndWriteNoFile)
{
    const std::vector<MessageCase> cases = {
        {"@foo", 1, "illegal command @foo"},
        {"@", 1, "illegal command @"},
        {"@node Main\n@database x", 2, "@database command ignored after first @node"},
        {"@label x\n@node Main", 1, "@label ignored outside @node"},
        {"@pnode Pop\n@label x\n@node Main", 2, "@label not allowed in @pnode"},
        {"@node Main\nab @{B cd", 2, "missing terminating '}'"},
        {"@node Main\n@{x \"link Main}", 2, "missing terminating '\"'"},
        {"@node Main\n@{}", 2, "missing command"},
        {"@node Main\n@{x foo y}", 2, "unknown command 'foo'"},
        {"@node Main\n@{x link}", 2, "missing argument"},
        {"@node Main\n@{x rx}", 2, "missing argument"},
        {"@node Main\n@{x system}", 2, "missing argument"},
        {"@node Main\n@{x link \"\"}", 2, "empty nodename"},
        {"@node Main\n@{x system \"\"}", 2, "empty command"},
        {"@node Main\n@{x link Main 70000}", 2, "bad line number"},
        {"@node Main\n@{x link Other lab}\n@node Other", 2, "label 'lab' not found in node Other"},
        {"@node Main\n@:nope", 2, "undefined variable nope"},
        {"@node Main\n@:", 2, "missing argument"},
        {"@node Main\n@label 12", 2, "label names must not be numbers"},
        {"@node Main\n@symbol x a", 2, "illegal flag 'x' for symbol"},
        {"@node Main\n@symbol \"\" a", 2, "empty symbol flags"},
        {"@node Main\n@extern a b 70000", 2, "bad line number"},
        {"@node Main\n@extern \"\" b", 2, "empty label"},
        {"@node Main\n@extern a", 2, "missing argument"},
        {"@node Main\n@index x\n@endnode\n@index y", 4, "@index ignored outside @node"},
        {"@tabsize 0\n@node Main", 1, "illegal tabsize"},
        {"@tab 10\n@node Main", 1, "illegal tabsize"},
        {"@width 19\n@node Main", 1, "bad width"},
        {"@width x\n@node Main", 1, "number expected"},
        {"@width 70000\n@node Main", 1, "bad width"},
        {"@os haiku\n@node Main", 1, "unrecognized os haiku"},
        {"@charset koi8-r\n@node Main", 1, "unrecognized character set koi8-r"},
        {"@inputenc nope\n@node Main", 1, "unrecognized character set nope"},
        {"@options -v\n@node Main", 1, "bad option"},
        {"@database\n@node Main", 1, "missing argument"},
        {"@help \"\"\n@node Main", 1, "empty nodename"},
        {"@node A\n@node A", 2, "redefined nodename A at "},
        {"@node A\n@alias B\n@node B", 3, "redefined alias B at "},
        {"", 1, "no nodes found"},
        {"just text\n", 2, "no nodes found"},
        {"@default Pop\n@node Main\n@pnode Pop", 3, "@default node Pop must not be popup-node"},
        {"@node Main\n@pnode Index", 2, "@index node Index must not be popup-node"},
        {"@node Main\n@include nothere.bvd", 2, "nothere.bvd: "},
        {"@node Main\n@include doc.bvd", 2, "Recursive include detected"},
        {"@node Main\n@image a.img 1", 2, "can't open file 'a.img': "},
        {"@node Main\n@include defs.h", 2, "defs.h: "},
    };
    for (const MessageCase &c : cases) {
        CompileRun run = compile_text(c.source, plain);
        EXPECT_EQ(run.ok, 0) << c.source;
        EXPECT_TRUE(has_message(run.messages, at(run, "error", c.line, c.message)))
            << c.source << "\n" << run.messages;
        // This holds for each row, so the table takes only errors that are found before pass 2.
        // Errors of pass 2 itself need a source that changes, as in the last test.
        EXPECT_TRUE(has_message(run.messages, "error: cannot start pass2\n")) << c.source;
        EXPECT_FALSE(file_exists(run.output)) << c.source;
    }
}

// A file named by an option has no source line, so "<command-line>" stands in place of file and
// line. A reference file that cannot be opened is a warning and the compile goes on without it.
TEST(CompileErrors, CommandLineMessagesHaveNoLine)
{
    CompileRun run = compile_text("@node Main\n", [](CompilerOptions *opts) {
        options_add_uses(&opts->uses, "nothere.ref");
    });
    EXPECT_EQ(run.ok, 1);
    EXPECT_TRUE(has_message(run.messages, "warning: <command-line>: can't open nothere.ref. Command ignored\n"))
        << run.messages;
}

TEST(CompileErrors, WarningsDoNotFailTheCompile)
{
    const std::vector<MessageCase> cases = {
        {"text\n@node Main", 1, "plain text outside node ignored"},
        {"@node Main\n@endnode\n@endnode", 3, "superfluous @endnode"},
        {"@node Main\n@node Two", 2, "missing @endnode"},
        {"@author a\n@author b\n@node Main", 2, "duplicate @author"},
        {"@database \"\"\n@node Main", 1, "empty database name"},
        {"@lang de\n@lang en\n@node Main", 2, "language changed from de to en"},
        {"@width 130\n@node Main", 1, "width may not be accepted by Brevand"},
        {"@node Main\n@tabsize 4", 2, "@tabsize will only affect this node"},
        {"@node Main\n@title a\n@title b", 3, "redefined window title"},
        {"@node Main\n@next A\n@next B\n@node A\n@node B", 3, "duplicate @next"},
        {"@node Main\n@endnode x", 2, "extra arguments ignored"},
        {"@node Main\n@{x quit y}", 2, "extra arguments ignored"},
        {"@node Main\n@alias Main", 2, "redefined nodename Main at "},
        {"@node Main\nx\n@label a\n@label a", 4, "redefined label a at "},
        {"@node Main\n@symbol i Only\n@pnode P\n@symbol a x", 4, "@symbol not allowed in @pnode"},
        {"@pnode Help\n@node Main", 1, "'Help' should not be a popup node"},
        {"@pnode First\n@node Main", 1, "First node should not be a popup node"},
        {"@node Start", 0, "There is no node with name 'Main'"},
        {"@help Nowhere\n@node Main", 0, "@help node-name not found: Nowhere"},
        {"@node Main\n@next Nowhere", 1, "@next node-name not found: Nowhere"},
        {"@node Main\n@next Pop\n@pnode Pop", 1, "@next-link in Main is a popup"},
        {"@node Main\nx\n@label unused\ny", 3, "not referenced: unused"},
        {"@node Main", 0, "Please add a @subject-command to this text"},
        {"@node Main\n@tree NOPE\n@endtree", 2, "Define NOPE not found. Skipping whole tree."},
        {"@node Main\n@endtree", 2, "superfluous @endtree"},
        {"@node Main\n@tree NOPE\n", 3, "missing @endtree"},
        {"@node Main\n@hostname \"\"", 2, "empty application name"},
        {"@node Main\n@extern a x.qdx/b\n@extern a x.qdx/c", 3, "redefined extern name a at "},
    };
    for (const MessageCase &c : cases) {
        CompileRun run = compile_text(c.source, plain);
        EXPECT_EQ(run.ok, 1) << c.source << "\n" << run.messages;
        // Other messages may come along and are not looked at. Many of these sources have no
        // @subject, for one, and that has a warning of its own.
        EXPECT_TRUE(has_message(run.messages, at(run, "warning", c.line, c.message)))
            << c.source << "\n" << run.messages;
    }
}

TEST(CompileErrors, RecursiveIncludeIsFoundByIdentity)
{
    std::string dir = test_temp_dir();
    // The folder is needed for both names: one is a link inside it, and the system resolves
    // "sub/../doc.bvd" only if sub exists.
    mkdir((dir + "/sub").c_str(), 0777);
    // A link can be made before its target exists, so it does not matter that no source has been
    // compiled in this folder yet.
    ASSERT_EQ(symlink((dir + "/doc.bvd").c_str(), (dir + "/sub/alias.bvd").c_str()), 0);
    // Another spelling of the same file, through a link and through "..".
    for (const char *name : {"sub/alias.bvd", "sub/../doc.bvd"}) {
        CompileRun run = compile_text(std::string("@node Main\n@include ") + name + "\n", plain, {},
                                      "doc.bvd", dir);
        EXPECT_EQ(run.ok, 0) << name;
        EXPECT_TRUE(has_message(run.messages, "error: " + run.source + ":2: Recursive include detected"))
            << name << "\n" << run.messages;
    }
    // The same file included twice, one after the other, is no recursion.
    CompileRun run = compile_text("@node Main\n@include p.bvd\n@include ./p.bvd\n", plain,
                                  {{"p.bvd", "@remark nothing\n"}}, "doc.bvd", dir);
    // The first include has ended when the second begins, so the file is not open inside itself,
    // although both names lead to the same one.
    EXPECT_EQ(run.ok, 1) << run.messages;
    EXPECT_FALSE(has_message(run.messages, "Recursive")) << run.messages;
}

TEST(CompileErrors, SourceThatChangesBetweenThePassesIsAnError)
{
    struct Case {
        // What the include holds in each pass. The rows change the number of links, the kind of a
        // link, its target, the type or name of a node, or turn text into a node.
        const char *pass1;
        const char *pass2;
    };
    const std::vector<Case> cases = {
        {"@{a system a}\n", "@{a system a} @{b system b}\n"},
        {"@{a system a} @{b system b}\n", "@{a system a}\n"},
        {"@{a system a}\n", "@{a link Main}\n"},
        {"@{a link X}\n", "@{a link Y}\n"},
        {"@node Two\n", "@pnode Two\n"},
        {"@node Two\n", "@node Three\n"},
        {"x\n", "@node Two\n"},
    };
    for (const Case &c : cases) {
        std::string dir = test_temp_dir();
        std::string fifo = dir + "/part.bvd";
        // Opening a named pipe waits for the other side, so the compiler and the writer meet at
        // each pass, and closing the writing end is the end of the file for the reader.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Each pass reads the include once, and the writer gives it another text the second
        // time. The pass banner on standard output tells the writer that pass 1 is over.
        int banner[2];
        ASSERT_EQ(pipe(banner), 0);
        // Text still buffered for the real standard output must leave first, or it would end up in
        // the pipe.
        fflush(stdout);
        int saved_stdout = dup(1);
        dup2(banner[1], 1);
        // Descriptor 1 is now the one writing end left. Restoring standard output closes it, and
        // that ends the writer's reading loop.
        close(banner[1]);
        std::thread writer([&] {
            auto give = [&](const char *text) {
                FILE *out = fopen(fifo.c_str(), "w");
                if (out) {
                    fputs(text, out);
                    fclose(out);
                }
            };
            give(c.pass1);
            std::string seen;
            char chunk[256];
            ssize_t n;
            bool second = false;
            // The second text must wait for the banner: given earlier, it could still be read as
            // part of the first. The banner has to reach the pipe before pass 2 opens the include,
            // or each side would wait for the other. Reading goes on to the end so that a full
            // pipe never stops the compiler.
            while ((n = read(banner[0], chunk, sizeof chunk)) > 0) {
                // The banner may arrive in pieces, so the search covers all that has been read so
                // far, not just the last chunk.
                seen.append(chunk, static_cast<size_t>(n));
                if (!second && seen.find("Pass 2: ") != std::string::npos) {
                    second = true;
                    give(c.pass2);
                }
            }
        });
        CompileRun run = compile_text("@node Main\n@include part.bvd\n", [](CompilerOptions *opts) {
            plain(opts);
            // The writer depends on the banner in the compiler's output, so this run is not left
            // at the default verbosity.
            opts->verbosity = 2;
        }, {}, "doc.bvd", dir);
        // The order counts: flush while descriptor 1 is still the pipe, then restore it so that
        // the writer sees the end, then join, and close the reading end once the thread no longer
        // uses it.
        fflush(stdout);
        dup2(saved_stdout, 1);
        close(saved_stdout);
        writer.join();
        close(banner[0]);
        EXPECT_EQ(run.ok, 0) << c.pass2;
        EXPECT_TRUE(has_message(run.messages, "error: ")) << c.pass2 << run.messages;
        EXPECT_TRUE(has_message(run.messages, "internal error: pass 2 does not match pass 1"))
            << c.pass2 << "\n" << run.messages;
        // Pass 2 has been running here, unlike in the error table, and still no output may be left
        // behind.
        EXPECT_FALSE(file_exists(run.output)) << c.pass2;
    }
}
