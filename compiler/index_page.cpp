// The automatic index page, written at the end of pass 2.
#include "compiler/index_page.h"

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "foundation/catalog.h"

int comp_write_index_page(CompileVars *ctx)
{
    // The page keeps its place and number, so links to it work; its list of names comes with
    // the index-page module.
    SourcePos main = comp_main_file_pos(ctx);
    warn_at(ctx, &main, msg_translate("lumora", "%s is not supported yet"),
            msg_translate("lumora", "the list of the automatic index page"));
    ctx->in_node = 1;
    ctx->node_length = 0;
    int result = flush_node(ctx, ctx->p2_node_counter);
    ctx->in_node = 0;
    ctx->node_length = 0;
    ++ctx->p2_node_counter;
    return result;
}
