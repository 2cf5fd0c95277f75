// Lines, boxes and rounded boxes: their arguments, their messages at the command's line, and the
// objects the document core reads back from the compiled page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../compiler/compile_fixture.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"

namespace {

// Uncompressed pages let the tests compare raw bytes, and without the automatic index page the
// entries keep the numbers the sources give them.
void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

// Holds copies of the parsed values rather than pointers, so a result stays valid after its node
// is freed. The defaulted comparison lets a whole vector be checked with one EXPECT_EQ.
struct ReadObject {
    int kind, x, line, width, height, attribute;
    bool operator==(const ReadObject &) const = default;
};

// gtest finds this operator through the argument's namespace and uses it to print both lists when
// a comparison fails.
std::ostream &operator<<(std::ostream &out, const ReadObject &o)
{
    return out << "{" << o.kind << " x" << o.x << " line" << o.line << " " << o.width << "x"
               << o.height << " attr" << o.attribute << "}";
}

// The graphics objects of entry i as the document core parses them.
std::vector<ReadObject> objects_of(const CompiledDoc &doc, unsigned i)
{
    std::vector<ReadObject> objects;
    LoadedNode *node = qdx_node_load(doc.doc, i);
    // A node that does not load gives an empty list, so the caller's comparison fails instead of
    // the test crashing.
    if (!node)
        return objects;
    // Loading the node is not enough: this call fills the graphics list, so it has to come before
    // the walk. The list belongs to the node, hence the copies before the free.
    qdx_node_load_graphics(doc.doc, node);
    for (const GraphicsObject *g = node->graphics; g; g = g->next)
        objects.push_back({g->kind, g->x, g->line, g->width, g->height, g->attribute});
    qdx_node_free(node);
    return objects;
}

}  // namespace

TEST(CompileGraphics, ObjectsReadBackAsTheyWereWritten)
{
    CompileRun run = compile_text("@node Main\n"
                                  "@line 1 -127 0\n"
                                  "@line 255 127 254 3 7\n"
                                  "first\n"
                                  "@box 2 3 4 36\n"
                                  "second\n"
                                  "@rbox 255 255 255\n"
                                  "@endnode\n",
                                  plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_EQ(run.messages.find("error"), std::string::npos) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // The line field counts the text lines before the command: 0 ahead of "first", 1 after it, 2
    // after "second". A line's attribute is (style - 1) * 8 + type, so type 3 with style 7 gives 6
    // * 8 + 3 = 51, and leaving both out gives 0. A box stores its pattern number there unchanged.
    const std::vector<ReadObject> expected = {
        {QDX_ESC_LINE, 1, 0, -127, 0, 0},
        {QDX_ESC_LINE, 255, 0, 127, 254, 6 * 8 + 3},
        {QDX_ESC_BOX, 2, 1, 3, 4, 36},
        {QDX_ESC_RBOX, 255, 2, 255, 255, 0},
    };
    EXPECT_EQ(objects_of(doc, 0), expected);
    // The escapes come before the text, in the order of their commands.
    const std::string page = show_bytes(doc.node(0));
    // Searching backwards from position 0 makes this a prefix test. The six bytes are x, the
    // two-byte line word, width, height and attribute. None may be zero, so width -127 is stored
    // as 1 (128 added), and height 0 and attribute 0 as 1 each.
    EXPECT_EQ(page.rfind("<ESC>3<1><1><1><1><1><1><ESC>3", 0), 0u) << page;
    // The height of a box is stored as it is, 255 here, while line word 2 becomes <3><1>.
    EXPECT_NE(page.find("<ESC>5<255><3><1><255><255><1>first|second|"), std::string::npos) << page;
}

TEST(CompileGraphics, ArgumentsOutOfRangeAreErrorsAtTheirLine)
{
    struct Case {
        std::string command;
        std::string message;  // empty: accepted without a message
    };
    // The cases sit on both sides of the limits: pattern 36 passes and 37 fails, style 0 and style
    // 8 both fail, and a surplus argument only warns.
    const std::vector<Case> cases = {
        {"@line 1 -127 0", ""},
        {"@line 0 1 1", "error: DOC:2: X-Position out of range\n"},
        {"@line 1 128 1", "error: DOC:2: bad width\n"},
        {"@line 1 1 255", "error: DOC:2: bad height\n"},
        {"@line 1 1 1 4", "error: DOC:2: bad type\n"},
        {"@line 1 1 1 0 8", "error: DOC:2: bad style\n"},
        {"@line 1 1 1 0 0", "error: DOC:2: bad style\n"},
        {"@line 1 1", "error: DOC:2: missing argument\n"},
        {"@line 1 1 1 0 1 9", "warning: DOC:2: extra arguments ignored\n"},
        {"@line x 1 1", "error: DOC:2: number expected\n"},
        {"@box 1 1 1 36", ""},
        {"@box 1 1 1 37", "error: DOC:2: bad pattern\n"},
        {"@box 1 0 1", "error: DOC:2: bad width\n"},
        {"@rbox 1 1 256", "error: DOC:2: bad height\n"},
        {"@rbox 256 1 1", "error: DOC:2: X-Position out of range\n"},
        {"@rbox 1 1 1 0 0", "warning: DOC:2: extra arguments ignored\n"},
        {"@box 1 1", "error: DOC:2: missing argument\n"},
    };
    for (const Case &c : cases) {
        CompileRun run = compile_text("@node Main\n" + c.command + "\n@endnode\n", plain);
        std::string expected = c.message;
        // The source path is known only after the run, so DOC stands in for it in the table and is
        // replaced here.
        if (size_t at = expected.find("DOC"); at != std::string::npos)
            expected.replace(at, 3, run.source);
        // Only an expected error may fail the compile; a warning must still leave ok at 1.
        bool error = expected.rfind("error", 0) == 0;
        EXPECT_EQ(run.ok, error ? 0 : 1) << c.command << "\n" << run.messages;
        if (expected.empty())
            EXPECT_EQ(run.messages.find(run.source + ":2"), std::string::npos) << c.command << "\n" << run.messages;
        else
            EXPECT_TRUE(has_message(run.messages, expected)) << c.command << "\n" << run.messages;
    }
}

TEST(CompileGraphics, GraphicsInAPopUpAreWarnedAbout)
{
    CompileRun run = compile_text("@node Main\n@endnode\n@pnode Pop\n@box 1 1 1\nx\n@endnode\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source +
                                              ":4: Brevand is not able to display graphics in popup nodes\n"))
        << run.messages;
    CompiledDoc doc(run.output);
    // The warning does not drop the box: it is still written to entry 1, the pop-up, with pattern
    // 0 because none was given.
    EXPECT_EQ(objects_of(doc, 1), (std::vector<ReadObject>{{QDX_ESC_BOX, 1, 0, 1, 1, 0}}));
}
