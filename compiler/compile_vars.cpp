// The state of one compile: tables of pass 1, the reader's pass state and the node buffer.
#include "compiler/compile_vars.h"

#include "compiler/keywords.h"
#include "compiler/pack_queue.h"

namespace {

template <typename Record>
void delete_all(const std::vector<Record *> &records)
{
    for (Record *record : records)
        delete record;
}

}  // namespace

CompileVars *comp_vars_new(CompilerOptions *opts)
{
    auto *ctx = new CompileVars{};
    ctx->opts = opts;
    ctx->tree_value = -1;
    ctx->line_in_node = 1;
    return ctx;
}

void comp_vars_free(CompileVars *ctx)
{
    if (!ctx)
        return;
    pack_queue_free(ctx->pack_queue);
    for (IncludeFrame &frame : ctx->include_stack)
        if (frame.stream)
            fclose(frame.stream);
    delete_all(ctx->symbols);
    delete_all(ctx->nodes);
    delete_all(ctx->externals);
    delete_all(ctx->files);
    delete_all(ctx->variables);
    delete_all(ctx->defines);
    keywords_free(ctx->keywords);
    delete ctx;
}
