/*
 * Builds the whole catalog source as one string that each writer appends to. catalog_source_text
 * writes the header commands and then either the index alone or the subject pages, the help page
 * and the index. The tree has to go through number_tree first, because page names, labels and
 * links are made from the numbers stored in the nodes. Input text passes through one_line before
 * it lands anywhere; quoted, plain and write_description then add the escaping that its place
 * needs.
 */
#include "tools/dovrel/catalog_source.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/charset.h"
#include "foundation/paths.h"
#include "foundation/utf8.h"

namespace {

// One index group per character; '*' comes last and takes the files that start with no ASCII
// letter. sizeof counts the closing NUL as well, so LETTER_COUNT is 28 - 1 = 27 and '*' has index
// 26.
const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ*";
constexpr int LETTER_COUNT = sizeof LETTERS - 1;
const char TICK[] = "\xE2\x9C\x93";  // U+2713 CHECK MARK

// No file system has longer names: a longer name is one of the catalog text's, and lining the
// whole index up behind it would make every line as long.
constexpr size_t INDEX_COLUMN_MAX = 255;

// Text of the inputs as valid UTF-8 on one line: an invalid byte becomes U+FFFD, a line end a
// space, so that nothing of it starts a source line of its own.
std::string one_line(const std::string &text, bool keep_newlines = false)
{
    // Reading stops at the first NUL even if the string is longer. Each '\r' becomes a space by
    // itself, so with keep_newlines "a\r\nb" turns into "a \nb", and without it into "a  b" with
    // two spaces.
    std::string clean;
    clean.reserve(text.size());
    const char *p = text.c_str();
    const char *end = p + text.size();
    while (p < end && *p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            clean += (byte == '\r' || (byte == '\n' && !keep_newlines)) ? ' ' : static_cast<char>(byte);
            ++p;
            continue;
        }
        // The bound keeps a sequence that is cut off at the end of the text from being read past
        // it.
        uint32_t code;
        const char *next = utf8_get_char_bounded(p, static_cast<size_t>(end - p), &code);
        if (code == UTF8_INVALID)
            clean += "\xEF\xBF\xBD";
        else
            clean.append(p, static_cast<size_t>(next - p));
        p = next;
    }
    return clean;
}

// Inside a quoted word of a command or a link.
std::string quoted(const std::string &text) { return quote_string(one_line(text)); }

// '@' starts a command in the source and "@@" stands for the character itself: "a@b" becomes
// "a@@b".
std::string doubled_at(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '@')
            out += '@';
        out += c;
    }
    return out;
}

// As text of a page: no markup and no command can start in it.
std::string plain(const std::string &text) { return doubled_at(one_line(text)); }

// compare clips the range to the text's length, so a text shorter than the prefix is simply
// unequal and needs no length test.
bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

std::string base_name(const CatalogNode *file) { return path_basename(file->path.c_str()); }

// A compiled hypertext by its base name, found along the folder list by whoever follows the
// link; any other file by the path its record gave.
std::string file_target(const CatalogNode *file)
{
    // When catalog_is_qdx_name holds for "docs/a.qdx" the target is "a.qdx/Main"; for another file
    // such as "docs/a.txt" it is "docs/a.txt/Main", folder included.
    return (catalog_is_qdx_name(file->path) ? base_name(file) : file->path) + "/Main";
}

// Gives an index into LETTERS: 'b' and 'B' both give 1, while a digit, the lead byte of a
// non-ASCII character or an empty name gives 26. The letter is taken from the base name of the
// path, whereas the order inside a group follows catalog_display_name.
int letter_group(const CatalogNode *file)
{
    const std::string base = base_name(file);
    const unsigned char first = base.empty() ? 0 : static_cast<unsigned char>(base[0]);
    if (first >= 'a' && first <= 'z')
        return first - 'a';
    if (first >= 'A' && first <= 'Z')
        return first - 'A';
    return LETTER_COUNT - 1;
}

// A node's files are chained through the field files itself: node->files is the first and
// file->files the next. The walk takes a node's files, then its children, then its siblings, the
// same order in which number_tree counts them.
void collect_files(const CatalogNode *node, std::vector<const CatalogNode *> *files)
{
    for (; node; node = node->sibling) {
        for (const CatalogNode *file = node->files; file; file = file->files)
            files->push_back(file);
        collect_files(node->child, files);
    }
}

// A strict "less than" without regard to case, as sorting requires. Names that differ in case only
// count as equal, and the stable sort leaves them in tree order.
bool compare_entry_names(const CatalogNode *a, const CatalogNode *b)
{
    return utf8_casecmp(catalog_display_name(a).c_str(), catalog_display_name(b).c_str()) < 0;
}

// The letter groups of the index: one line per file, its name linked to the file itself or, in
// the full catalog, to its entry on its subject page.
void write_index_lines(std::string *out, const CatalogNode *root, bool to_subject_pages)
{
    std::vector<const CatalogNode *> files;
    collect_files(root, &files);
    // The column is measured in bytes and the padding below in characters. A name never has more
    // characters than bytes, so the names within the limit all fit: with longest 12, a name of 10
    // bytes and 8 characters gets 4 spaces.
    size_t longest = 0;
    std::vector<std::vector<const CatalogNode *>> groups(LETTER_COUNT);
    for (const CatalogNode *file : files) {
        groups[static_cast<size_t>(letter_group(file))].push_back(file);
        const size_t length = catalog_display_name(file).size();
        if (length <= INDEX_COLUMN_MAX)
            longest = std::max(longest, length);
    }
    bool first_group = true;
    for (int letter = 0; letter < LETTER_COUNT; ++letter) {
        std::vector<const CatalogNode *> &group = groups[static_cast<size_t>(letter)];
        if (group.empty())
            continue;
        // A blank line goes between groups but not before the first one, and skipped empty groups
        // leave no gap.
        if (!first_group)
            *out += '\n';
        first_group = false;
        std::stable_sort(group.begin(), group.end(), compare_entry_names);
        // The letter stands on the first line of its group only; the other lines get a space
        // there, which keeps the columns in place.
        bool first_line = true;
        for (const CatalogNode *file : group) {
            const std::string name = catalog_display_name(file);
            *out += "  ";
            *out += first_line ? LETTERS[letter] : ' ';
            *out += "  ";
            *out += file->exists ? TICK : " ";
            *out += " @{\"" + quoted(name) + "\" link \"";
            // The label has the same form as the @label of write_file_entry, "__" and the file's
            // number, so both must come from the same numbering.
            if (to_subject_pages)
                *out += node_name(file->parent) + "\" __" + std::to_string(file->number) + "}";
            else
                *out += quoted(file_target(file)) + "\"}";
            const size_t characters = utf8_strlen(name.c_str(), static_cast<ptrdiff_t>(name.size()));
            if (characters < longest)
                out->append(longest - characters, ' ');
            *out += "  ";
            // With an empty indent write_description adds no final newline, so the line is ended
            // here, also when there is no description.
            write_description(out, "", file->description, false, false);
            *out += '\n';
            first_line = false;
        }
    }
}

// The name goes in without escaping, so it must be one of the fixed page names or a result of
// node_name. A null title leaves the title out altogether.
void write_node_head(std::string *out, const std::string &name, const std::string *title)
{
    *out += "\n\n@node \"" + name + "\"";
    if (title)
        *out += " \"" + quoted(*title) + "\"";
    *out += "\n";
}

void write_file_entry(std::string *out, const Catalog *catalog, const CatalogNode *file)
{
    const std::string *texts = catalog->texts;
    *out += "@label __" + std::to_string(file->number) + "\n";
    if (!file->keywords.empty())
        *out += "@keywords \"" + quoted(file->keywords) + "\"\n";
    // The link text must not be empty, so a file without a title shows its display name.
    const std::string title = file->title.empty() ? catalog_display_name(file) : file->title;
    *out += "    @{\"" + quoted(title) + "\" link \"" + quoted(file_target(file)) + "\"}\n";
    // The configuration's labels may carry markup of their own; the files' fields may not.
    const std::string unknown = one_line(texts[TEXT_UNKNOWN]);
    *out += "    " + one_line(texts[TEXT_AUTHOR_LABEL]) + ": " + (file->author.empty() ? unknown : plain(file->author)) +
            "\n";
    *out += "    " + one_line(texts[TEXT_VERSION_LABEL]) + ": " +
            (file->version.empty() ? unknown : plain(file->version)) + "\n";
    // The same choice as in file_target, so the name shown agrees with the link. The "@{G}" and
    // "@{g}" around a missing file's name are added outside plain, which would double their '@'
    // and turn them into text.
    const std::string shown = catalog_is_qdx_name(file->path) ? base_name(file) : file->path;
    *out += "    " + one_line(texts[TEXT_FILE_LABEL]) + ": " + (file->exists ? "" : "@{G}") + plain(shown) +
            (file->exists ? "" : "@{g}") + "\n";
    write_description(out, "    ", file->description, false, false);
}

void write_subject_page(std::string *out, const Catalog *catalog, const CatalogNode *node, const CatalogNode *previous)
{
    const std::string name = node_name(node);
    write_node_head(out, name, node->parent ? &node->subject : &catalog->texts[TEXT_CATALOG_TITLE]);
    if (!node->child && node->parent)
        *out += "@keywords \"" + quoted(node->name) + "\"\n";
    // The root has no page above it and so gets no @toc. The @prev and @next commands are written
    // for every page: at either end of a sibling list they name the page itself.
    if (node->parent)
        *out += "@toc \"" + node_name(node->parent) + "\"\n";
    *out += "@prev \"" + (previous ? node_name(previous) : name) + "\"\n";
    *out += "@next \"" + (node->sibling ? node_name(node->sibling) : name) + "\"\n";
    if (node->child) {
        // A page with child subjects lists them only: its own files are reached from the index.
        for (const CatalogNode *child = node->child; child; child = child->sibling) {
            // A blank line separates the entries; the description's non-empty indent already makes
            // it end in a newline.
            if (child != node->child)
                *out += '\n';
            *out += "    @{\"" + quoted(child->name) + "\" link \"" + node_name(child) + "\"}\n";
            write_description(out, "    ", child->description, false, false);
        }
    } else {
        for (const CatalogNode *file = node->files; file; file = file->files) {
            if (file != node->files)
                *out += '\n';
            write_file_entry(out, catalog, file);
        }
    }
    *out += "@endnode\n";
}

// Pre-order: a node, its child subtrees, then its next siblings. The recursion goes only as deep
// as the tree.
void write_subject_pages(std::string *out, const Catalog *catalog, const CatalogNode *first)
{
    // Starts as null for each list of siblings, so @prev and @next stay on one level of the tree
    // and never lead into a child page.
    const CatalogNode *previous = nullptr;
    for (const CatalogNode *node = first; node; previous = node, node = node->sibling) {
        write_subject_page(out, catalog, node, previous);
        write_subject_pages(out, catalog, node->child);
    }
}

// "out/top.bvd" gives "top", and "a.b.c" gives "a.b". A dot in first place is no extension, so
// ".bvd" stays whole.
std::string version_name(const std::string &source_path)
{
    std::string base = path_basename(source_path.c_str());
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return one_line(base);
}

}  // namespace

void number_tree(CatalogNode *root, long *counter)
{
    for (CatalogNode *node = root; node; node = node->sibling) {
        // Nodes and files share one counter, so a "__N" name is unique across both. From 0, a root
        // with two files and one child gets 1, the files 2 and 3, the child 4.
        node->number = ++*counter;
        for (CatalogNode *file = node->files; file; file = file->files)
            file->number = ++*counter;
        number_tree(node->child, counter);
    }
}

std::string node_name(const CatalogNode *node)
{
    // The root's number is used up but not shown, since the entry page needs the fixed name
    // "Main".
    if (!node->parent)
        return "Main";
    return "__" + std::to_string(node->number);
}

// Turns a"b\c into a\"b\\c. The enclosing quotes are the caller's to write, and so is the removal
// of line ends, which quoted does first.
std::string quote_string(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

void write_description(std::string *out, const std::string &indent, const std::string &text, bool keep_markup_lines,
                       bool raw)
{
    if (text.empty())
        return;
    // The newlines have to survive here because the loop splits at them; the rest of the cleaning
    // is the same as for other texts.
    const std::string clean = one_line(text, true);
    size_t start = 0;
    for (;;) {
        size_t end = clean.find('\n', start);
        const std::string line = clean.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With both flags set, as for the help page, a line "@{x" goes out unchanged and without
        // indent. With both off and an indent of four spaces it becomes "    @@{x". An empty line
        // gets no indent, so no trailing blanks arise.
        const bool markup_line = keep_markup_lines && (starts_with(line, "@@") || starts_with(line, "@{"));
        if (!line.empty() && !markup_line)
            *out += indent;
        *out += raw ? line : doubled_at(line);
        if (end == std::string::npos)
            break;
        *out += '\n';
        // After a trailing newline start equals clean.size(), which substr and find still accept;
        // the loop then ends with one empty line.
        start = end + 1;
    }
    if (!indent.empty())
        *out += '\n';
}

std::string catalog_source_text(const Catalog *catalog, const CatalogNode *root, const std::string &source_path)
{
    const std::string *texts = catalog->texts;
    std::string out;
    // The string is still UTF-8 at this point. The header names the host character set because
    // write_source converts the text to it before writing.
    out += std::string("@inputenc ") + charset_name(host_charset()) + "\n";
    out += "@lang any\n";
    out += "@database \"" + quoted(texts[TEXT_DATABASE]) + "\"\n";
    out += std::string("@options \"-a -i -n -s") + (catalog_switch_on(catalog, SWITCH_UPDATEREF) ? " +zz" : "") + "\"\n";
    out += "@author \"" + quoted(texts[TEXT_AUTHOR]) + "\"\n";
    out += "@$VER: " + version_name(source_path) + " (@:\"__DATE__\")\n";
    out += "@subject \"TOP\"\n";

    // In index-only mode the index takes the name "Main" itself, and its lines link straight to
    // the files, as there are no subject pages to lead to.
    if (catalog_switch_on(catalog, SWITCH_INDEX)) {
        write_node_head(&out, "Main", &texts[TEXT_CATALOG_TITLE]);
        out += "@next \"Main\"\n@prev \"Main\"\n";
        write_index_lines(&out, root, false);
        out += "@endnode\n";
        return out;
    }

    write_subject_pages(&out, catalog, root);

    // The help text goes out raw, so markup in it works; the descriptions of files and subjects
    // have their '@' doubled instead.
    write_node_head(&out, "Help", &texts[TEXT_HELP_TITLE]);
    out += "@prev \"Help\"\n@next \"Help\"\n";
    write_description(&out, "    ", catalog->help, true, true);
    out += "@endnode\n";

    write_node_head(&out, "Index", nullptr);
    out += "@next \"Index\"\n@prev \"Index\"\n";
    write_index_lines(&out, root, true);
    out += "@endnode\n";
    return out;
}
