// The source reader: lines of a source file in the current pass, word splitting, inline markup.
#include "compiler/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/output.h"
#include "compiler/index_page.h"
#include "compiler/links.h"
#include "compiler/node.h"
#include "compiler/resolve.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "compiler/variables.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

// Compares against fixed bytes, so the result depends on no locale. A byte of a multi-byte UTF-8
// character, negative where char is signed, can be passed as it is and is never a space.
bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}



// Tells node_text_line where a run of plain text must stop. A byte that can begin markup has to be
// listed here, or the scan runs past it and it comes out as text. The backslash sorts above '@',
// so the quick test names it separately, and it counts as markup only in AmigaGuide mode.
bool starts_markup(const CompileVars *ctx, char c)
{
    // Most text holds none of these bytes: one test rules them all out.
    if (static_cast<unsigned char>(c) > '@' && c != '\\')
        return false;
    return c == '\t' || c == QDX_ESC || c == '@' || (c == '\\' && ctx->pass.amigaguide);
}

// Reads one word at p by the quoting rules; p ends behind it.
std::string read_one_word(CompileVars *ctx, const char **position, char terminator)
{
    const char *p = *position;
    std::string word;
    // Only a quote at the very start of a word opens a quoted word; later in an unquoted word it
    // is an ordinary character. Inside quotes, spaces and the terminator are text too, so a quoted
    // '}' does not end an inline command.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (p[0] == '\\' && (p[1] == '"' || p[1] == '\\')) {
                word.push_back(p[1]);
                p += 2;
            } else {
                word.push_back(*p++);
            }
        }
        if (*p == '"')
            ++p;
        else
            comp_error(ctx, msg_translate("lumora", "missing terminating '%c'"), '"');
    } else {
        // Stops in front of the space or terminator without consuming it, because the callers test
        // *p afterwards to learn what ended the word.
        while (*p && !is_space(*p) && *p != terminator)
            word.push_back(*p++);
    }
    *position = p;
    return word;
}

// Builds a NULL-terminated argument array that points into the strings of words. The array is
// valid only while words lives and none of its strings is changed or moved, so callers keep both
// in the same scope.
std::vector<char *> argv_of(std::vector<std::string> &words)
{
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Switches the text attributes to the set given.
void put_attributes(CompileVars *ctx, int attributes)
{
    // The byte written carries the complete new set, not the difference. The remembered set must
    // change together with the output, since later switches are worked out from it.
    ctx->pass.attributes = attributes;
    node_put_byte(&ctx->buffer, QDX_ESC);
    node_put_byte(&ctx->buffer, static_cast<unsigned char>(QDX_ESC_TEXTATTR + attributes));
}

// Handles a word of attribute letters: a capital switches on, a small letter switches off, and '0'
// clears. All changes are collected in now and written as one escape at the end, or not at all
// when the set is unchanged.
void attribute_letters(CompileVars *ctx, const std::string &letters)
{
    const int before = ctx->pass.attributes;
    int now = before;
    for (char letter : letters) {
        // strchr also finds the closing NUL of its string, so a NUL letter is kept away from it;
        // otherwise it would count as a letter one place past the last.
        const char *upper = letter ? strchr(COMP_ATTRIBUTE_LETTERS, letter) : nullptr;
        const char *lower = letter ? strchr("bgiuos", letter) : nullptr;
        if (upper) {
            int bit = 1 << (upper - COMP_ATTRIBUTE_LETTERS);
            if (before & bit)
                comp_warn_p1(ctx, msg_translate("lumora", "already active: %c"), letter);
            now |= bit;
        } else if (lower) {
            // The position in this string gives the bit, so its order has to match
            // COMP_ATTRIBUTE_LETTERS. For example 'i' is at position 2 and clears bit 1 << 2 = 4.
            int position = static_cast<int>(lower - "bgiuos");
            int bit = 1 << position;
            if (!(before & bit))
                comp_warn_p1(ctx, msg_translate("lumora", "not active: %c"),
                             COMP_ATTRIBUTE_LETTERS[position]);
            now &= ~bit;
        } else if (letter == '0') {
            if (before == 0)
                comp_warn_p1(ctx, msg_translate("lumora", "not active: %c"), '0');
            // Clears only what was active before the word, so capitals in the same word survive.
            // With before = 4 and a capital for bit 1, now is 5 and '0' leaves 5 & ~4 = 1.
            now &= ~before;
        } else {
            comp_warn_p1(ctx, msg_translate("lumora", "illegal textattribute %c"), letter);
        }
    }
    if (now != before)
        put_attributes(ctx, now);
}

// Handles a one-word command in AmigaGuide mode. Here the case of the letters does not matter: a
// leading 'u' switches off, as "b" and "ub" show, while "u" and "uu" do the same for underlining.
void amigaguide_attribute(CompileVars *ctx, const std::string &word)
{
    static const struct {
        const char *word;
        int bit;
        char letter;
        int on;
    } words[] = {
        {"b", QDX_ATTR_BOLD, 'B', 1},        {"ub", QDX_ATTR_BOLD, 'B', 0},
        {"i", QDX_ATTR_ITALIC, 'I', 1},      {"ui", QDX_ATTR_ITALIC, 'I', 0},
        {"u", QDX_ATTR_UNDERLINED, 'U', 1},  {"uu", QDX_ATTR_UNDERLINED, 'U', 0},
    };
    for (const auto &row : words) {
        if (ascii_strcasecmp(word.c_str(), row.word) == 0) {
            comp_set_attribute(ctx, row.bit, row.letter, row.on);
            return;
        }
    }
    // A word that belongs to AmigaGuide but has no effect here gives a warning; an unknown word is
    // an error.
    if (comp_is_amigaguide_word(word.c_str()))
        comp_warn_p1(ctx, msg_translate("lumora", "@{%s} not implemented"), word.c_str());
    else
        comp_error(ctx, msg_translate("lumora", "unknown command '%s'"), word.c_str());
}

// One "@{...}" command whose words are split; the width it shows.
size_t inline_command(CompileVars *ctx, std::vector<std::string> &words)
{
    // A single word is an attribute switch and takes no room in the line. With more words, the
    // first is the text to show and the second names the kind of command. The caller must pass at
    // least one word, as words[1] is read once the size is known not to be 1.
    if (words.size() == 1) {
        if (ctx->pass.amigaguide)
            amigaguide_attribute(ctx, words[0]);
        else
            attribute_letters(ctx, words[0]);
        return 0;
    }
    std::vector<char *> argv = argv_of(words);
    int argc = static_cast<int>(words.size());
    const char *kind = words[1].c_str();
    if (ascii_strcasecmp(kind, "link") == 0)
        return inline_link(ctx, argc, argv.data(), 0);
    if (ascii_strcasecmp(kind, "alink") == 0)
        return inline_link(ctx, argc, argv.data(), 1);
    if (ascii_strcasecmp(kind, "system") == 0)
        return inline_command_link(ctx, argc, argv.data(), QDX_ENTRY_SYSTEM);
    if (ascii_strcasecmp(kind, "rx") == 0)
        return static_cast<size_t>(inline_rexx(ctx, argc, argv.data(), 0));
    if (ascii_strcasecmp(kind, "rxs") == 0)
        return static_cast<size_t>(inline_rexx(ctx, argc, argv.data(), 1));
    if (ascii_strcasecmp(kind, "quit") == 0)
        return inline_command_link(ctx, argc, argv.data(), QDX_ENTRY_QUIT);
    if (ascii_strcasecmp(kind, "close") == 0)
        return inline_command_link(ctx, argc, argv.data(), QDX_ENTRY_CLOSE);
    if (ascii_strcasecmp(kind, "ignore") == 0) {
        if (argc > 2)
            comp_report_extra_arguments(ctx);
        // Shows the label as ordinary text without making a link. Its width is returned like that
        // of a link, so that later tabs in the line still reach the right column.
        return emit_plain_text(ctx, words[0].data(), words[0].size());
    }
    // Tested after the kinds above, so a label that happens to be an AmigaGuide word still works
    // in a link. Only a command such as @{fg text}, whose second word is no known kind, ends up
    // here.
    if (ctx->pass.amigaguide && comp_is_amigaguide_word(words[0].c_str())) {
        comp_warn_p1(ctx, msg_translate("lumora", "@{%s} not implemented"), words[0].c_str());
        return 0;
    }
    comp_error(ctx, msg_translate("lumora", "unknown command '%s'"), kind);
    return 0;
}

// Reads one line inside a tree as "object target [line or label]" and attaches it to the current
// node. The object is the name of a header define or a plain number.
void tree_line(CompileVars *ctx, const char *text)
{
    // The references are stored in the tables during pass 1, so reading the lines again in pass 2
    // would add each of them twice.
    if (ctx->pass.number != 1 || ctx->pass.tree_value < 0)
        return;
    std::vector<std::string> words;
    const char *end;
    int count = comp_split_words(ctx, text, '\0', &words, &end);
    if (count < 2) {
        comp_report_missing_argument(ctx);
        return;
    }
    if (count > 3)
        comp_report_extra_arguments(ctx);
    unsigned long object = 0;
    const DefineEntry *define = comp_find_header_define(&ctx->tables, words[0].c_str());
    // The object number is stored in 16 bits, so values above QDX_WORD_MAX are turned down before
    // the casts below could cut them. A define that is too large falls through to the number test
    // and normally ends in the warning.
    if (define && define->value <= QDX_WORD_MAX) {
        object = define->value;
    } else if (!comp_is_unsigned_number(words[0].c_str(), &object) || object > QDX_WORD_MAX) {
        comp_warn(ctx, msg_translate("lumora", "Define %s not found (object ignored)"),
                  words[0].c_str());
        return;
    }
    TreeObjectRef ref{};
    ref.tree = static_cast<uint16_t>(ctx->pass.tree_value);
    ref.object = static_cast<uint16_t>(object);
    // Node and label start out as "none" and line as 0 from the initializer. A third word sets
    // either line or label, never both.
    ref.node = COMP_NONE;
    ref.label = COMP_NO_ITEM;
    ref.pos = comp_current_pos(ctx);
    ref.target = words[1];
    if (count >= 3) {
        unsigned long line = 0;
        if (comp_is_unsigned_number(words[2].c_str(), &line)) {
            if (line < 1 || line > COMP_MAX_LINE) {
                comp_warn(ctx, "%s", msg_translate("lumora", "bad line number"));
                line = 0;
            }
            ref.line = static_cast<uint16_t>(line);
        } else {
            // Anything that is not a number is taken as a label name. Only the number of its
            // symbol is kept in the reference.
            SymbolEntry *label =
                comp_symbol_new_at(ctx, words[2].c_str(), SYM_LABEL, COMP_NONE, COMP_NONE);
            ref.label = label->number;
        }
    }
    if (ctx->pass.p1_node_counter < ctx->tables.nodes.size())
        ctx->tables.nodes[ctx->pass.p1_node_counter]->trees.push_back(ref);
}

// The node text of one line: markup, tabs, inline commands; ends the line in the node data.
// line[length] is its NUL. The line is never changed: what "@@", a variable or an AmigaGuide
// backslash leaves goes into a buffer with the plain text before it, so each byte is looked at
// once however many of them a line holds.
void node_text_line(CompileVars *ctx, const char *line, size_t length)
{
    // Counts the columns shown, not bytes: each emitter returns the width it produced, and the tab
    // stops are worked out from the sum.
    size_t column = 0;
    // Invariant: rewritten + line[segment, i) is plain text not yet emitted; markup before i
    // is done.
    std::string rewritten;
    size_t segment = 0;
    size_t i = 0;
    auto emit_pending = [&] {
        // With nothing rewritten, the text goes out straight from the line without a copy.
        // Otherwise the untouched tail is first joined to the buffer, so that text on both sides
        // of an "@@" or a variable reaches emit_autoref_text in one piece.
        if (!rewritten.empty()) {
            rewritten.append(line + segment, i - segment);
            column += emit_autoref_text(ctx, rewritten.data(), rewritten.size());
            rewritten.clear();
        } else if (i > segment) {
            column += emit_autoref_text(ctx, line + segment, i - segment);
        }
        segment = i;
    };
    // Replaces line[i, end) by the bytes given in the plain text; scanning goes on at end.
    auto rewrite = [&](size_t end, const char *bytes, size_t count) {
        rewritten.append(line + segment, i - segment);
        rewritten.append(bytes, count);
        segment = i = end;
    };
    while (i < length) {
        char c = line[i];
        // At the last character this reads the closing NUL, which matches no markup, so a single
        // '@' at the end of a line is plain text.
        char next = line[i + 1];
        if (c == '\t') {
            emit_pending();
            size_t tab = ctx->buffer.tab_size > 0 ? static_cast<size_t>(ctx->buffer.tab_size) : 1;
            // A tab gives at least one space, even at a tab stop. With tab 8, column 3 gets 5
            // spaces and column 8 gets 8. A tab size of zero or less counts as 1, which also keeps
            // the modulo valid.
            do {
                node_put_byte(&ctx->buffer, ' ');
                ++column;
            } while (column % tab != 0);
            segment = ++i;
        } else if (c == QDX_ESC) {
            // QDX_ESC introduces a control sequence in the node data, so one that occurs in the
            // text is doubled to stand for itself. It counts as one column.
            emit_pending();
            node_put_byte(&ctx->buffer, QDX_ESC);
            node_put_byte(&ctx->buffer, QDX_ESC);
            ++column;
            segment = ++i;
        } else if ((c == '@' && next == '@') ||
                   (ctx->pass.amigaguide && c == '\\' && (next == '@' || next == '\\'))) {
            // The second byte is text; what follows it is scanned as usual.
            rewrite(i + 2, &line[i + 1], 1);
        } else if (c == '@' && next == ':') {
            std::string name;
            const char *end;
            // The name ends at white space or the end of the line, so punctuation right behind it
            // belongs to it. A quoted name ends at its closing quote instead.
            comp_read_word(ctx, line + i + 2, '\0', &name, &end);
            size_t after = static_cast<size_t>(end - line);
            if (name.empty()) {
                comp_error_p1(ctx, "%s", msg_translate("lumora", "missing argument"));
                // Only the scan position moves and segment stays, so the "@:" remains in the plain
                // text. An undefined variable is treated the same way and appears as it was
                // written.
                i += 2;
            } else if (const VariableEntry *variable = comp_find_variable(&ctx->tables, name.c_str())) {
                // The value is text as it stands: scanning goes on behind it.
                rewrite(after, variable->value.data(), variable->value.size());
            } else {
                comp_error(ctx, msg_translate("lumora", "undefined variable %s"), name.c_str());
                i = after;
            }
        } else if (c == '@' && next == '{') {
            // The text before the command has to be in the node data before the command adds its
            // own bytes, or the two would change places.
            emit_pending();
            std::vector<std::string> words;
            const char *end;
            int count = comp_split_words(ctx, line + i + 2, '}', &words, &end);
            if (count < 0) {
                // Without the closing '}' there is no telling where text resumes, so the rest of
                // the line is dropped. Setting segment to length leaves the final emit_pending
                // nothing to write.
                segment = i = length;
                break;
            }
            // On success end is on the '}', so the text goes on one byte later.
            size_t after = static_cast<size_t>(end - line) + 1;
            if (count == 0)
                comp_error(ctx, "%s", msg_translate("lumora", "missing command"));
            else
                column += inline_command(ctx, words);
            segment = i = after;
        } else {
            // Plain text runs up to the next byte that can start markup; the bytes of a
            // multi-byte character are never among them.
            size_t stop = i + 1;
            // The scan starts one byte after i, so the loop always advances, even when the current
            // byte is an '@' or a backslash that turned out not to be markup.
            while (stop < length && !starts_markup(ctx, line[stop]))
                ++stop;
            i = stop;
        }
    }
    emit_pending();
    // Each line in the node data ends with a NUL, and an empty line consists of just that. Blank
    // source lines inside a node are therefore kept and counted.
    node_put_byte(&ctx->buffer, '\0');
    comp_report_lossy(ctx, nullptr, 2);
    ++ctx->pass.line_in_node;
}

void text_line(CompileVars *ctx, char *text)
{
    size_t length = strlen(text);
    // Cuts white space at the end in place, so the text must be writable. The first character
    // always stays: "a  " becomes "a", but a line of three spaces becomes one space.
    while (length > 1 && strchr(" \t\r\n", text[length - 1]))
        text[--length] = '\0';
    if (ctx->pass.skipping)
        return;
    if (!ctx->pass.in_node) {
        if (length > 0)
            comp_warn_p1(ctx, "%s", msg_translate("lumora", "plain text outside node ignored"));
        return;
    }
    if (ctx->pass.in_tree) {
        tree_line(ctx, text);
        return;
    }
    node_text_line(ctx, text, length);
}

void process_line(CompileVars *ctx, char *text)
{
    ctx->pass.current_line = text;
    // Lines starting with "##" are comments. They are dropped before anything else, but
    // compile_pass has already counted them, so the line numbers in messages stay right.
    if (text[0] == '#' && text[1] == '#')
        return;
    // "@{", "@@" and "@:" at the start of a line begin text with inline markup. Any other '@' in
    // the first column makes the whole line a command.
    if (text[0] == '@' && text[1] != '{' && text[1] != '@' && text[1] != ':') {
        std::vector<std::string> words;
        const char *end;
        comp_split_words(ctx, text, '\0', &words, &end);
        // comp_run_command reads argv[0] + 1, so there must be a first word that holds at least
        // the '@'.
        if (words.empty())
            words.emplace_back("@");
        std::vector<char *> argv = argv_of(words);
        comp_run_command(ctx, static_cast<int>(words.size()), argv.data());
        return;
    }
    text_line(ctx, text);
}

// Lines of a stream: CR, LF and CR LF end a line; a last line without an end counts.
struct LineReader {
    FILE *stream;
    std::vector<char> buffer;
    // The bytes not yet handed out are buffer[position, filled). Both start at 0, so the first
    // call of next() reads from the stream.
    size_t position = 0;
    size_t filled = 0;
    bool at_end = false;
    bool failed = false;

    explicit LineReader(FILE *s) : stream(s), buffer(65536) {}

    bool fill()
    {
        // Once the end has been seen the stream is not read again, and position and filled both
        // stay 0. A read error also ends the stream, and failed tells it apart from a normal end.
        if (at_end)
            return false;
        filled = fread(buffer.data(), 1, buffer.size(), stream);
        position = 0;
        if (filled == 0) {
            at_end = true;
            failed = ferror(stream) != 0;
        }
        return filled > 0;
    }

    // The next line without its end into *line; false at the end of the stream.
    bool next(std::string *line)
    {
        line->clear();
        bool any = false;
        for (;;) {
            // Running out of data ends the line only if something was read for it. A file that
            // ends in a line end therefore gives no extra empty line, while a last line without
            // one is still returned.
            if (position == filled && !fill())
                return any;
            any = true;
            const char *start = buffer.data() + position;
            size_t available = filled - position;
            // The first line end of either kind: LF is searched first, CR only before it.
            const char *stop = static_cast<const char *>(memchr(start, '\n', available));
            size_t before_lf = stop ? static_cast<size_t>(stop - start) : available;
            if (const char *cr = static_cast<const char *>(memchr(start, '\r', before_lf)))
                stop = cr;
            if (!stop) {
                // The line goes on past the buffer: keep this part and look on in the next block.
                // A line may thus be longer than the buffer.
                line->append(start, available);
                position = filled;
                continue;
            }
            // Copied before a CR can cause another fill(), which overwrites the buffer that start
            // and stop point into.
            line->append(start, static_cast<size_t>(stop - start));
            position += static_cast<size_t>(stop - start) + 1;
            if (*stop == '\r') {
                // CR LF is one line end, also when the LF comes with the next read.
                if (position == filled)
                    fill();
                if (position < filled && buffer[position] == '\n')
                    ++position;
            }
            return true;
        }
    }
};

// The end of one file in the current pass; the result of the file.
int end_of_file(CompileVars *ctx, size_t frame_index)
{
    int result = 1;
    // The frame must still be on the stack here, so compile_pass pops it only after this call.
    const IncludeFrame &frame = ctx->pass.include_stack[frame_index];
    // if_depth is the number of open @if when the file began. More than that now means that this
    // file left one open; an @if of the including file is not counted against it.
    if (ctx->pass.if_stack.size() > frame.if_depth) {
        comp_error(ctx, "%s", msg_translate("lumora", "missing @endif"));
        const IfFrame &innermost = ctx->pass.if_stack.back();
        message_printf(ctx->message_stream ? ctx->message_stream : stderr, MESSAGE_RAW,
                       msg_translate("lumora", "last @if: %s line %lu\n"),
                       comp_source_file_name(&ctx->tables, innermost.pos.file), innermost.pos.line);
    }
    // Done before the work below, so that the last node is finished when pass 1 is resolved or
    // pass 2 writes the index page and compares its counters.
    comp_end_node(ctx, 0);
    // Only the main file, at the bottom of the stack, ends the pass. For an included file the
    // result stays 1.
    if (frame_index == 0) {
        if (ctx->pass.number == 1) {
            result = resolve_pass1(ctx);
        } else {
            // The switch is off when the source has an Index page of its own.
            if (ctx->switches.make_index && ctx->qdx->index_page != COMP_NONE)
                result = comp_write_index_page(ctx);
            // Pass 2 must have met every node and entry that pass 1 made (the end entry is
            // not met in the text).
            if (ctx->pass.p2_node_counter != ctx->pass.p1_node_counter ||
                ctx->pass.p2_external_node_counter + (ctx->pass.end_entry_made ? 1 : 0) !=
                    ctx->pass.p1_external_node_counter) {
                comp_internal_error(ctx,
                                    msg_translate("lumora", "pass 2 does not match pass 1"));
                // A mismatch fails the compile even when the index page was written. For example,
                // 5 external entries in pass 1 including the end entry need exactly 4 met in pass
                // 2, since 4 + 1 = 5.
                result = 0;
            }
        }
        comp_progress_newline(ctx);
    }
    return result;
}

}  // namespace

// White space separates words but is not required after a closing quote: "a"b gives two words. For
// a "b c" d} with terminator '}' the result is 3 and *end is on the '}'. An empty text gives 0
// words.
int comp_split_words(CompileVars *ctx, const char *text, char terminator,
                     std::vector<std::string> *words, const char **end)
{
    words->clear();
    const char *p = text;
    while (is_space(*p))
        ++p;
    while (*p && *p != terminator) {
        words->push_back(read_one_word(ctx, &p, terminator));
        while (is_space(*p))
            ++p;
    }
    *end = p;
    // The loop stopped at the end of the text instead. With NUL as terminator this cannot happen,
    // so such callers never see -1.
    if (terminator && *p != terminator) {
        comp_error(ctx, msg_translate("lumora", "missing terminating '%c'"), terminator);
        return -1;
    }
    return static_cast<int>(words->size());
}

// Unlike comp_split_words this skips no white space first, so a space at text gives an empty word.
// That is how "@: name" is found to lack its variable name.
bool comp_read_word(CompileVars *ctx, const char *text, char terminator, std::string *word,
                    const char **end)
{
    const char *p = text;
    *word = read_one_word(ctx, &p, terminator);
    *end = p;
    if (terminator && *p != terminator) {
        comp_error(ctx, msg_translate("lumora", "missing terminating '%c'"), terminator);
        return false;
    }
    return true;
}

// Asking for the state that already holds only warns and writes no escape. Otherwise the other
// attributes are kept and the whole new set is written.
int comp_set_attribute(CompileVars *ctx, int bit, char letter, int on)
{
    bool set = (ctx->pass.attributes & bit) != 0;
    if (on && set) {
        comp_warn_p1(ctx, msg_translate("lumora", "already active: %c"), letter);
        return 0;
    }
    if (!on && !set) {
        comp_warn_p1(ctx, msg_translate("lumora", "not active: %c"), letter);
        return 0;
    }
    put_attributes(ctx, on ? (ctx->pass.attributes | bit) : (ctx->pass.attributes & ~bit));
    return 0;
}

int comp_is_amigaguide_word(const char *word)
{
    static const char *const words[] = {
        "fg",      "bg",    "beep",   "guide",  "amigaguide", "apen",     "body",
        "bpen",    "cleartabs", "code", "jcenter", "jleft",   "jright",   "lindent",
        "line",    "par",   "pard",   "pari",   "plain",      "settabs",  "tab",
    };
    for (const char *candidate : words)
        if (ascii_strcasecmp(word, candidate) == 0)
            return 1;
    return 0;
}

const CommandSpec *comp_find_command(const CommandTable *table, const char *word)
{
    for (size_t i = 0; i < table->count; ++i)
        if (ascii_strcasecmp(word, table->rows[i].name) == 0)
            return &table->rows[i];
    return nullptr;
}

void comp_run_command(CompileVars *ctx, int argc, char **argv)
{
    // The name in the table has no '@', so it is skipped here. A line with just "@" looks up the
    // empty word.
    const CommandSpec *row = ctx->commands ? comp_find_command(ctx->commands, argv[0] + 1) : nullptr;
    if (!row) {
        // Unknown commands are reported only in text that is compiled; a branch switched off by a
        // condition may hold anything.
        if (!ctx->pass.skipping)
            comp_error(ctx, msg_translate("lumora", "illegal command %s"), argv[0]);
        return;
    }
    // Conditional commands run even while lines are skipped, or a nested condition would go unseen
    // and its end would be taken for that of the outer one. Whether to skip is then worked out
    // afresh from the stack.
    if (row->flags & CMD_CONDITIONAL) {
        (ctx->pass.number == 1 ? row->pass1 : row->pass2)(ctx, argc, argv);
        ctx->pass.skipping = comp_if_skipping(&ctx->pass);
        return;
    }
    if (ctx->pass.skipping)
        return;
    if ((row->flags & CMD_HEADER_ONLY) && !ctx->pass.in_header) {
        comp_error(ctx, msg_translate("lumora", "%s command ignored after first @node"), argv[0]);
        return;
    }
    if ((row->flags & CMD_NODE_ONLY) && !ctx->pass.in_node) {
        comp_error(ctx, msg_translate("lumora", "%s ignored outside @node"), argv[0]);
        return;
    }
    // in_node is more than a flag: any non-zero value means inside a node, and 2 means a @pnode.
    if ((row->flags & CMD_NOT_IN_PNODE) && ctx->pass.in_node == 2) {
        comp_error(ctx, msg_translate("lumora", "%s not allowed in @pnode"), argv[0]);
        return;
    }
    (ctx->pass.number == 1 ? row->pass1 : row->pass2)(ctx, argc, argv);
}

void comp_start_pass(CompileVars *ctx, int pass)
{
    ctx->pass.number = pass;
    comp_leave_node(ctx);
    ctx->pass.in_header = 1;
    // Only the counter of pass 2 is cleared. The count from pass 1 has to survive, as end_of_file
    // compares the two.
    ctx->pass.p2_node_counter = 0;
    // The options are taken over once, in pass 1. Pass 2 starts from the same stored switches
    // rather than reading the options again, since both passes must treat the source alike.
    if (pass == 1)
        ctx->switches.start_switches =
            PassSwitches{ctx->opts->nodes_in_index, ctx->opts->autoref, ctx->opts->tab_width};
    ctx->switches.options_switches_used = 0;
    ctx->switches.index_counter = ctx->switches.start_switches.nodes_in_index;
    ctx->switches.autoref_counter = ctx->switches.start_switches.autoref;
    ctx->switches.default_tab_size = ctx->switches.start_switches.tab_width;
    ctx->buffer.tab_size = ctx->switches.default_tab_size;
    ctx->pass.default_toc.clear();
    ctx->qdx->width = QDX_DEFAULT_WIDTH;
    ctx->pass.input_charset = host_charset();
    ctx->pass.skipping = comp_if_skipping(&ctx->pass);
    if (ctx->opts->verbosity > 1)
        comp_progress_text(ctx, pass == 1 ? msg_translate("lumora", "Pass 1: ")
                                          : msg_translate("lumora", "Pass 2: "));
}

namespace {

// The bytes of the stream up to its end; false when reading fails.
bool read_whole(FILE *stream, std::string *text)
{
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, stream)) > 0)
        text->append(chunk, n);
    // fread returns 0 both at the end and on an error, so only ferror can tell whether the text is
    // complete.
    return !ferror(stream);
}

// Opens a source for one pass. A main source that is not a regular file (a pipe such as
// /dev/stdin) can be read only once: pass 1 reads it whole, and both passes read that copy.
// NULL with errno set when it cannot be read; *known tells whether *status holds its identity.
FILE *open_source(CompileVars *ctx, const char *path, FileStat *status, bool *known)
{
    // The stack is still empty when the main source is opened, because compile_pass pushes the
    // frame later.
    const bool main_file = ctx->pass.include_stack.empty();
    if (main_file && ctx->pass.main_copied) {
        *known = false;
        // The stream reads directly from main_copy, so that string must not change while the
        // stream is open.
        return fmemopen(ctx->pass.main_copy.data(), ctx->pass.main_copy.size(), "rb");
    }
    FILE *stream = file_fopen(path, "rb");
    if (!stream)
        return nullptr;
    *known = file_fstat(fileno(stream), status) == 0;
    if (!main_file || !*known || (status->mode & FILE_TYPE_MASK) == FILE_TYPE_REGULAR)
        return stream;
    bool read = read_whole(stream, &ctx->pass.main_copy);
    // fclose may change errno, which the caller uses for its message.
    int saved = errno;
    fclose(stream);
    if (!read) {
        errno = saved ? saved : EIO;
        return nullptr;
    }
    ctx->pass.main_copied = 1;
    return fmemopen(ctx->pass.main_copy.data(), ctx->pass.main_copy.size(), "rb");
}

}  // namespace

int compile_pass(CompileVars *ctx, const char *path)
{
    // Every level holds an open file and a few frames of the stack: a chain of includes deeper
    // than any real source is stopped before either runs out.
    if (ctx->pass.include_stack.size() >= COMP_MAX_INCLUDE_DEPTH) {
        comp_error(ctx, msg_translate("lumora", "includes nested more than %u deep"),
                   COMP_MAX_INCLUDE_DEPTH);
        return 0;
    }
    FileStat status;
    bool known = false;
    FILE *stream = open_source(ctx, path, &status, &known);
    if (!stream) {
        // Reported without a position of its own, through error_at, and nothing has been pushed
        // yet, so returning here leaves the stack as it was.
        error_at(ctx, nullptr, "%s: %s", path, comp_errno_text(errno).c_str());
        return 0;
    }
    int is_new;
    SourceFileEntry *entry =
        comp_source_file_register(ctx, path, FILEKIND_BVD, known ? &status : nullptr, &is_new);
    // The same file as a picture and as a source, whichever came first, is worth a word.
    if (!is_new && entry->kind == FILEKIND_IMAGE && ctx->pass.number == 1)
        comp_warn(ctx, msg_translate("lumora", "image-file %s already used as sourcefile"), path);
    // Compares file ids rather than paths, so the file has to be registered first. The stream is
    // not in a frame yet and must be closed here by hand.
    for (const IncludeFrame &frame : ctx->pass.include_stack) {
        if (frame.file_id == entry->id) {
            comp_error(ctx, "%s", msg_translate("lumora", "Recursive include detected"));
            fclose(stream);
            return 0;
        }
    }
    if (!ctx->pass.has_main_file) {
        ctx->pass.has_main_file = 1;
        ctx->pass.main_file_id = entry->id;
    }
    // The frame is addressed by index throughout, because a nested include pushes onto the same
    // vector and may move its elements, which would leave a reference dangling.
    const size_t frame_index = ctx->pass.include_stack.size();
    ctx->pass.include_stack.push_back(IncludeFrame{entry->id, 0, stream, ctx->pass.if_stack.size()});
    // The path is shown from verbosity 2 on in pass 1 and from 1 on in pass 2.
    if (ctx->opts->verbosity >= 3 - ctx->pass.number)
        comp_progress_update(ctx, path);
    ctx->pass.skipping = comp_if_skipping(&ctx->pass);

    LineReader reader(stream);
    std::string raw;
    for (;;) {
        // Counted before reading, so the first line is 1 while it is processed. The failed read at
        // the end counts too: after 10 lines the number is 11.
        ++ctx->pass.include_stack[frame_index].line;
        if (!reader.next(&raw))
            break;
        // The line is text up to its first NUL: say so instead of dropping the rest unseen.
        if (memchr(raw.data(), '\0', raw.size()))
            comp_warn_p1(ctx, "%s", msg_translate("lumora", "NUL byte in the line: the rest of it is ignored"));
        // UTF-8 input needs no conversion: the bytes are the text.
        if (ctx->pass.input_charset == CHARSET_UTF8) {
            process_line(ctx, raw.data());
            continue;
        }
        char *text = charset_to_utf8(ctx->pass.input_charset, raw.data(),
                                     static_cast<ptrdiff_t>(raw.size()));
        if (!text)
            comp_out_of_memory();
        process_line(ctx, text);
        // The converted line belongs to this loop and is gone after this, so anything kept from a
        // line must be copied, as tree_line does with its target.
        free(text);
    }
    // The lines read before the failure have been processed and the end-of-file work still runs,
    // but the result is 0 whatever that work returns.
    bool read_failed = reader.failed;
    if (read_failed)
        comp_error(ctx, "%s: %s", path, comp_errno_text(errno).c_str());
    int result = end_of_file(ctx, frame_index);
    fclose(ctx->pass.include_stack[frame_index].stream);
    ctx->pass.include_stack.pop_back();
    return read_failed ? 0 : result;
}
