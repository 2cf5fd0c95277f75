// The compiler's warnings and errors on the message road: their stream and form.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "compiler/compile_vars.h"
#include "compiler/diagnostics.h"
#include "compiler/options.h"
#include "document/qdx_document.h"
#include "support/capture.h"
#include "support/message_capture.h"

// One warning and one error are sent through a compile context whose message stream is a Capture,
// while MessageCapture records each message with its stream and the way it was written. The
// warning must arrive raw and the error through the console printer, both on the context's stream.
TEST(Diagnostics, WarningsAreRawBytesAndErrorsGoThroughTheConsolePrinter)
{
    CompilerOptions opts;
    init_options(&opts);
    Capture errors;
    QdxDocument *doc = qdx_new();
    CompileVars *ctx = comp_vars_new(&opts);
    ctx->qdx = doc;
    ctx->message_stream = errors.stream;
    ctx->pass.number = 1;

    MessageCapture messages;
    // The position {0, 0} is printed as <command-line>, whereas the null position given to
    // error_at prints no place at all.
    const SourcePos command_line = {0, 0};
    warn_at(ctx, &command_line, "%s", "unused @uses file");
    error_at(ctx, nullptr, "bad %s", "thing");

    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[0].stream, errors.stream);
    EXPECT_EQ(messages.messages()[0].how, MESSAGE_RAW);
    EXPECT_EQ(messages.messages()[0].text, "warning: <command-line>: unused @uses file\n");
    EXPECT_EQ(messages.messages()[1].stream, errors.stream);
    EXPECT_EQ(messages.messages()[1].how, MESSAGE_CONSOLE);
    EXPECT_EQ(messages.messages()[1].text, "error: bad thing\n");

    // The context points to the document, so it goes first.
    comp_vars_free(ctx);
    qdx_release(doc);
    free_options(&opts);
}
