// The command table of the source language and the handlers of its header and node commands.
#include "compiler/commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/graphics.h"
#include "compiler/includes.h"
#include "compiler/picture_intake.h"
#include "compiler/links.h"
#include "compiler/node.h"
#include "compiler/reader.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "compiler/variables.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// ---- helpers -------------------------------------------------------------------------------

// At least one argument: true when the handler goes on.
bool some_arguments(CompileVars *ctx, int argc)
{
    // With INT_MAX as the upper bound no word is ever reported as extra.
    return comp_check_argument_count(ctx, argc, 1, INT_MAX);
}

// Exactly one argument: true when the handler goes on.
bool one_argument(CompileVars *ctx, int argc)
{
    return comp_check_argument_count(ctx, argc, 1, 1);
}

// The result can be dropped: with a least count of 0 it is true for every command line, and
// surplus words only bring the warning.
void no_arguments(CompileVars *ctx, int argc)
{
    comp_check_argument_count(ctx, argc, 0, 0);
}

// The field must be null or hold a malloc'd string, as the old value is freed here. value must not
// point into that old string, because it is copied only after the free.
void replace_string(char **field, const char *value)
{
    free(*field);
    *field = string_dup(value);
    if (!*field)
        comp_out_of_memory();
}

// A document string of the header: a second one replaces the first with "duplicate %s".
void store_header_string(CompileVars *ctx, char **field, const char *word, const char *value)
{
    if (*field)
        comp_report_duplicate(ctx, word);
    replace_string(field, value);
}

// The handler of a header command whose one argument is a text that must not be empty; what
// names it in the message (marked with N_).
int header_text(CompileVars *ctx, int argc, char **argv, char **field, const char *what)
{
    if (!one_argument(ctx, argc))
        return 0;
    // An empty text is only a warning and leaves an earlier value in place.
    if (!*argv[1])
        comp_report_empty(ctx, what, 0);
    else
        store_header_string(ctx, field, argv[0], argv[1]);
    return 0;
}

// Unlike an empty header text, an empty node name is an error. A name that is too long is reported
// and still stored.
int header_node_name(CompileVars *ctx, int argc, char **argv, char **field)
{
    if (one_argument(ctx, argc) && comp_check_name(ctx, N_("nodename"), argv[1], 1))
        store_header_string(ctx, field, argv[0], argv[1]);
    return 0;
}

// The number the one argument names through from_name; a name it does not know is an error
// with format (marked with N_, its %s the name).
bool named_value(CompileVars *ctx, int argc, char **argv, int (*from_name)(const char *),
                 int unknown, const char *format, int *value)
{
    if (!one_argument(ctx, argc))
        return false;
    *value = from_name(argv[1]);
    // *value is already overwritten with the unknown code at this point. Callers therefore pass a
    // local variable and copy it to the document only on true, which keeps the earlier setting
    // after a bad name.
    if (*value == unknown) {
        comp_error(ctx, msg_translate("lumora", format), argv[1]);
        return false;
    }
    return true;
}

// The one argument as a number within [low, high]; one outside is an error with message
// (marked with N_).
bool number_in_range(CompileVars *ctx, int argc, char **argv, unsigned long low,
                     unsigned long high, const char *message, unsigned long *value)
{
    if (!one_argument(ctx, argc) || !comp_parse_unsigned(ctx, argv[1], value))
        return false;
    // Both limits are allowed values. As in named_value, *value holds the refused number after a
    // false result and must not be used.
    if (*value < low || *value > high) {
        comp_error_p1(ctx, "%s", msg_translate("lumora", message));
        return false;
    }
    return true;
}

// Only warns; leaving out the new definition is up to the caller. The place in the message is that
// of the earlier definition, and any type other than alias and label is worded as a nodename.
void report_redefined(CompileVars *ctx, const SymbolEntry *existing)
{
    const char *format;
    if (existing->type == SYM_ALIAS)
        format = msg_translate("lumora", "redefined alias %s at %s:%lu (ignored)");
    else if (existing->type == SYM_LABEL)
        format = msg_translate("lumora", "redefined label %s at %s:%lu (ignored)");
    else
        format = msg_translate("lumora", "redefined nodename %s at %s:%lu (ignored)");
    comp_warn(ctx, format, existing->name.c_str(), comp_source_file_name(&ctx->tables, existing->pos.file),
              existing->pos.line);
}

// The node a node or alias name belongs to, reported as the node itself.
const SymbolEntry *node_clash(CompileVars *ctx, const char *name)
{
    const NodeEntry *node = comp_find_node_symbol(&ctx->tables, name);
    return node ? ctx->tables.symbols[node->symbol].get() : nullptr;
}

// A node, alias or label of that name (the node for nodes and aliases).
const SymbolEntry *any_clash(CompileVars *ctx, const char *name)
{
    // Nodes and aliases are asked first, so a name that is both a node and a label is reported as
    // the node.
    if (const SymbolEntry *node = node_clash(ctx, name))
        return node;
    return comp_find_symbol(&ctx->tables, name, SYM_LABEL);
}

// ---- the handlers that are not yet there ----------------------------------------------------

int cmd_nothing(CompileVars *, int, char **) { return 0; }

// ---- header values -------------------------------------------------------------------------

int cmd_database(CompileVars *ctx, int argc, char **argv)
{
    return header_text(ctx, argc, argv, &ctx->qdx->database, N_("database name"));
}

int cmd_author(CompileVars *ctx, int argc, char **argv)
{
    return header_text(ctx, argc, argv, &ctx->qdx->author, N_("author"));
}

int cmd_subject(CompileVars *ctx, int argc, char **argv)
{
    return header_text(ctx, argc, argv, &ctx->qdx->subject, N_("subject"));
}

int cmd_help(CompileVars *ctx, int argc, char **argv)
{
    return header_node_name(ctx, argc, argv, &ctx->qdx->help_name);
}

int cmd_default(CompileVars *ctx, int argc, char **argv)
{
    return header_node_name(ctx, argc, argv, &ctx->qdx->default_name);
}

int cmd_version(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    // An empty first word brings a warning but does not stop the handler, as the text is taken
    // from the line and not from argv.
    if (!*argv[1])
        comp_report_empty(ctx, N_("version string"), 0);
    // The whole line behind the '@' is the version text, not its words.
    const char *line = ctx->pass.current_line && ctx->pass.current_line[0] ? ctx->pass.current_line + 1 : "";
    // The command word stays part of the text: the source line "@$VER: Tool 1.2" gives "$VER: Tool
    // 1.2". Without a current line the text is empty.
    const size_t length = strlen(line);
    std::string text;
    size_t from = 0;
    // Invariant: text is line[0, from) with its variables inserted. An inserted value is never
    // looked at again, so a value that names its own variable cannot make this loop run for ever.
    for (;;) {
        const char *found = strchr(line + from, '@');
        size_t at = found ? static_cast<size_t>(found - line) : length;
        // When no '@' is left, at equals length, and an '@' as the last byte gives at + 1 ==
        // length. Both end the loop before the byte behind is looked at.
        if (at + 1 >= length || line[at + 1] != ':')
            break;
        // The byte before the reference as the text stands, an inserted value's last included.
        char before = at > from ? line[at - 1] : !text.empty() ? text.back() : '\0';
        // A '(' right before the reference makes ')' the end of the name, so "(@:date)" asks for
        // the variable date.
        char terminator = before == '(' ? ')' : '\0';
        std::string name;
        const char *end;
        if (!comp_read_word(ctx, line + at + 2, terminator, &name, &end))
            break;
        if (name.empty()) {
            comp_report_missing_argument(ctx);
            break;
        }
        const VariableEntry *variable = comp_find_variable(&ctx->tables, name.c_str());
        if (!variable) {
            comp_error(ctx, msg_translate("lumora", "undefined variable %s"), name.c_str());
            break;
        }
        // In "$VER: Tool @:v beta" with v set to 1.2, at is 11: "$VER: Tool " is appended, then
        // "1.2", and from moves on to where the name ended. The " beta" follows after the loop.
        text.append(line + from, at - from);
        text += variable->value;
        from = static_cast<size_t>(end - line);
    }
    // Every way out of the loop ends here, the errors included. The rest of the line is copied as
    // it stands, so a reference that could not be resolved remains in the stored version as source
    // text.
    text.append(line + from);
    store_header_string(ctx, &ctx->qdx->version, argv[0], text.c_str());
    return 0;
}

int cmd_lang(CompileVars *ctx, int argc, char **argv)
{
    if (!one_argument(ctx, argc))
        return 0;
    if (!*argv[1])
        comp_report_empty(ctx, N_("language name"), 0);
    QdxDocument *doc = ctx->qdx;
    // Naming the same language again is silent. The message needs the old name, so it must come
    // before replace_string frees it.
    if (doc->language && strcmp(doc->language, argv[1]) != 0)
        comp_warn_p1(ctx, msg_translate("lumora", "language changed from %s to %s"),
                     doc->language, argv[1]);
    replace_string(&doc->language, argv[1]);
    // An empty name is stored as well, and this flag tells it from a real one. A later @lang with
    // a name clears the flag again.
    doc->language_missing = *argv[1] == '\0';
    return 0;
}

// Sets the character set along with the system, so a @charset line works only behind @os; before
// it, its value is overwritten here. comp_check_name measures names in this character set, so the
// order also matters for the length warnings that follow.
int cmd_os(CompileVars *ctx, int argc, char **argv)
{
    int os;
    if (named_value(ctx, argc, argv, os_from_name, OS_UNKNOWN, N_("unrecognized os %s"), &os)) {
        ctx->qdx->os = os;
        ctx->qdx->charset = charset_for_os(os);
    }
    return 0;
}

// The character set of the document (@charset) or of the source (@inputenc).
int charset_command(CompileVars *ctx, int argc, char **argv, int *field)
{
    int charset;
    if (named_value(ctx, argc, argv, charset_from_name, CHARSET_UNKNOWN,
                    N_("unrecognized character set %s"), &charset))
        *field = charset;
    return 0;
}

int cmd_charset(CompileVars *ctx, int argc, char **argv)
{
    return charset_command(ctx, argc, argv, &ctx->qdx->charset);
}

// Assigns the counters instead of stepping them, so whatever @indexon, @indexoff and their autoref
// counterparts did before this place is lost. Both passes come through here, which keeps their
// switches equal from the same line on.
void apply_pass_switches(CompileVars *ctx, const PassSwitches &switches)
{
    ctx->switches.index_counter = switches.nodes_in_index;
    ctx->switches.autoref_counter = switches.autoref;
    ctx->switches.default_tab_size = switches.tab_width;
}

int cmd_options(CompileVars *ctx, int argc, char **argv)
{
    if (!one_argument(ctx, argc))
        return 0;
    if (!parse_option_string(ctx->opts, argv[1], OPTSRC_SOURCE)) {
        comp_error(ctx, "%s", msg_translate("lumora", "bad option"));
        return 0;
    }
    // Pass 2 reads this line again but must not parse it again (+z and @uses would count
    // twice): it applies what this line gave here, at the same place of the source.
    PassSwitches switches{ctx->opts->nodes_in_index, ctx->opts->autoref, ctx->opts->tab_width};
    // The position in this list is what ties a line to its second reading. With two @options
    // lines, pass 1 fills entries 0 and 1, and cmd_options_again takes 0 and then 1.
    ctx->switches.options_switches.push_back(switches);
    apply_pass_switches(ctx, switches);
    ctx->switches.make_index = ctx->opts->index;
    return 0;
}

// The index-page switch is left alone here: the end of pass 1 may have turned it off because
// the source has an Index page of its own.
int cmd_options_again(CompileVars *ctx, int argc, char **)
{
    // Pass 1 recorded nothing for a line without an argument, so none may be taken here; otherwise
    // each later line would get the switches of its neighbour.
    if (argc < 2)
        return 0;
    // The test guards the index below: running out of entries means that pass 2 met more @options
    // lines than pass 1 recorded.
    if (ctx->switches.options_switches_used >= ctx->switches.options_switches.size()) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    apply_pass_switches(ctx, ctx->switches.options_switches[ctx->switches.options_switches_used++]);
    return 0;
}

// Appends to the options and so may run only once for a line, which is why the table gives it
// cmd_nothing in pass 2. An empty word is an error for itself alone; the other files of the line
// are still taken.
int cmd_uses(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    SourcePos here = comp_current_pos(ctx);
    for (int i = 1; i < argc; ++i) {
        if (!*argv[i]) {
            comp_report_empty(ctx, N_("filename"), 1);
            continue;
        }
        UsesEntry *entry = options_append_uses(ctx->opts, argv[i]);
        if (!entry)
            comp_out_of_memory();
        // The place of the command, for the messages of the import.
        entry->word1 = static_cast<int>(here.file);
        // word2 is an int, so a line number beyond its range is held at the largest value instead
        // of turning negative.
        entry->word2 = here.line > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(here.line);
    }
    return 0;
}

// Both passes read the source text, so the table runs this command in each of them. @charset
// describes the document and is needed in pass 1 only.
int cmd_inputenc(CompileVars *ctx, int argc, char **argv)
{
    return charset_command(ctx, argc, argv, &ctx->pass.input_charset);
}

// ---- node properties -----------------------------------------------------------------------

int cmd_node_normal(CompileVars *ctx, int argc, char **argv) { return cmd_node(ctx, argc, argv, 0); }
int cmd_node_popup(CompileVars *ctx, int argc, char **argv) { return cmd_node(ctx, argc, argv, 1); }

int cmd_title(CompileVars *ctx, int argc, char **argv)
{
    if (!one_argument(ctx, argc))
        return 0;
    NodeEntry *node = comp_current_node(ctx);
    if (!node || !comp_check_name(ctx, N_("window title"), argv[1], 0))
        return 0;
    // comp_check_name lets an empty title through with a warning, so it is stopped here and an
    // earlier title stays.
    if (!*argv[1])
        return 0;
    if (!node->title.empty())
        comp_warn(ctx, msg_translate("lumora", "redefined %s"),
                  msg_translate("lumora", "window title"));
    node->title = argv[1];
    return 0;
}

// The counterpart of store_header_string for the std::string fields of a node: the last name given
// wins, and the one it replaces is reported as a duplicate. An empty name is an error and leaves
// the field alone.
void store_node_name(CompileVars *ctx, std::string *field, const char *word, const char *name)
{
    if (!comp_check_name(ctx, N_("nodename"), name, 1))
        return;
    if (!field->empty())
        comp_report_duplicate(ctx, word);
    *field = name;
}

// A link of the current node to another node, by the name of that node.
int node_link(CompileVars *ctx, int argc, char **argv, std::string NodeEntry::*field)
{
    if (!one_argument(ctx, argc))
        return 0;
    // The member pointer selects which link is set, so @next, @prev and @toc share this code.
    // Without a current node nothing is stored.
    if (NodeEntry *node = comp_current_node(ctx))
        store_node_name(ctx, &(node->*field), argv[0], argv[1]);
    return 0;
}

int cmd_next(CompileVars *ctx, int argc, char **argv)
{
    return node_link(ctx, argc, argv, &NodeEntry::next_name);
}

int cmd_prev(CompileVars *ctx, int argc, char **argv)
{
    return node_link(ctx, argc, argv, &NodeEntry::prev_name);
}

// Has two meanings by place: inside a node it sets the link of that node, outside it sets the
// default for the pass. A second default replaces the first without a duplicate warning.
int cmd_toc(CompileVars *ctx, int argc, char **argv)
{
    if (ctx->pass.in_node)
        return node_link(ctx, argc, argv, &NodeEntry::toc_name);
    if (one_argument(ctx, argc) && comp_check_name(ctx, N_("nodename"), argv[1], 1))
        ctx->pass.default_toc = argv[1];
    return 0;
}

int cmd_width(CompileVars *ctx, int argc, char **argv)
{
    unsigned long width;
    // The width is stored in 16 bits; a larger one would come back as another number.
    if (!number_in_range(ctx, argc, argv, 20, 0xFFFF, N_("bad width"), &width))
        return 0;
    // The warning does not refuse the width. 200 is reported when compatibility warnings are on
    // and still stored, while 19 and 70000 have already been turned away above.
    if (width > 126 && ctx->opts->compat_warnings)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "width may not be accepted by Brevand"));
    ctx->qdx->width = static_cast<uint16_t>(width);
    return 0;
}

// Inside a node the size holds for that node, outside it becomes the default, the same field that
// @options sets. The table runs it in both passes, because the size is running state that pass 2
// has to build up again.
int cmd_tabsize(CompileVars *ctx, int argc, char **argv)
{
    unsigned long size;
    if (!number_in_range(ctx, argc, argv, 1, 9, N_("illegal tabsize"), &size))
        return 0;
    if (ctx->pass.in_node) {
        // The size is kept twice: in the buffer, which handles the text now being read, and in the
        // node entry, which outlasts it.
        ctx->buffer.tab_size = static_cast<int>(size);
        if (NodeEntry *node = comp_current_node(ctx))
            node->tab_size = static_cast<int>(size);
        if (ctx->opts->compat_warnings)
            comp_warn_p1(ctx, "%s", msg_translate("lumora", "@tabsize will only affect this node"));
    } else {
        ctx->switches.default_tab_size = static_cast<int>(size);
    }
    return 0;
}

// Clears on the node's own symbol the flag that the letter a of @symbol sets on others. It needs
// pass 1 only, since the symbol table keeps the result.
int cmd_noref(CompileVars *ctx, int argc, char **)
{
    no_arguments(ctx, argc);
    if (NodeEntry *node = comp_current_node(ctx))
        ctx->tables.symbols[node->symbol]->flag_a = 0;
    return 0;
}

int cmd_endnode(CompileVars *ctx, int argc, char **)
{
    no_arguments(ctx, argc);
    if (!ctx->pass.in_node)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "superfluous @endnode"));
    comp_end_node(ctx, 1);
    return 0;
}

// ---- counters ------------------------------------------------------------------------------

// The on and off commands nest: each moves its counter by one.
int step_counter(CompileVars *ctx, int argc, int *counter, int step)
{
    no_arguments(ctx, argc);
    *counter += step;
    return 0;
}

// Stepping makes pairs nest: after two @indexoff, one @indexon still leaves the counter one below
// its start. It runs in both passes, so that the counter has the same value at the same line in
// each.
int cmd_indexon(CompileVars *ctx, int argc, char **)
{
    return step_counter(ctx, argc, &ctx->switches.index_counter, 1);
}

int cmd_indexoff(CompileVars *ctx, int argc, char **)
{
    return step_counter(ctx, argc, &ctx->switches.index_counter, -1);
}

int cmd_autorefon(CompileVars *ctx, int argc, char **)
{
    return step_counter(ctx, argc, &ctx->switches.autoref_counter, 1);
}

int cmd_autorefoff(CompileVars *ctx, int argc, char **)
{
    return step_counter(ctx, argc, &ctx->switches.autoref_counter, -1);
}

// ---- symbols -------------------------------------------------------------------------------

int cmd_alias(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    for (int i = 1; i < argc; ++i) {
        // Only nodes and aliases count as a clash here; a label of the same name does not stop the
        // alias. One refused name does not end the loop.
        if (const SymbolEntry *existing = node_clash(ctx, argv[i]))
            report_redefined(ctx, existing);
        else
            comp_alias_new(ctx, argv[i]);
    }
    return 0;
}

// A label has to be unique only within its node, so two nodes may each have a label "top". The
// counter of pass 1 serves as the number of the current node, and the handler therefore has no
// part in pass 2.
int cmd_label(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    unsigned long number;
    for (int i = 1; i < argc; ++i) {
        // The silent test is used because here a number is the error, not the lack of one. The
        // remaining names of the line are still created.
        if (comp_is_unsigned_number(argv[i], &number)) {
            comp_error(ctx, "%s", msg_translate("lumora", "label names must not be numbers"));
            continue;
        }
        auto node = static_cast<uint16_t>(ctx->pass.p1_node_counter);
        if (const SymbolEntry *existing = comp_find_label_in_node(&ctx->tables, argv[i], node))
            report_redefined(ctx, existing);
        else
            comp_symbol_new(ctx, argv[i], SYM_LABEL);
    }
    return 0;
}

// Stricter than @label: the name is looked up without a node, among labels and then among aliases,
// so one used in another node is refused too.
int cmd_alabel(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    for (int i = 1; i < argc; ++i) {
        const SymbolEntry *existing = comp_find_symbol(&ctx->tables, argv[i], SYM_LABEL);
        if (!existing)
            existing = comp_find_symbol(&ctx->tables, argv[i], SYM_ALIAS);
        if (existing) {
            report_redefined(ctx, existing);
            continue;
        }
        // On the first line of a node the name becomes an alias, further down a label. The same
        // rule holds in cmd_symbol.
        SymbolEntry *symbol =
            comp_symbol_new(ctx, argv[i], ctx->pass.line_in_node == 1 ? SYM_ALIAS : SYM_LABEL);
        symbol->flag_a = 1;
        symbol->flag_r = 1;
        symbol->flag_i = ctx->opts->alabel_in_index;
    }
    return 0;
}

int cmd_symbol(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    // A single word is a name with all three flags. With more words the first is the flag set:
    // "@symbol ir Foo Bar" gives the names Foo and Bar the flags i and r.
    const char *flags = argc == 2 ? "air" : argv[1];
    int first_name = argc == 2 ? 1 : 2;
    if (!*flags) {
        comp_report_empty(ctx, N_("symbol flags"), 1);
        return 0;
    }
    int a = 0, i = 0, r = 0;
    // The whole flag word is read before any symbol is made, so one wrong letter drops the line
    // without leaving half of its names behind. Case and repeated letters make no difference.
    for (const char *f = flags; *f; ++f) {
        switch (*f) {
        case 'a': case 'A': a = 1; break;
        case 'i': case 'I': i = 1; break;
        case 'r': case 'R': r = 1; break;
        default:
            comp_error(ctx, msg_translate("lumora", "illegal flag '%c' for symbol"), *f);
            return 0;
        }
    }
    if (ctx->pass.in_node == 2 && (a || i || r)) {
        comp_warn(ctx, msg_translate("lumora", "%s not allowed in @pnode"), argv[0]);
        return 0;
    }
    auto node = static_cast<uint16_t>(ctx->pass.p1_node_counter);
    for (int n = first_name; n < argc; ++n) {
        // Flag r widens the search to nodes, aliases and labels without regard to the node.
        // Without it only a label in the same node clashes, so "@symbol a Foo" may be used once in
        // each of several nodes.
        const SymbolEntry *existing = r ? any_clash(ctx, argv[n]) : nullptr;
        if (!existing)
            existing = comp_find_label_in_node(&ctx->tables, argv[n], node);
        if (existing) {
            report_redefined(ctx, existing);
            continue;
        }
        // Flag i alone gives an entry for the index and nothing else. With a or r the name is a
        // place in the text: an alias on the node's first line, otherwise a label.
        int type = !r && !a ? SYM_INDEX_ONLY : ctx->pass.line_in_node == 1 ? SYM_ALIAS : SYM_LABEL;
        SymbolEntry *symbol = comp_symbol_new(ctx, argv[n], type);
        symbol->flag_a = a;
        symbol->flag_i = i;
        symbol->flag_r = r;
    }
    return 0;
}

// Makes labels with flag_r set. As with flag r in cmd_symbol, a node, alias or label of that name
// refuses the word.
int cmd_keywords(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    for (int i = 1; i < argc; ++i) {
        if (const SymbolEntry *existing = any_clash(ctx, argv[i])) {
            report_redefined(ctx, existing);
            continue;
        }
        comp_symbol_new(ctx, argv[i], SYM_LABEL)->flag_r = 1;
    }
    return 0;
}

int cmd_index(CompileVars *ctx, int argc, char **argv)
{
    // Comes before all other checks, so in AmigaGuide mode the command is passed over without any
    // message, even outside a node or without arguments.
    if (ctx->pass.amigaguide)
        return 0;
    if (!some_arguments(ctx, argc))
        return 0;
    if (!ctx->pass.in_node) {
        comp_error(ctx, msg_translate("lumora", "%s ignored outside @node"), argv[0]);
        return 0;
    }
    if (ctx->pass.in_node == 2) {
        comp_warn(ctx, msg_translate("lumora", "%s not allowed in @pnode"), argv[0]);
        return 0;
    }
    // There is no search for an existing name: the same word may be entered from many nodes, and
    // each use makes a symbol of its own.
    for (int i = 1; i < argc; ++i)
        comp_symbol_new(ctx, argv[i], SYM_INDEX_ONLY)->flag_i = 1;
    return 0;
}

// Ties a name to a node of another document. Pass 1 creates or reuses the symbol and makes a
// pending entry; pass 2 only moves on to that entry. The symbol and the entry point to each other,
// so a change to one side must keep the other in step.
int cmd_extern(CompileVars *ctx, int argc, char **argv)
{
    if (!comp_check_argument_count(ctx, argc, 2, 3))
        return 0;
    if (!*argv[1]) {
        comp_report_empty(ctx, N_("label"), 1);
        return 0;
    }
    if (!*argv[2]) {
        comp_report_empty(ctx, N_("nodename"), 1);
        return 0;
    }
    // The tests for missing and empty words stand above this point so that both passes drop the
    // same lines. Otherwise pass 2 would step to an entry that belongs to another line.
    if (ctx->pass.number == 2) {
        comp_next_pending(ctx, QDX_ENTRY_EXTERNAL);
        return 0;
    }
    // COMP_NONE stands for a line number that was not given.
    unsigned long line = COMP_NONE;
    if (argc > 3) {
        if (!comp_parse_unsigned(ctx, argv[3], &line))
            return 0;
        if (line > COMP_MAX_LINE) {
            comp_error(ctx, "%s", msg_translate("lumora", "bad line number"));
            return 0;
        }
    }
    // An earlier @extern of that name is replaced with a warning. A name that was merely imported
    // is taken over silently, and only when neither exists is a new symbol made.
    SymbolEntry *symbol = comp_find_symbol(&ctx->tables, argv[1], SYM_EXTERN);
    if (symbol) {
        comp_warn(ctx, msg_translate("lumora", "redefined extern name %s at %s:%lu"),
                  symbol->name.c_str(), comp_source_file_name(&ctx->tables, symbol->pos.file),
                  symbol->pos.line);
    } else {
        symbol = comp_find_symbol(&ctx->tables, argv[1], SYM_IMPORTED);
    }
    if (symbol) {
        // The reused name leaves its earlier entry, which is then dropped at the end of pass 1.
        if (symbol->external < ctx->tables.externals.size())
            ctx->tables.externals[symbol->external]->symbol = COMP_NO_ITEM;
        comp_symbol_set_type(ctx, symbol, SYM_EXTERN);
        symbol->pos = comp_current_pos(ctx);
    } else {
        symbol = comp_symbol_new(ctx, argv[1], SYM_EXTERN);
    }
    // The number can be tested only once the symbol exists, whether found or new. It is checked
    // before the pending entry is made, so a refused name gets none.
    if (symbol->number >= COMP_MAX_LABELS) {
        comp_error(ctx, msg_translate("lumora", "too many labels (max. %lu)"),
                   static_cast<unsigned long>(COMP_MAX_LABELS));
        return 0;
    }
    PendingEntry *entry = comp_index_entry_new(ctx, QDX_ENTRY_EXTERNAL, argv[2]);
    if (!entry)
        return 0;
    entry->symbol = symbol->number;
    // comp_index_entry_new has to run first: the counter less one is then the index of the new
    // entry in externals, the index by which a later redefinition finds it.
    symbol->external = ctx->pass.p1_external_node_counter - 1;
    symbol->flag_a = 1;
    symbol->used = 1;
    symbol->line = static_cast<uint16_t>(line);
    return 0;
}

// Pass 1 adds the item to the node and makes a pending entry for its target; pass 2 only steps to
// that entry. The checks above the pass test are the same in both, which keeps the two in step.
int cmd_xref(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    if (argc > 3)
        comp_report_extra_arguments(ctx);
    if (!comp_check_name(ctx, N_("nodename"), argv[1], 1))
        return 0;
    if (ctx->pass.number == 2) {
        comp_next_pending(ctx, PENDING_XREF);
        return 0;
    }
    NodeEntry *node = comp_current_node(ctx);
    if (!node)
        return 0;
    std::string text;
    if (argc > 2) {
        // string_trim changes the string in place, so it works on a copy that is freed again
        // below.
        char *trimmed = string_dup(argv[2]);
        if (!trimmed)
            comp_out_of_memory();
        string_trim(trimmed);
        comp_check_name(ctx, N_("window title"), trimmed, 0);
        // A title equal to the node name is dropped. An empty text in the item means that there is
        // no title of its own, and the node name is counted in its place.
        if (*trimmed && strcmp(trimmed, argv[1]) != 0)
            text = trimmed;
        free(trimmed);
    }
    // The size is taken before the new item is added: with 12 items present this is the 13th, the
    // first to bring the warning. The item is added all the same.
    if (node->xrefs.size() > 11 && ctx->opts->compat_warnings)
        comp_warn(ctx, "%s",
                  msg_translate("lumora", "Brevand may not be able to display more than 12 @xref items"));
    PendingEntry *entry = comp_index_entry_new(ctx, PENDING_XREF, argv[1]);
    if (!entry)
        return 0;
    entry->xref_node = node->number;
    // The index of the item that is pushed next, so this line must stay above the push_back: the
    // third @xref of a node gets 2.
    entry->xref_item = static_cast<uint16_t>(node->xrefs.size());
    node->xrefs.push_back(XrefItem{argv[1], text, COMP_NONE});
    // Adds the item to the size of the node's text. Without a title, "Intro" counts 5 + 6 = 11;
    // with the title "First steps" it is 11 + 6 = 17.
    node_buffer_count(&ctx->buffer, (text.empty() ? strlen(argv[1]) : text.size()) + 6);
    ctx->pass.xref_used = 1;
    return 0;
}

int cmd_hostname(CompileVars *ctx, int argc, char **argv)
{
    if (!some_arguments(ctx, argc))
        return 0;
    for (int i = 1; i < argc; ++i) {
        if (!*argv[i]) {
            comp_report_empty(ctx, N_("application name"), 0);
            continue;
        }
        // The list keeps this copy, so it is not freed here. The tail kept in hostnames_last lets
        // names from several @hostname lines follow each other in source order.
        char *copy = string_dup(argv[i]);
        if (!copy)
            comp_out_of_memory();
        list_append_tail(&ctx->qdx->hostnames, &ctx->pass.hostnames_last, copy);
    }
    return 0;
}

// ---- trees ---------------------------------------------------------------------------------

int cmd_tree(CompileVars *ctx, int argc, char **argv)
{
    if (!one_argument(ctx, argc))
        return 0;
    if (ctx->pass.in_tree)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "missing @endtree"));
    // Set before the define is looked up, so the @endtree of a tree with an unknown define is not
    // called superfluous.
    ctx->pass.in_tree = 1;
    const DefineEntry *define = comp_find_header_define(&ctx->tables, argv[1]);
    // A value the file's 16-bit words cannot hold names no tree either.
    if (define && define->value <= QDX_WORD_MAX)
        ctx->pass.tree_value = define->value;
    else
        comp_warn_p1(ctx, msg_translate("lumora", "Define %s not found. Skipping whole tree."),
                     argv[1]);
    return 0;
}

int cmd_endtree(CompileVars *ctx, int argc, char **)
{
    no_arguments(ctx, argc);
    if (!ctx->pass.in_tree)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "superfluous @endtree"));
    // Both fields are reset even after a superfluous @endtree, so the following lines start with
    // no tree open.
    ctx->pass.in_tree = 0;
    ctx->pass.tree_value = -1;
    return 0;
}

// ---- AmigaGuide compatibility ---------------------------------------------------------------

int cmd_ignored_compat(CompileVars *ctx, int, char **argv)
{
    // The two texts tell the author of the source apart: in AmigaGuide mode the command is one
    // that is not supported, otherwise one that is merely tolerated.
    if (ctx->pass.amigaguide)
        comp_warn_p1(ctx, msg_translate("lumora", "%s not implemented"), argv[0]);
    else
        comp_warn_p1(ctx, msg_translate("lumora", "%s ignored for AmigaGuide compatibility"),
                     argv[0]);
    return 0;
}

// Silent in AmigaGuide mode, unlike cmd_ignored_compat, which warns in both modes.
int cmd_c_mark(CompileVars *ctx, int, char **argv)
{
    if (!ctx->pass.amigaguide)
        comp_warn_p1(ctx, msg_translate("lumora", "%s ignored for AmigaGuide compatibility"),
                     argv[0]);
    return 0;
}

// Each row holds the word behind the '@', the rules on where it may stand, and the handlers for
// pass 1 and pass 2. A command whose result is kept in the tables or the document has cmd_nothing
// in pass 2; @uses would otherwise append its files twice. One that steers the reading, such as
// @if, @node, @include or @tabsize, must run in both. cmd_extern and cmd_xref also run twice and
// tell the passes apart themselves.
const CommandSpec COMMANDS[] = {
    {"if", CMD_CONDITIONAL, cmd_if, cmd_if},
    {"else", CMD_CONDITIONAL, cmd_else, cmd_else},
    {"endif", CMD_CONDITIONAL, cmd_endif, cmd_endif},
    {"default", CMD_HEADER_ONLY, cmd_default, cmd_nothing},
    {"help", CMD_HEADER_ONLY, cmd_help, cmd_nothing},
    {"uses", CMD_HEADER_ONLY, cmd_uses, cmd_nothing},
    {"subject", CMD_HEADER_ONLY, cmd_subject, cmd_nothing},
    {"author", CMD_HEADER_ONLY, cmd_author, cmd_nothing},
    {"database", CMD_HEADER_ONLY, cmd_database, cmd_nothing},
    {"$VER:", CMD_HEADER_ONLY, cmd_version, cmd_nothing},
    {"options", CMD_HEADER_ONLY, cmd_options, cmd_options_again},
    {"os", CMD_HEADER_ONLY, cmd_os, cmd_nothing},
    {"charset", CMD_HEADER_ONLY, cmd_charset, cmd_nothing},
    {"lang", CMD_HEADER_ONLY, cmd_lang, cmd_nothing},
    {"inputenc", 0, cmd_inputenc, cmd_inputenc},
    {"node", 0, cmd_node_normal, cmd_node_normal},
    {"pnode", 0, cmd_node_popup, cmd_node_popup},
    {"endnode", 0, cmd_endnode, cmd_endnode},
    {"label", CMD_NODE_ONLY | CMD_NOT_IN_PNODE, cmd_label, cmd_nothing},
    {"next", CMD_NODE_ONLY, cmd_next, cmd_nothing},
    {"prev", CMD_NODE_ONLY, cmd_prev, cmd_nothing},
    {"toc", 0, cmd_toc, cmd_nothing},
    {"width", 0, cmd_width, cmd_width},
    {"xref", CMD_NODE_ONLY | CMD_NOT_IN_PNODE, cmd_xref, cmd_xref},
    {"alabel", CMD_NODE_ONLY | CMD_NOT_IN_PNODE, cmd_alabel, cmd_nothing},
    {"alias", CMD_NODE_ONLY, cmd_alias, cmd_nothing},
    {"autorefoff", 0, cmd_autorefoff, cmd_autorefoff},
    {"autorefon", 0, cmd_autorefon, cmd_autorefon},
    {"extern", 0, cmd_extern, cmd_extern},
    {"noref", CMD_NODE_ONLY, cmd_noref, cmd_nothing},
    {"symbol", CMD_NODE_ONLY, cmd_symbol, cmd_nothing},
    {"indexoff", 0, cmd_indexoff, cmd_indexoff},
    {"indexon", 0, cmd_indexon, cmd_indexon},
    {"box", CMD_NODE_ONLY, cmd_box, cmd_nothing},
    {"rbox", CMD_NODE_ONLY, cmd_rbox, cmd_nothing},
    {"image", CMD_NODE_ONLY, cmd_image, cmd_image},
    {"limage", CMD_NODE_ONLY, cmd_limage, cmd_limage},
    {"line", CMD_NODE_ONLY, cmd_line, cmd_nothing},
    {"remark", 0, cmd_nothing, cmd_nothing},
    {"rem", 0, cmd_nothing, cmd_nothing},
    {"include", 0, cmd_include, cmd_include},
    {"index", 0, cmd_index, cmd_nothing},
    {"title", CMD_NODE_ONLY, cmd_title, cmd_nothing},
    {"hostname", 0, cmd_hostname, cmd_nothing},
    {"tabsize", 0, cmd_tabsize, cmd_tabsize},
    {"tab", 0, cmd_tabsize, cmd_tabsize},
    {"tree", CMD_NODE_ONLY, cmd_tree, cmd_tree},
    {"endtree", CMD_NODE_ONLY, cmd_endtree, cmd_endtree},
    {"define", 0, cmd_define, cmd_nothing},
    {"(c)", CMD_HEADER_ONLY, cmd_c_mark, cmd_nothing},
    {"master", CMD_HEADER_ONLY, cmd_ignored_compat, cmd_nothing},
    {"dnode", 0, cmd_ignored_compat, cmd_nothing},
    {"font", 0, cmd_ignored_compat, cmd_nothing},
    {"height", 0, cmd_ignored_compat, cmd_nothing},
    {"keywords", 0, cmd_keywords, cmd_nothing},
    {"wordwrap", 0, cmd_ignored_compat, cmd_nothing},
    {"macro", 0, cmd_ignored_compat, cmd_nothing},
    {"onclose", 0, cmd_ignored_compat, cmd_nothing},
    {"onopen", 0, cmd_ignored_compat, cmd_nothing},
    {"smartwrap", 0, cmd_ignored_compat, cmd_nothing},
    {"embed", CMD_NODE_ONLY, cmd_ignored_compat, cmd_nothing},
    {"proportional", CMD_NODE_ONLY, cmd_ignored_compat, cmd_nothing},
};

}  // namespace


const CommandTable *comp_command_table(void)
{
    // The count comes from the array, so a new row needs no change here. The table is static, and
    // the returned pointer stays valid for the whole run.
    static const CommandTable table = {COMMANDS, sizeof COMMANDS / sizeof COMMANDS[0]};
    return &table;
}
