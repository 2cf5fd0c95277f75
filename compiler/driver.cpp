// Compiling one hypertext source into a compiled hypertext.
#include "compiler/compile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "compiler/compile_vars.h"
#include "compiler/diagnostics.h"
#include "compiler/commands.h"
#include "compiler/encode.h"
#include "compiler/output.h"
#include "compiler/picture_intake.h"
#include "compiler/reader.h"
#include "compiler/ref_output.h"
#include "compiler/sources.h"
#include "compiler/variables.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/safe_write.h"
#include "foundation/strings.h"

namespace {

// Serves as the node buffer's fault hook. The cast is valid because compile_source stores the
// compile context itself in buffer.fault_owner, so hook and owner must be set as a pair.
void report_node_fault(void *owner, const char *what)
{
    comp_internal_error(static_cast<CompileVars *>(owner), what);
}

// Builds both tables with the same answer for a given byte. Letters and digits stay
// non-delimiters, while all bytes from 128 up are delimiters, so each byte of a multi-byte UTF-8
// character ends a word.
void fill_delimiters(CompileVars *ctx)
{
    static const char punctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    for (int byte = 0; byte < 256; ++byte) {
        bool delimiter = byte == 0 || byte >= 128 || byte == QDX_ESC || byte == '\n' ||
                         byte == '\r' || byte == '\b' || byte == ' ' || byte == 127 ||
                         strchr(punctuation, byte) != nullptr;
        ctx->delimiter_before[byte] = delimiter;
        ctx->delimiter_after[byte] = delimiter;
    }
}

// There are three cases: "~" keeps the folder of the input, another given name is taken as it is,
// and without a name the input's base name goes to the configured folder. The path helpers return
// heap strings, so the result is copied into a std::string and the original freed.
std::string output_name_for(const char *input, const CompilerOptions *opts)
{
    char *name;
    if (opts->output_file && strcmp(opts->output_file, "~") == 0) {
        name = path_replace_ext(input, nullptr, ".qdx");
    } else if (opts->output_file) {
        name = string_dup(opts->output_file);
    } else {
        char *base = path_replace_ext(path_basename(input), nullptr, ".qdx");
        char *folder = config.qdxfold && *config.qdxfold ? path_expand_vars(config.qdxfold) : nullptr;
        // A folder that is not configured, or that expands to an empty string, leaves the bare
        // file name, which is relative to the current directory.
        name = folder && *folder && base ? path_join(folder, base, nullptr) : string_dup(base);
        free(folder);
        free(base);
    }
    if (!name)
        comp_out_of_memory();
    std::string result = name;
    free(name);
    return result;
}

// Compares device and inode, so two spellings or hard links of one file are recognised. When
// either file cannot be examined the answer is false; an output that does not exist yet therefore
// counts as different.
bool same_file(const char *a, const char *b)
{
    FileStat first, second;
    return file_stat(a, &first) == 0 && file_stat(b, &second) == 0 &&
           first.device == second.device && first.inode == second.inode;
}

// The output would replace a file this compile has read (the source, an include, a picture, a
// @uses file), however it is spelled.
bool output_is_input(const CompileVars *ctx, const char *input)
{
    // The plain comparison comes first because it holds even when the file system cannot be asked
    // about the names.
    if (strcmp(input, ctx->output_name.c_str()) == 0 || same_file(input, ctx->output_name.c_str()))
        return true;
    FileStat status;
    return file_stat(ctx->output_name.c_str(), &status) == 0 && comp_source_file_is_input(&ctx->tables, &status);
}

// The order of the tests decides when several features are used: an ST document with both a
// centred image and an xref gets 5, not 4. The flags come from pass 1, so the header can be
// written only after that pass.
uint8_t version_byte(const CompileVars *ctx)
{
    if (ctx->qdx->charset != CHARSET_ATARIST)
        return 6;
    if (ctx->pass.centred_image_used)
        return 5;
    return ctx->pass.xref_used ? 4 : 3;
}

// Writes everything that precedes the node data. Each step runs only while ok holds, so the first
// failure ends the writing and the result stays false. The index table written here takes up its
// room in the file; run_compile writes over it once pass 2 is done.
bool write_header_and_tables(CompileVars *ctx, FILE *out)
{
    QdxDocument *doc = ctx->qdx;
    unsigned char header[QDX_HEADER_SIZE];
    memcpy(header, QDX_MAGIC, sizeof QDX_MAGIC);
    // Index size and entry count are big-endian, at bytes 4 and 8, followed by one byte each for
    // version and system.
    qdx_put_be32(header + 4, static_cast<uint32_t>(doc->index_size));
    qdx_put_be16(header + 8, doc->count);
    header[10] = version_byte(ctx);
    header[11] = static_cast<unsigned char>(doc->os);
    bool ok = fwrite(header, 1, sizeof header, out) == sizeof header;
    ok = ok && write_index_table(ctx, doc, out, 0);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_CHARSET, charset_name(doc->charset));
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_DATABASE, doc->database);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_DEFAULT, doc->default_name);
    for (ListCell *cell = doc->hostnames; ok && cell; cell = cell->next)
        ok = write_ext_string(ctx, doc, out, QDX_EXT_HOSTNAME, static_cast<const char *>(cell->value));
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_OPTIONS, doc->options);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_AUTHOR, doc->author);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_VERSION, doc->version);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_HELP, doc->help_name);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_SUBJECT, doc->subject);
    // The tree header is a block with its own length, so it goes out as raw bytes and not through
    // the string writer.
    if (ok && doc->tree_header)
        ok = write_ext_header(out, QDX_EXT_TREEHEADER, doc->tree_header_length, doc->tree_header);
    unsigned char word[2];
    // These words are little-endian, unlike the numbers in the header. One two-byte array serves
    // both records, so the flags must be written before the width is stored in it.
    qdx_put_le16(word, doc->flags);
    ok = ok && write_ext_header(out, QDX_EXT_FLAGS, 2, word);
    qdx_put_le16(word, doc->width);
    ok = ok && write_ext_header(out, QDX_EXT_WIDTH, 2, word);
    ok = ok && write_ext_string(ctx, doc, out, QDX_EXT_LANGUAGE, doc->language);
    ok = ok && write_ext_header(out, QDX_EXT_END, 0, nullptr);
    // fwrite may succeed while the bytes are still in the stream's buffer; a full disk can show up
    // only at the flush.
    ok = ok && fflush(out) == 0 && !ferror(out);
    return ok;
}

// The progress line is ended before the verbosity test, so that a quiet run also leaves the
// terminal at the start of a line.
void print_statistics(CompileVars *ctx)
{
    comp_progress_newline(ctx);
    if (ctx->opts->verbosity < 0)
        return;
    host_printf(msg_translate("lumora", "internal nodes: %u\n"), unsigned{ctx->stats.internal_nodes});
    host_printf(msg_translate("lumora", "external nodes: %u\n"), unsigned{ctx->stats.external_nodes});
    host_printf(msg_translate("lumora", "images        : %u\n"), unsigned{ctx->stats.images});
    host_printf(msg_translate("lumora", "other nodes   : %u\n"), unsigned{ctx->stats.other_nodes});
    host_printf(msg_translate("lumora", "autorefs      : %lu\n"),
                static_cast<unsigned long>(ctx->stats.autorefs));
    if (ctx->opts->references > 0)
        host_printf(msg_translate("lumora", "Refs generated: %lu\n"),
                    static_cast<unsigned long>(ctx->stats.refs_generated));
    if (ctx->opts->compression) {
        // The percentage relates the saving to the size without compression, which is the saved
        // bytes plus the output offset reached: 300 saved with an offset of 700 gives 300 * 100 /
        // 1000 = 30. The test for zero avoids a division by zero.
        uint64_t saved = ctx->stats.bytes_saved;
        uint64_t whole = saved + ctx->output_offset;
        uint64_t percent = whole ? saved * 100 / whole : 0;
        host_printf(msg_translate("lumora", "compression   : %lu (%lu%%)\n"),
                    static_cast<unsigned long>(saved), static_cast<unsigned long>(percent));
    }
}

void warn_unreferenced(CompileVars *ctx)
{
    for (const auto &symbol : ctx->tables.symbols) {
        if (symbol->used || symbol->flag_r || symbol->type == SYM_IMPORTED)
            continue;
        // An index-only name can be missed by a reader only when an index is made, so without one
        // it is passed over.
        if (symbol->type == SYM_INDEX_ONLY && !ctx->switches.make_index)
            continue;
        warn_at(ctx, &symbol->pos, msg_translate("lumora", "not referenced: %s"),
                symbol->name.c_str());
    }
}

// Pass 1, the output file and pass 2; true when everything up to the last table is written.
bool run_compile(CompileVars *ctx, const char *input)
{
    CompilerOptions *opts = ctx->opts;
    QdxDocument *doc = ctx->qdx;
    // This first test catches the source itself before any work is done.
    if (output_is_input(ctx, input)) {
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "would overwrite input file"));
        return false;
    }
    if (opts->verbosity >= 0)
        host_printf(msg_translate("lumora", "compiling %s to %s\n"), input, ctx->output_name.c_str());

    comp_define_date(ctx);
    comp_start_pass(ctx, 1);
    ctx->switches.make_index = opts->index;
    // A pass can return true and still have counted errors. Either way the compile stops here,
    // before an output file is begun, because pass 2 builds on what pass 1 has collected.
    if (!compile_pass(ctx, input) || ctx->diag.errors > 0) {
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "cannot start pass2"));
        return false;
    }
    // Asked again because pass 1 has meanwhile read the includes, pictures and @uses files, which
    // the first test could not know.
    if (output_is_input(ctx, input)) {
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "would overwrite input file"));
        return false;
    }
    // The new file is made beside the old one and takes its place only when all went well.
    ctx->output = safe_write_begin(ctx->output_name.c_str());
    if (!ctx->output) {
        error_at(ctx, nullptr, "%s: %s", ctx->output_name.c_str(), comp_errno_text(errno).c_str());
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "cannot start pass2"));
        return false;
    }
    FILE *out = safe_write_stream(ctx->output);
    ctx->outfile = out;

    SourcePos main = comp_main_file_pos(ctx);
    if (!doc->subject && !ctx->pass.amigaguide)
        warn_at(ctx, &main, "%s", msg_translate("lumora", "Please add a @subject-command to this text"));
    if (doc->charset != CHARSET_ATARIST && opts->compat_warnings)
        warn_at(ctx, &main, msg_translate("lumora", "Brevand may not be able to display character set %s"),
                charset_name(doc->charset));
    // The options string is rebuilt before the header is written, since write_header_and_tables
    // stores it as one of the extension records.
    free(doc->options);
    doc->options = options_to_string(opts);

    if (!write_header_and_tables(ctx, out)) {
        comp_report_write_error(ctx);
        return false;
    }
    // A lossy conversion still flagged at this point is reported against the main file, whatever
    // the pass, and the flag is cleared; otherwise pass 2 would start with it set.
    comp_report_lossy(ctx, &main, 0);
    // The extension records vary in length, so the place where the node data begins is taken from
    // the stream.
    off_t position = ftello(out);
    if (position < 0) {
        comp_report_write_error(ctx);
        return false;
    }
    ctx->output_offset = static_cast<uint64_t>(position);

    comp_start_pass(ctx, 2);
    if (!compile_pass(ctx, input) || !comp_flush_pending(ctx))
        return false;
    if (!comp_store_pictures(ctx))
        return false;
    // The first flush brings out errors in the node data before the stream is moved. Then the
    // index table is written a second time over the first one, now that pass 2 and the pictures
    // are done, and flushed again to detect a failure there.
    if (fflush(out) != 0 || ferror(out) || fseeko(out, static_cast<off_t>(QDX_INDEX_OFFSET), SEEK_SET) != 0 ||
        !write_index_table(ctx, doc, out, 1) || fflush(out) != 0 || ferror(out)) {
        comp_report_write_error(ctx);
        return false;
    }
    // Errors counted in pass 2 make the compile fail even though the file is complete; the caller
    // then discards it and the previous output stays.
    return ctx->diag.errors == 0;
}

// The compiled file and its reference index take their places together: both are written in
// full beside their targets first, so that a reference index that cannot be written leaves the
// previous file and index as they were. The reference index describes the compiled file, so it
// is merged only once both are in place.
bool put_outputs_in_place(CompileVars *ctx)
{
    SafeWrite *reference = nullptr;
    if (ctx->opts->references > 0) {
        reference = comp_write_reference_file(ctx);
        // On this return ctx->output is still set, so compile_source discards the new compiled
        // file as well.
        if (!reference || ctx->diag.errors > 0) {
            safe_write_abort(reference);
            return false;
        }
    }
    SafeWrite *output = ctx->output;
    // The context gives up the handle before the commit, so that the cleanup in compile_source
    // cannot abort a write that has already been committed.
    ctx->output = nullptr;
    if (!safe_write_commit(output)) {
        error_at(ctx, nullptr, "%s: %s", ctx->output_name.c_str(), comp_errno_text(errno).c_str());
        safe_write_abort(reference);
        return false;
    }
    if (reference) {
        // The name is copied before the commit because the error message needs it when the handle
        // is no longer to be used.
        const std::string path = safe_write_target(reference);
        if (!safe_write_commit(reference)) {
            error_at(ctx, nullptr, "%s: %s", path.c_str(), comp_errno_text(errno).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns 1 on success and 0 on failure, including a missing path or missing options. Failures in
// between do not return early, so that the teardown at the end runs for them too.
int compile_source(const char *input_path, CompilerOptions *opts)
{
    if (!input_path || !opts)
        return 0;
    std::new_handler previous_handler = std::set_new_handler(out_of_memory);
    QdxDocument *doc = qdx_new();
    if (!doc)
        comp_out_of_memory();
    doc->flags = static_cast<uint16_t>(opts->compat_flags);
    if (opts->charset != 0)
        doc->charset = opts->charset;

    CompileVars *ctx = comp_vars_new(opts);
    ctx->qdx = doc;
    ctx->commands = comp_command_table();
    // The hook is installed before anything can write to the node buffer; without a hook, a
    // refused write would go unreported.
    ctx->buffer.fault = report_node_fault;
    ctx->buffer.fault_owner = ctx;
    ctx->outfile = opts->output_stream;
    ctx->message_stream = opts->message_stream ? opts->message_stream : stderr;
    ctx->pass.amigaguide = file_kind_from_ext(input_path) == FILEKIND_GUIDE;
    ctx->pass.input_charset = host_charset();
    fill_delimiters(ctx);
    ctx->output_name = output_name_for(input_path, opts);
    // The document borrows the characters of output_name. That string must not change from here
    // on, and the document is released before the context that owns it.
    doc->filename = ctx->output_name.c_str();

    comp_messages_begin(ctx);
    bool ok = run_compile(ctx, input_path) && put_outputs_in_place(ctx);
    // put_outputs_in_place clears ctx->output when it commits, so a handle found here belongs to
    // an unfinished or failed output.
    if (ctx->output) {
        safe_write_abort(ctx->output);
        ctx->output = nullptr;
    }
    // Level 1 only writes the reference file; from level 2 on it is also merged. A failed merge
    // makes the result 0 although both files are in place by then.
    if (ok && opts->references >= 2)
        ok = comp_merge_reference_file(ctx) != 0 && ctx->diag.errors == 0;
    if (ok) {
        print_statistics(ctx);
        warn_unreferenced(ctx);
    }
    comp_progress_newline(ctx);
    // The message hook works with this context, so it has to be taken down before the context is
    // freed.
    comp_messages_end();
    fflush(ctx->message_stream);
    qdx_release(doc);
    comp_vars_free(ctx);
    // The new-handler is process-wide, so the caller gets its own back.
    std::set_new_handler(previous_handler);
    return ok ? 1 : 0;
}
