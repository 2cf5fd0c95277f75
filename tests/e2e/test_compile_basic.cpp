// Whole compiles of small sources, read back through the document reader.
#include <gtest/gtest.h>

#include "../compiler/compile_fixture.h"

TEST(CompileBasic, SmokeTest)
{
    CompileRun run = compile_text("@database Test\n@subject Tests\n@node Main\nHello world\n@endnode\n");
    EXPECT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_EQ(doc.doc->count, 3);
    EXPECT_EQ(show_bytes(doc.node(0)), "Hello world|");
    std::cerr << run.messages;
}
