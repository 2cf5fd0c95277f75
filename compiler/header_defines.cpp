// The define lines of C headers (as resource editors write them) that name resource-tree objects.
#include "compiler/header_defines.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/sources.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/paths.h"

namespace {

// Finds "#define NAME number" lines in a C header and records them in the define tables of the
// compile context. comp_read_header loads and registers the file, comp_scan_header_defines looks
// for "#" tokens in its bytes, and enter_define stores a name with its value. The scanning
// functions share one HeaderReader, set up by header_reader_init; its position and line belong
// together, so they are moved through comp_lexer_getc and comp_lexer_ungetc or restored as a
// whole.
bool is_blank(int c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// strchr also finds the NUL that ends its string, so c > 0 keeps a zero byte, as well as the -1 of
// the end, from passing as punctuation.
bool is_punctuation(int c) { return c > 0 && strchr("!#$%&()*+,-./:;<=>?@[\\]{|}~", c) != nullptr; }

bool starts_identifier(int c) { return c == '_' || (c >= 0 && isalpha(c)); }

bool continues_identifier(int c) { return c == '_' || (c >= 0 && isalnum(c)); }

// The value of c as a digit of base, or -1.
int digit_value(int c, unsigned base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A digit must also fit the base: '8' has the value 8 and gives -1 in base 8, which ends an
    // octal number there.
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Skips a comment whose "/*" has been read; false when the file ends inside it.
bool skip_comment(HeaderReader *reader)
{
    int c = comp_lexer_getc(reader);
    for (;;) {
        if (c < 0)
            return false;
        if (c == '*') {
            c = comp_lexer_getc(reader);
            if (c == '/')
                return true;
            continue;  // c may be another '*'
        }
        c = comp_lexer_getc(reader);
    }
}

// first is a digit already taken from the reader. On return the reader stands at the first
// character that is not a digit of the base, so the L of "10L" is left unread.
void read_number(HeaderReader *reader, int first, HeaderToken *token)
{
    unsigned base = 10;
    uint32_t value = static_cast<uint32_t>(first - '0');
    if (first == '0') {
        value = 0;
        int next = comp_lexer_getc(reader);
        if (next == 'x' || next == 'X') {
            base = 16;
        } else {
            // The character after the zero may be an octal digit, so it goes back for the loop:
            // "017" gives 1 * 8 + 7 = 15, and a plain "0" stays 0.
            base = 8;
            if (next >= 0)
                comp_lexer_ungetc(reader);
        }
    }
    for (;;) {
        int c = comp_lexer_getc(reader);
        int digit = digit_value(c, base);
        if (digit < 0) {
            // At the end no byte was taken, so stepping back would hand out the last digit again.
            if (c >= 0)
                comp_lexer_ungetc(reader);
            break;
        }
        // A 32-bit value: larger numbers wrap, as the word they are stored in does.
        value = value * base + static_cast<uint32_t>(digit);
    }
    token->number = value;
}

// The rest of a "#" line; a backslash before the line end continues the line.
void skip_line(HeaderReader *reader)
{
    for (;;) {
        int c = comp_lexer_getc(reader);
        if (c < 0 || c == '\n')
            return;
        // A line end after the backslash is swallowed, so the loop runs on into the next line.
        // Another character goes back, since it may itself be a backslash before a line end.
        if (c == '\\') {
            int next = comp_lexer_getc(reader);
            if (next < 0)
                return;
            if (next != '\n')
                comp_lexer_ungetc(reader);
        }
    }
}

// The next token when it starts on the line of the "#" (line); otherwise the reader is left
// where it was and the result is the end token, so that a line like "#define GUARD_H" never
// takes the tokens of the line below it.
int token_on_line(HeaderReader *reader, unsigned long line, HeaderToken *token)
{
    // The whole reader is copied because the token may lie many bytes and several comment lines
    // ahead, while comp_lexer_ungetc goes back a single byte.
    const HeaderReader saved = *reader;
    int kind = scan_header_token(reader, token);
    if (reader->line != line) {
        *reader = saved;
        return HEADER_TOKEN_END;
    }
    return kind;
}

void enter_define(CompileVars *ctx, const std::string &name, uint32_t number, SourcePos pos)
{
    // Only the low 16 bits are kept, so 65537 is stored as 1.
    const auto value = static_cast<uint16_t>(number & 0xFFFF);
    auto found = ctx->tables.define_by_name.find(name);
    if (found != ctx->tables.define_by_name.end()) {
        DefineEntry *define = found->second;
        if (define->value != value) {
            // The latest value wins in either pass; warning in pass 1 only keeps a second reading
            // of the header from repeating the message.
            if (ctx->pass.number == 1)
                warn_at(ctx, &pos, msg_translate("lumora", "%s redefined"), name.c_str());
            define->value = value;
        }
        define->pos = pos;
        return;
    }
    // The defines list owns the entry and the map holds a plain pointer to it, taken before the
    // move empties owned. The entry has its own allocation, so its address stays fixed as the list
    // grows.
    auto owned = std::make_unique<DefineEntry>(DefineEntry{name, value, pos});
    DefineEntry *define = owned.get();
    ctx->tables.defines.push_back(std::move(owned));
    ctx->tables.define_by_name.emplace(define->name, define);
}

}  // namespace

// The reader borrows the bytes, so they must outlive it. Null data counts as empty, and the first
// read then gives -1.
void header_reader_init(HeaderReader *reader, const void *data, size_t size)
{
    reader->data = static_cast<const unsigned char *>(data);
    reader->size = data ? size : 0;
    reader->position = 0;
    reader->line = 1;
}

int comp_lexer_getc(HeaderReader *reader)
{
    if (reader->position >= reader->size)
        return -1;
    int c = reader->data[reader->position++];
    if (c == '\n') {
        ++reader->line;
    } else if (c == '\r') {
        ++reader->line;
        if (reader->position < reader->size && reader->data[reader->position] == '\n')
            ++reader->position;
        c = '\n';
    }
    return c;
}

void comp_lexer_ungetc(HeaderReader *reader)
{
    if (reader->position == 0)
        return;
    unsigned char c = reader->data[--reader->position];
    // After a CR LF this lands on the LF alone, which the next read returns and counts as one line
    // end again.
    if ((c == '\n' || c == '\r') && reader->line > 1)
        --reader->line;
}

int comp_header_escape(int c)
{
    switch (c) {
    case 'a':
        return 7;
    case 'e':
        return 27;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return c;  // '"', '\'', '\\' and every other character stand for themselves
    }
}

// Clears the fields first, so that a caller finds nothing left over from the token before.
int scan_header_token(HeaderReader *reader, HeaderToken *token)
{
    token->text.clear();
    token->number = 0;
    token->character = 0;
    for (;;) {
        int c = comp_lexer_getc(reader);
        if (c < 0)
            return HEADER_TOKEN_END;
        if (is_blank(c))
            continue;
        if (c == '/') {
            int next = comp_lexer_getc(reader);
            if (next == '*') {
                if (!skip_comment(reader))
                    return HEADER_TOKEN_END;
                continue;
            }
            if (next >= 0)
                comp_lexer_ungetc(reader);
            token->character = '/';
            return HEADER_TOKEN_PUNCT;
        }
        if (starts_identifier(c)) {
            token->text.push_back(static_cast<char>(c));
            for (;;) {
                c = comp_lexer_getc(reader);
                if (!continues_identifier(c)) {
                    if (c >= 0)
                        comp_lexer_ungetc(reader);
                    break;
                }
                // A longer name is cut but still read to its end, so its tail does not turn into a
                // token of its own.
                if (token->text.size() < HEADER_NAME_MAX)
                    token->text.push_back(static_cast<char>(c));
            }
            return HEADER_TOKEN_IDENT;
        }
        if (c >= '0' && c <= '9') {
            read_number(reader, c, token);
            return HEADER_TOKEN_NUMBER;
        }
        if (c == '\'') {
            c = comp_lexer_getc(reader);
            if (c == '\\') {
                c = comp_lexer_getc(reader);
                if (c >= 0)
                    c = comp_header_escape(c);
            }
            token->character = c < 0 ? 0 : c;
            if (c >= 0)
                while ((c = comp_lexer_getc(reader)) >= 0 && c != '\'') {
                }
            return HEADER_TOKEN_CHAR;
        }
        if (c == '"') {
            for (;;) {
                c = comp_lexer_getc(reader);
                if (c < 0 || c == '"')
                    break;
                if (c == '\\') {
                    c = comp_lexer_getc(reader);
                    if (c < 0)
                        break;
                    c = comp_header_escape(c);
                }
                if (token->text.size() < HEADER_NAME_MAX)
                    token->text.push_back(static_cast<char>(c));
            }
            return HEADER_TOKEN_STRING;
        }
        if (is_punctuation(c)) {
            token->character = c;
            return HEADER_TOKEN_PUNCT;
        }
        return HEADER_TOKEN_END;
    }
}

void comp_scan_header_defines(CompileVars *ctx, uint32_t file_id, const void *data, size_t size)
{
    HeaderReader reader;
    header_reader_init(&reader, data, size);
    HeaderToken token;
    HeaderToken name;
    for (;;) {
        int kind = scan_header_token(&reader, &token);
        if (kind == HEADER_TOKEN_END)
            return;
        if (kind != HEADER_TOKEN_PUNCT || token.character != '#')
            continue;
        const unsigned long line = reader.line;
        // Only a number written as such defines a value: a negative, parenthesised or named
        // value defines nothing.
        if (token_on_line(&reader, line, &token) == HEADER_TOKEN_IDENT && token.text == "define" &&
            token_on_line(&reader, line, &name) == HEADER_TOKEN_IDENT &&
            token_on_line(&reader, line, &token) == HEADER_TOKEN_NUMBER)
            enter_define(ctx, name.text, token.number, SourcePos{file_id, line});
        // Runs after a match too, dropping what follows the number, such as the L of "10L". For
        // "#define GUARD_H" the reader was put back before the line end, so this passes over that
        // line only.
        skip_line(&reader);
    }
}

int comp_read_header(CompileVars *ctx, const char *path)
{
    FILE *stream = file_fopen(path, "rb");
    if (!stream) {
        comp_error(ctx, "%s: %s", path, comp_errno_text(errno).c_str());
        return 0;
    }
    // The path is shown from verbosity 2 in pass 1 and from verbosity 1 in pass 2.
    if (ctx->opts->verbosity >= 3 - ctx->pass.number)
        comp_progress_update(ctx, path);
    FileStat status;
    bool known = file_fstat(fileno(stream), &status) == 0;
    SourceFileEntry *entry =
        comp_source_file_register(ctx, path, FILEKIND_HEADER, known ? &status : nullptr, nullptr);
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, stream)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    // fread gives 0 both at the end and on an error; the flag that tells them apart must be read
    // before fclose.
    bool failed = ferror(stream) != 0;
    fclose(stream);
    if (failed) {
        comp_error(ctx, msg_translate("lumora", "%s: read error"), path);
        return 0;
    }
    // The scan waits for the whole file, so a read error enters no defines from part of a header.
    // An empty header is a success.
    if (!bytes.empty())
        comp_scan_header_defines(ctx, entry->id, bytes.data(), bytes.size());
    return 1;
}
