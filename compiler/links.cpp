// Link escapes: inline links and link words, and the automatic references in plain text.
#include "compiler/links.h"

#include <cstring>
#include <string>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/keywords.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/paths.h"
#include "foundation/utf8.h"

namespace {

// emit_link writes an extra line word for these two codes, so a further code with a line word has
// to be listed here too, or its line is silently dropped.
bool is_line_code(int code) { return code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE; }

int link_code(int alink, bool with_line)
{
    if (with_line)
        return alink ? QDX_ESC_ALINK_LINE : QDX_ESC_LINK_LINE;
    return alink ? QDX_ESC_ALINK : QDX_ESC_LINK;
}

// Where the file part of an external target ends, by the document's separator rule.
const char *target_separator(const CompileVars *ctx, const char *target)
{
    return (ctx->qdx->flags & QDX_FLAG_LAST_SEPARATOR) ? path_find_last_separator(target)
                                                        : path_find_separator(target);
}

// The line written for a link of a resolved entry: code and 0-based line word.
size_t link_to_entry(CompileVars *ctx, int alink, const char *text, const PendingEntry *entry,
                     uint16_t target, uint16_t line)
{
    // A line the 16-bit word cannot name (a label far down a huge page) links to the page.
    bool with_line = line != 0 && line != COMP_NONE && line <= COMP_MAX_LINE;
    return emit_link(ctx, link_code(alink, with_line), text, entry->name.c_str(), target,
                     with_line ? static_cast<uint16_t>(line - 1) : 0);
}

// The external index number of an extern or imported name, or COMP_NONE.
uint16_t external_number(const CompileVars *ctx, const SymbolEntry *symbol)
{
    if (symbol->external >= ctx->tables.externals.size())
        return COMP_NONE;
    // The symbol holds an index into externals, while a link needs the number stored in that
    // entry; the two must not be interchanged.
    return ctx->tables.externals[symbol->external]->number;
}

// Turns an index into nodes into the number that links carry. An index past the table gives
// COMP_NONE, which autoref_link answers with false before emit_link could raise an internal error.
uint16_t node_number(const CompileVars *ctx, uint16_t node)
{
    return node < ctx->tables.nodes.size() ? ctx->tables.nodes[node]->number : COMP_NONE;
}

bool in_line_range(uint16_t line) { return line >= 2 && line <= COMP_MAX_LINE; }

// The automatic reference to symbol with the matched text; false when none can be made.
bool autoref_link(CompileVars *ctx, const SymbolEntry *symbol, const std::string &text)
{
    switch (symbol->type) {
    case SYM_NODE: {
        uint16_t target = node_number(ctx, symbol->node);
        if (target == COMP_NONE)
            return false;
        // With an empty text, emit_link stores just the bias as the length byte and no characters.
        // The width it returns is dropped here, since emit_autoref_text counts the matched text
        // itself.
        emit_link(ctx, QDX_ESC_LINK, "", text.c_str(), target, 0);
        return true;
    }
    case SYM_ALIAS:
    case SYM_LABEL:
    case SYM_INDEX_ONLY: {
        uint16_t target = node_number(ctx, symbol->node);
        // This check also guards the direct nodes[symbol->node] access below, because an index
        // past the table comes back as COMP_NONE.
        if (target == COMP_NONE)
            return false;
        if (symbol->type == SYM_ALIAS && symbol->line == 1) {
            const NodeEntry *node = ctx->tables.nodes[symbol->node].get();
            // The text may be left out of the link only if the match equals the node's own name;
            // an alias spelled differently has to carry its text.
            bool own = comp_node_name(&ctx->tables, node) == text;
            emit_link(ctx, QDX_ESC_LINK, own ? "" : text.c_str(), text.c_str(), target, 0);
        } else if (in_line_range(symbol->line)) {
            emit_link(ctx, QDX_ESC_LINK_LINE, text.c_str(), text.c_str(), target,
                      static_cast<uint16_t>(symbol->line - 1));
        } else {
            emit_link(ctx, QDX_ESC_LINK, text.c_str(), text.c_str(), target, 0);
        }
        return true;
    }
    case SYM_EXTERN:
    case SYM_IMPORTED: {
        uint16_t target = external_number(ctx, symbol);
        if (target == COMP_NONE)
            return false;
        // An external line goes out as stored, without the minus 1 used for labels of this
        // document. COMP_NONE means that the symbol has no line, which selects the code without a
        // line word.
        if (symbol->line != COMP_NONE)
            emit_link(ctx, QDX_ESC_LINK_LINE, text.c_str(), text.c_str(), target, symbol->line);
        else
            emit_link(ctx, QDX_ESC_LINK, text.c_str(), text.c_str(), target, 0);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// Pass 1 appends entries in source order and pass 2 takes them back one by one through this
// counter. Each link must therefore consume exactly the entries it made in pass 1, or every later
// link gets the wrong one. A failed made_as check has already moved the counter on.
PendingEntry *comp_next_pending(CompileVars *ctx, int made_as)
{
    if (ctx->pass.p2_external_node_counter >= ctx->tables.externals.size()) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return nullptr;
    }
    PendingEntry *entry = ctx->tables.externals[ctx->pass.p2_external_node_counter++].get();
    // made_as is compared rather than kind, because kind may have been resolved to something else
    // since pass 1 created the entry.
    if (made_as >= 0 && entry->made_as != made_as) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return nullptr;
    }
    return entry;
}

// The order of bytes is ESC, code, the line word for line codes, the target word, the biased text
// length, then the text. Pass 1 passes the entry's table position as target and pass 2 the final
// number; both take one word.
size_t emit_link(CompileVars *ctx, int code, const char *text, const char *target_name,
                 uint16_t target, uint16_t line)
{
    // Tested before the first byte is put, so a refused link leaves the buffer unchanged.
    if (target == COMP_NONE) {
        comp_internal_error(ctx, msg_translate("lumora", "link without a target"));
        return 0;
    }
    bool has_text = text && *text;
    size_t bytes = 0;
    if (has_text) {
        if (stored_length(ctx->qdx->charset, text) > COMP_LINK_TEXT_MAX)
            comp_warn_p1(ctx, msg_translate("lumora", "%s longer than %d chars, truncated"),
                         msg_translate("lumora", "text"), static_cast<int>(COMP_LINK_TEXT_MAX));
        // The length byte counts what is written, never a split character.
        bytes = encoded_length(ctx->qdx->charset, text, -1, COMP_LINK_TEXT_MAX);
    }
    node_put_byte(&ctx->buffer, QDX_ESC);
    node_put_byte(&ctx->buffer, static_cast<unsigned char>(code));
    if (is_line_code(code))
        node_put_word(&ctx->buffer, line);
    node_put_word(&ctx->buffer, target);
    // A link without text stores the bare bias here, and one with 5 text bytes stores the bias
    // plus 5.
    node_put_byte(&ctx->buffer, static_cast<unsigned char>(QDX_LINK_TEXT_BIAS + bytes));
    // Without text the link shows the target's name, so the width comes from the name although
    // none of its characters are written.
    if (!has_text)
        return utf8_strlen(target_name ? target_name : "", -1);
    // The limit is the same count as in the length byte above. If the two differed, the text would
    // run past its stated end or fall short of it.
    return node_put_text(&ctx->buffer, text, -1, -1, static_cast<ptrdiff_t>(bytes));
}

// The explicit length lets callers pass a slice that has no terminating zero, as emit_autoref_text
// does with the gaps between its matches.
size_t emit_plain_text(CompileVars *ctx, const char *text, size_t length)
{
    return node_put_text(&ctx->buffer, text, static_cast<ptrdiff_t>(length), -1);
}

// argv[0] is the shown text, argv[2] the target and argv[3] an optional line number or label. Pass
// 1 registers one entry per link and pass 2 takes one back, so an early return ahead of the pass
// split must depend on conditions that come out alike in both passes.
size_t inline_link(CompileVars *ctx, int argc, char **argv, int alink)
{
    if (!comp_check_argument_count(ctx, argc, 2, 3))
        return 0;
    char *target = argv[2];
    if (!comp_check_name(ctx, N_("nodename"), target, 1))
        return 0;
    bool has_line = argc >= 4;
    const NodeEntry *current = comp_current_node(ctx);
    // A link to the page it stands on becomes plain text and makes no entry. Since this is decided
    // before the passes part, pass 2 does not look for one either. With a line argument the link
    // is kept, as it can lead elsewhere on the page.
    if (current && !has_line && comp_node_name(&ctx->tables, current) == target) {
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "link to current node"));
        return emit_plain_text(ctx, argv[0], strlen(argv[0]));
    }

    // The target's spelling is settled the same way in both passes.
    const char *separator = target_separator(ctx, target);
    bool resource = false;
    std::string file_part;
    if (separator) {
        file_part.assign(target, static_cast<size_t>(separator - target));
        resource = file_kind_from_ext(file_part.c_str()) == FILEKIND_RSC;
        if (!resource && *separator == '\\' &&
            file_kind_from_ext(file_part.c_str()) != FILEKIND_NOEXT) {
            comp_warn_p1(ctx, "%s",
                         msg_translate("lumora",
                                       "Using backward slashes in external references is deprecated"));
            // The argument itself is changed, so the name stored in pass 1 and the one compared in
            // pass 2 both have the forward slash. The length stays the same, which keeps separator
            // valid.
            target[separator - target] = '/';
        }
    }

    if (ctx->pass.number == 2) {
        // Any entry is accepted at first because two values of made_as are allowed here; the check
        // below tests both, and also the name, which catches a shift between entries of the same
        // type.
        PendingEntry *entry = comp_next_pending(ctx, -1);
        if (!entry)
            return 0;
        if ((entry->made_as != PENDING_LINK && entry->made_as != PENDING_RESOURCE) ||
            entry->name != target) {
            comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
            return 0;
        }
        // made_as tells how pass 1 created the entry, kind what it has become by now. A kind not
        // handled here ends in the internal error.
        switch (entry->kind) {
        case QDX_ENTRY_INTERNAL:
        case QDX_ENTRY_POPUP:
            return link_to_entry(ctx, alink, argv[0], entry, entry->number, entry->line);
        case QDX_ENTRY_EXTERNAL:
            // The flag makes the entry count once, and a folded entry is marked as written without
            // being counted.
            if (!entry->written_in_pass2) {
                entry->written_in_pass2 = 1;
                if (entry->folded_into == COMP_NO_ITEM)
                    ++ctx->pass.p2_real_external_node_counter;
            }
            if (!separator && file_kind_from_ext(target) == FILEKIND_QDX)
                comp_warn(ctx, "%s",
                          msg_translate("lumora", "missing /nodename for external reference"));
            // A line of 0 makes link_to_entry choose the code without a line word.
            return link_to_entry(ctx, alink, argv[0], entry, entry->number, 0);
        case PENDING_RESOURCE:
            return emit_plain_text(ctx, argv[0], strlen(argv[0]));
        default:
            comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
            return 0;
        }
    }

    PendingEntry *entry = comp_index_entry_new(ctx, PENDING_LINK, target);
    if (!entry)
        return 0;
    // Relies on comp_index_entry_new having counted the new entry already: with the counter at 8
    // the entry sits at position 7. This is a provisional target; pass 2 writes entry->number
    // instead.
    uint16_t position = static_cast<uint16_t>(ctx->pass.p1_external_node_counter - 1);
    if (separator && (file_part.empty() || string_is_upper(file_part.c_str())))
        comp_warn(ctx, "%s",
                  msg_translate("lumora", "use lowercase filenames for external references"));
    if (resource) {
        // Both fields have to change: pass 2 checks made_as against the two allowed values and
        // then branches on kind.
        entry->kind = entry->made_as = PENDING_RESOURCE;
        // separator cannot be null here, because resource is set only when one was found. The
        // define's value travels in entry->line.
        const DefineEntry *define = comp_find_header_define(&ctx->tables, separator + 1);
        if (!define || define->value == COMP_NONE) {
            comp_warn(ctx, msg_translate("lumora", "Define %s not found. Resource-Link ignored"),
                      separator + 1);
            entry->line = COMP_NONE;
        } else {
            entry->line = define->value;
        }
        if (has_line)
            comp_report_extra_arguments(ctx);
        return emit_link(ctx, link_code(alink, true), argv[0], target, position, 0);
    }
    if (!has_line)
        return emit_link(ctx, link_code(alink, false), argv[0], target, position, 0);

    // The limit is tested before the label is created, but the entry for the link exists by then
    // and stays in the table.
    if (ctx->tables.symbols.size() >= COMP_MAX_LABELS) {
        comp_error(ctx, msg_translate("lumora", "too many labels (max. %lu)"),
                   static_cast<unsigned long>(COMP_MAX_LABELS));
        return 0;
    }
    unsigned long number = 0;
    uint16_t line = COMP_NONE;
    if (comp_is_unsigned_number(argv[3], &number)) {
        if (number > COMP_MAX_LINE) {
            comp_error(ctx, "%s", msg_translate("lumora", "bad line number"));
            number = 0;
        }
        line = static_cast<uint16_t>(number);
    }
    // A label symbol is made even for a plain number, and entry->symbol ties the link to it. It is
    // marked as used at once because this link refers to it.
    SymbolEntry *label = comp_symbol_new_at(ctx, argv[3], SYM_LABEL, COMP_NONE, line);
    label->used = 1;
    entry->symbol = label->number;
    entry->line = line;
    return emit_link(ctx, link_code(alink, true), argv[0], target, position, 0);
}

// Follows the same scheme as inline_link: pass 1 registers an entry, pass 2 takes it back and
// writes its final number. Quit and close need no argument and are registered under an empty name.
size_t inline_command_link(CompileVars *ctx, int argc, char **argv, int kind)
{
    const char *name = "";
    if (kind == QDX_ENTRY_QUIT || kind == QDX_ENTRY_CLOSE) {
        if (argc > 2)
            comp_report_extra_arguments(ctx);
    } else {
        if (!comp_check_argument_count(ctx, argc, 2, 2))
            return 0;
        name = argv[2];
        if (!comp_check_name(ctx, N_("command"), name, 1))
            return 0;
    }
    if (ctx->pass.number == 2) {
        // The kind can be demanded here, unlike in inline_link, because the entry was created with
        // exactly this kind.
        PendingEntry *entry = comp_next_pending(ctx, kind);
        if (!entry)
            return 0;
        if (entry->name != name) {
            comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
            return 0;
        }
        if (!entry->written_in_pass2) {
            entry->written_in_pass2 = 1;
            if (entry->folded_into == COMP_NO_ITEM)
                ++ctx->pass.p2_real_external_node_counter;
        }
        return emit_link(ctx, QDX_ESC_LINK, argv[0], entry->name.c_str(), entry->number, 0);
    }
    PendingEntry *entry = comp_index_entry_new(ctx, kind, name);
    if (!entry)
        return 0;
    return emit_link(ctx, QDX_ESC_LINK, argv[0], name,
                     static_cast<uint16_t>(ctx->pass.p1_external_node_counter - 1), 0);
}

// Pass 1 writes the whole text at once and uses the loop just to mark symbols as used. Pass 2
// writes piece by piece: the gap before a match, the link, and the rest after the loop.
size_t emit_autoref_text(CompileVars *ctx, const char *text, size_t length)
{
    if (length == 0)
        return 0;
    if (ctx->switches.autoref_counter < 1 || !ctx->keywords)
        return emit_plain_text(ctx, text, length);
    // The counters move on when a node ends, so during a node they hold its own index; it serves
    // to skip references from a page to itself.
    const unsigned current = ctx->pass.number == 2 ? ctx->pass.p2_node_counter : ctx->pass.p1_node_counter;
    size_t chars = 0;
    size_t written = 0;  // text[0, written) is out in pass 2
    if (ctx->pass.number == 1)
        chars = emit_plain_text(ctx, text, length);
    size_t from = 0;
    KeywordMatch match;
    // Matches never overlap: the search goes on behind each one, delimited or not.
    while (from < length) {
        ptrdiff_t at = keywords_search_from(ctx->keywords, text, length, from, &match);
        // An empty match would leave from where it is and the loop would not end.
        if (at < 0 || match.length == 0)
            break;
        size_t start = static_cast<size_t>(at);
        size_t end = start + match.length;
        from = end;
        // At either edge of the text the byte is taken as 0, so entry 0 of the delimiter tables
        // decides there. The unsigned cast keeps bytes from 0x80 up from becoming negative
        // indexes.
        unsigned char before = start > 0 ? static_cast<unsigned char>(text[start - 1]) : 0;
        unsigned char after = end < length ? static_cast<unsigned char>(text[end]) : 0;
        if (!ctx->delimiter_before[before] || !ctx->delimiter_after[after])
            continue;
        auto *symbol = static_cast<SymbolEntry *>(match.payload);
        if (!symbol)
            continue;
        bool external = symbol->type == SYM_EXTERN || symbol->type == SYM_IMPORTED;
        if (!external && symbol->node == current)
            continue;
        if (ctx->pass.number == 1) {
            symbol->used = 1;
            continue;
        }
        std::string matched(text + start, match.length);
        // In "see Main now" with a match on "Main", start is 4: "see " goes out here, the link
        // follows, written becomes 8, and " now" is left for the next match or the end.
        chars += emit_plain_text(ctx, text + written, start - written);
        // Taken after the gap and before the link, so that a failed link can be rolled back
        // without losing the gap.
        size_t mark = ctx->buffer.length;
        if (autoref_link(ctx, symbol, matched)) {
            chars += utf8_strlen(matched.c_str(), -1);
            symbol->used = 1;
            ++ctx->stats.autorefs;
        } else {
            ctx->buffer.length = mark;
            chars += emit_plain_text(ctx, matched.data(), matched.size());
        }
        written = end;
    }
    // Also covers a text without any accepted match: written is still 0 and the whole text goes
    // out here.
    if (ctx->pass.number == 2)
        chars += emit_plain_text(ctx, text + written, length - written);
    return chars;
}

// is_script must be the same in both passes for a given link, since the kind chosen here is
// checked against the entry of pass 1.
int inline_rexx(CompileVars *ctx, int argc, char **argv, int is_script)
{
    return static_cast<int>(inline_command_link(
        ctx, argc, argv, is_script ? QDX_ENTRY_REXX_SCRIPT : QDX_ENTRY_REXX_COMMAND));
}
