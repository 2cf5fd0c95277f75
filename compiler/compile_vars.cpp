// The state of one compile: its tables, the pass state, the node buffer, switches and counts.
#include "compiler/compile_vars.h"

#include "compiler/keywords.h"
#include "compiler/pack_queue.h"

CompileVars *comp_vars_new(CompilerOptions *opts)
{
    auto *ctx = new CompileVars{};
    ctx->opts = opts;
    ctx->pass.tree_value = -1;
    ctx->pass.line_in_node = 1;
    return ctx;
}

void comp_vars_free(CompileVars *ctx)
{
    if (!ctx)
        return;
    pack_queue_free(ctx->pack_queue);
    for (IncludeFrame &frame : ctx->pass.include_stack)
        if (frame.stream)
            fclose(frame.stream);
    keywords_free(ctx->keywords);
    delete ctx;
}
