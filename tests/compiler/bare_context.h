// A compile context as the driver makes it, without a source, for the compiler's unit tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compile_vars.h"
#include "compiler/options.h"
#include "document/qdx_document.h"
#include "support/test_support.h"

// The context in pass 1 with its messages in memory; the faults of the node buffer are kept.
struct BareContext {
    CompilerOptions opts;
    QdxDocument *doc;
    CompileVars *ctx;
    char *buffer = nullptr;
    size_t size = 0;
    FILE *messages;
    std::vector<std::string> faults;

    BareContext()
    {
        init_options(&opts);
        messages = open_memstream(&buffer, &size);
        opts.message_stream = messages;
        doc = qdx_new();
        ctx = comp_vars_new(&opts);
        ctx->qdx = doc;
        ctx->message_stream = messages;
        ctx->pass.number = 1;
        ctx->buffer.fault = record_fault;
        ctx->buffer.fault_owner = this;
    }
    BareContext(const BareContext &) = delete;
    BareContext &operator=(const BareContext &) = delete;
    ~BareContext()
    {
        comp_vars_free(ctx);
        qdx_release(doc);
        opts.message_stream = stderr;
        free_options(&opts);
        fclose(messages);
        free(buffer);
    }
    std::string text()
    {
        fflush(messages);
        return std::string(buffer ? buffer : "", size);
    }

    static void record_fault(void *owner, const char *what)
    {
        static_cast<BareContext *>(owner)->faults.push_back(what);
    }
};
