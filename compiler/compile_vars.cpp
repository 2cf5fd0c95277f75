// The state of one compile: tables of pass 1, the reader's pass state and the node buffer.
#include "compiler/compile_vars.h"

#include "compiler/keywords.h"
#include "compiler/pack_queue.h"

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
    for (SymbolEntry *symbol : ctx->symbols)
        delete symbol;
    for (NodeEntry *node : ctx->nodes)
        delete node;
    for (PendingEntry *entry : ctx->externals)
        delete entry;
    for (SourceFileEntry *file : ctx->files)
        delete file;
    for (VariableEntry *variable : ctx->variables)
        delete variable;
    for (DefineEntry *define : ctx->defines)
        delete define;
    keywords_free(ctx->keywords);
    delete ctx;
}
