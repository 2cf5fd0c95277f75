// Temporary: compiles $SCRATCH_SRC and dumps the output.
#include <gtest/gtest.h>
#include "../compiler/compile_fixture.h"
#include <fstream>
#include "document/qdx_format.h"
#include <sstream>
TEST(Scratch, Dump)
{
    const char *src = getenv("SCRATCH_SRC");
    if (!src) GTEST_SKIP();
    std::ifstream in(src); std::stringstream ss; ss << in.rdbuf();
    // An unset SCRATCH_V gives verbosity -1, and a set one goes through atoi, so text without a
    // leading number gives 0. SCRATCH_NOC counts as soon as it exists, even when it is empty or 0.
    CompileRun run = compile_text(ss.str(), [](CompilerOptions *o){ if (getenv("SCRATCH_NOC")) o->compression = 0; o->verbosity = getenv("SCRATCH_V") ? atoi(getenv("SCRATCH_V")) : -1; });
    std::cout << "ok=" << run.ok << "\n" << run.messages;
    if (!run.ok) return;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // Entries that are not pages print an empty string here, because node is called for page kinds
    // alone.
    for (unsigned i = 0; i < doc.doc->count; ++i)
        std::cout << i << " kind " << doc.kind(i) << " len " << int(doc.doc->entries[i]->length) << " '" << doc.name(i) << "' next " << doc.doc->entries[i]->next << " prev " << doc.doc->entries[i]->prev << " toc " << doc.doc->entries[i]->toc << " off " << doc.doc->entries[i]->offset << " diff " << doc.doc->entries[i]->size_diff << "\n    " << (qdx_kind_is_page(doc.kind(i)) ? show_bytes(doc.node(i)) : "") << "\n";
    // Streaming a null character pointer is undefined, so an absent string is printed as a dash.
    std::cout << "db " << (doc.doc->database?doc.doc->database:"-") << " ver " << (doc.doc->version?doc.doc->version:"-") << " opts " << (doc.doc->options?doc.doc->options:"-") << " width " << doc.doc->width << " cs " << doc.doc->charset << " v " << int(doc.doc->compiler_version) << "\n";
    if (system(("xxd " + run.output + " | head -30").c_str())) {}
}
