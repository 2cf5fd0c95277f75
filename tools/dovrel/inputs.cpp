/*
 * Fills the catalog's records from three sources: compiled hypertexts found along a folder list,
 * the catalog text and the config file. collect_compiled_files has to run first, because
 * read_catalog_text looks up its records by name and completes them, and read_catalog_config then
 * renames or assigns the subjects of what is there. Both text readers keep one line of look-ahead
 * in line, with more telling whether it is valid. Its first character decides which part of the
 * file comes next. Names are compared through case_key, and subjects through normalize_subject.
 */
#include "tools/dovrel/inputs.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <glib.h>

#include "document/qdx_document.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/out_of_memory.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// Catalogs of other tools and programs, never listed as hypertexts of their own.
const char *const SKIPPED_NAMES[] = {"all.qdx", "catalog.qdx", "katalog.qdx", "zendra.qdx"};

// The position in this table is the index into Catalog::switches, so the order must follow that of
// the SWITCH_ constants.
const char *const SWITCH_NAMES[SWITCH_COUNT] = {"SHRINK", "PULLUP", "CREATE", "INDEX",
                                                "COMPILE", "EXONLY", "UPDATEREF"};

const char INPUTENC[] = "@inputenc ";

bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// Line ends are left out on purpose of this test; trimmed_right checks for them itself.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed_right(std::string text)
{
    size_t n = text.size();
    while (n > 0 && (is_blank(text[n - 1]) || text[n - 1] == '\r' || text[n - 1] == '\n'))
        --n;
    text.resize(n);
    return text;
}

// " a b \r\n" gives "a b": blanks inside the text stay, and a text of blanks alone becomes empty.
std::string trimmed(const std::string &text)
{
    size_t start = 0;
    while (start < text.size() && is_blank(text[start]))
        ++start;
    return trimmed_right(text.substr(start));
}

std::string text_or_empty(const char *text) { return text ? text : ""; }

// Two names are the same when utf8_casecmp finds them equal, that is when their characters,
// lower-cased one by one, are; so this key holds exactly those lower-cased characters.
std::u32string case_key(const std::string &name)
{
    // "Foo.QDX" and "foo.qdx" give the same key, which lets a hash map stand in for pairwise
    // comparing.
    std::u32string key;
    for (const char *p = name.c_str(); *p;) {
        uint32_t code;
        p = utf8_get_char(p, &code);
        key.push_back(static_cast<char32_t>(g_unichar_tolower(code)));
    }
    return key;
}

// Leaves the folder out, so "docs/A.qdx" and "other/a.qdx" share a key.
std::u32string base_key(const CatalogNode *entry) { return case_key(path_basename(entry->path.c_str())); }

// One input file and the character set of its lines, which its first line may change. Each
// part of the file ends at a line that belongs to the next part: the readers hand that line on.
struct LineReader {
    // Borrowed: whoever opened the stream closes it.
    FILE *in;
    int charset;
};

// On false *line keeps its former content, so more must be tested before line is looked at. On
// true the line is not empty, which makes line[0] valid everywhere below.
bool next_content(LineReader *reader, std::string *line) { return read_content_line(reader->in, reader->charset, line); }

// A first line "@inputenc NAME" names the character set of the lines after it; a name that
// is not known leaves them in the host character set.
void take_inputenc(LineReader *reader, std::string *line, bool *more)
{
    // The line is used up even when the name is unknown. The prefix ends in a blank and content
    // lines are trimmed, so a bare "@inputenc" does not match and is treated as ordinary content.
    if (!*more || !starts_with(*line, INPUTENC))
        return;
    const int charset = charset_from_name(line->c_str() + strlen(INPUTENC));
    if (charset != CHARSET_UNKNOWN)
        reader->charset = charset;
    *more = next_content(reader, line);
}

void report(const char *format)
{
    message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", format), DOVREL_NAME);
}

// The newest file entry by base name, as the catalog text's records look their files up.
using NewestByName = std::unordered_map<std::u32string, CatalogNode *>;

NewestByName index_by_name(const Catalog *catalog)
{
    // A later record overwrites an earlier one of the same base name, which leaves the newest in
    // the map.
    NewestByName index;
    for (CatalogNode *entry : catalog->records)
        if (!entry->path.empty())
            index[base_key(entry)] = entry;
    return index;
}

// What collect_compiled_file needs during the walk, handed through its void pointer. The skipped
// names are stored as finished case keys, so each file's key can be compared with them directly.
struct CollectRun {
    Catalog *catalog;
    std::vector<std::u32string> skipped;
    FILE *out;
    size_t taken;
};

// Returns 1 for files that are taken, passed over or unreadable alike, so one bad file gives the
// walk no different answer.
int collect_compiled_file(const char *path, void *argument)
{
    CollectRun *run = static_cast<CollectRun *>(argument);
    if (file_kind_from_ext(path) != FILEKIND_QDX)
        return 1;
    const char *base = path_basename(path);
    for (const char *name : SKIPPED_NAMES)
        if (ascii_strcasecmp(base, name) == 0)
            return 1;
    // Only base names are compared: a skip path "out/top.qdx" also keeps "docs/TOP.QDX" out.
    const std::u32string key = case_key(base);
    for (const std::u32string &skipped : run->skipped)
        if (key == skipped)
            return 1;
    const int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0)
        return 1;
    int status = 0;
    // The record is added only once the document has opened, so a file that cannot be read as one
    // leaves no half-filled entry.
    QdxDocument *doc = qdx_open(path, fd, &status);
    if (doc) {
        CatalogNode *entry = catalog_add_record(run->catalog);
        entry->exists = true;
        entry->path = path;
        entry->title = text_or_empty(doc->database);
        entry->language = text_or_empty(doc->language);
        entry->author = text_or_empty(doc->author);
        entry->subject = normalize_subject(text_or_empty(doc->subject));
        entry->version = text_or_empty(doc->version);
        // The fields above were copied into the record's own strings, so the document can go now.
        // The descriptor is closed separately below, also when the opening failed.
        qdx_release(doc);
        host_fprintf(run->out, "%s\n", path);
        ++run->taken;
    }
    file_close(fd);
    return 1;
}

// The fields after a record's path line, in their fixed order.
void take_record_field(CatalogNode *entry, int field, const std::string &value)
{
    // The fields are 0 author, 1 subject, 2 title and 3 version. Author, title and version only
    // fill gaps, so what the compiled file says about itself wins. The subject is replaced even by
    // an empty one, because the catalog text decides where a file belongs.
    switch (field) {
    case 0:
        if (entry->author.empty())
            entry->author = value;
        break;
    case 1:
        entry->subject = normalize_subject(value);
        entry->subject_definition = false;
        break;
    case 2:
        if (entry->title.empty())
            entry->title = value;
        break;
    default:
        if (entry->version.empty())
            entry->version = value;
        break;
    }
}

// The result is used directly as an index into the switches, so callers must rule out -1 first.
int switch_by_name(const std::string &name)
{
    for (int i = 0; i < SWITCH_COUNT; ++i)
        if (ascii_strcasecmp(name.c_str(), SWITCH_NAMES[i]) == 0)
            return i;
    return -1;
}

// Every entry by its subject, for the renames: each rename moves one whole group.
using BySubject = std::unordered_map<std::string, std::vector<CatalogNode *>>;

void rename_subject(Catalog *catalog, BySubject *groups, bool *grouped, const std::string &line)
{
    // The first '=' divides the line, so a subject on the left cannot contain one. A line without
    // it, with an empty side or with equal sides is passed over silently.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    // Normalizing both sides lets "\A\\B" find the group "A/B". The match is on the whole subject:
    // renaming "A" leaves "A/B" alone.
    const std::string from = normalize_subject(trimmed(line.substr(0, equals)));
    const std::string to = normalize_subject(trimmed(line.substr(equals + 1)));
    if (from.empty() || to.empty() || from == to)
        return;
    // The groups are built at the first usable rename and kept up to date after that, so the
    // records are gone through once however many renames follow.
    if (!*grouped) {
        for (CatalogNode *entry : catalog->records)
            if (!entry->subject.empty())
                (*groups)[entry->subject].push_back(entry);
        *grouped = true;
    }
    auto found = groups->find(from);
    if (found == groups->end())
        return;
    // The group is moved out and erased before the target is looked up, because adding a new key
    // may rehash the map and make found invalid. Moved entries join the target group, so "A=B"
    // followed by "B=C" takes the entries of A on to C.
    std::vector<CatalogNode *> moved = std::move(found->second);
    groups->erase(found);
    std::vector<CatalogNode *> &target = (*groups)[to];
    for (CatalogNode *entry : moved) {
        entry->subject = to;
        target.push_back(entry);
    }
}

// The help page's lines keep their leading blanks and their empty lines; the line that ends the
// section is handed back in *line (trimmed as every other line), or *more is false at the end.
void read_help_page(Catalog *catalog, LineReader *reader, std::string *line, bool *more)
{
    // Uses read_line and not next_content, which would drop empty lines and leading blanks.
    std::string raw;
    while (read_line(reader->in, reader->charset, &raw)) {
        raw = trimmed_right(raw);
        // Only a '>' in the very first column ends the section; one behind a blank is help text.
        // The same holds for '#' below.
        if (!raw.empty() && raw[0] == '>') {
            *line = raw;
            *more = true;
            return;
        }
        if (!raw.empty() && raw[0] == '#')
            continue;
        // The first line of the section replaces the default text.
        if (!catalog->help_set) {
            // help_set stays true afterwards, so a second help section adds to the first. A
            // section without any lines leaves the text as it was.
            catalog->help_set = true;
            catalog->help = raw;
        } else {
            catalog->help += '\n';
            catalog->help += raw;
        }
    }
    *more = false;
}

}  // namespace

// Ends a line at "\n", "\r" or "\r\n". A last line without an ending is still returned; false
// means that nothing at all was left to read.
bool read_line(FILE *in, int charset, std::string *line)
{
    std::string bytes;
    int c = getc(in);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n' && c != '\r') {
        bytes.push_back(static_cast<char>(c));
        c = getc(in);
    }
    if (c == '\r') {
        // Looks one character past the '\r': a '\n' belongs to the same line end and is swallowed,
        // anything else is put back as the start of the next line.
        const int after = getc(in);
        if (after != '\n' && after != EOF)
            ungetc(after, in);
    }
    // Cuts the line at its first NUL, so the length given to the conversion agrees with what a C
    // string shows.
    bytes.resize(strnlen(bytes.c_str(), bytes.size()));
    char *converted = charset_to_utf8(charset, bytes.c_str(), static_cast<ptrdiff_t>(bytes.size()));
    if (!converted)
        out_of_memory();
    *line = converted;
    free(converted);
    return true;
}

bool read_content_line(FILE *in, int charset, std::string *line)
{
    std::string raw;
    while (read_line(in, charset, &raw)) {
        // Trimming comes first, so an indented '#' line is a comment and a line of blanks counts
        // as empty.
        raw = trimmed(raw);
        if (raw.empty() || raw[0] == '#')
            continue;
        *line = std::move(raw);
        return true;
    }
    return false;
}

// Subjects are compared as plain strings, so each must have one spelling: "\a//b/" becomes "a/b".
// Components beyond SUBJECT_MAX_DEPTH are dropped, and a subject of separators alone becomes
// empty.
std::string normalize_subject(const std::string &subject)
{
    std::string result;
    size_t depth = 0;
    size_t i = 0;
    // Invariant: result holds the components taken so far, joined by single '/'.
    while (i < subject.size() && depth < SUBJECT_MAX_DEPTH) {
        while (i < subject.size() && (subject[i] == '/' || subject[i] == '\\'))
            ++i;
        const size_t start = i;
        while (i < subject.size() && subject[i] != '/' && subject[i] != '\\')
            ++i;
        // Nothing but separators was left, as at the end of "a/b/"; leaving here avoids a trailing
        // '/'.
        if (i == start)
            break;
        if (!result.empty())
            result += '/';
        result.append(subject, start, i - start);
        ++depth;
    }
    return result;
}

// The newline goes in front of every line but the first, so the text never ends in one that the
// writer would show as an empty line.
void append_line(std::string *text, const std::string &line)
{
    if (!text->empty())
        *text += '\n';
    *text += line;
}

size_t collect_compiled_files(Catalog *catalog, const char *pathlist, const std::vector<std::string> &skip_paths,
                              FILE *out)
{
    CollectRun run{catalog, {}, out, 0};
    // An empty path has no base name to compare, so it gets no key.
    for (const std::string &path : skip_paths)
        if (!path.empty())
            run.skipped.push_back(case_key(path_basename(path.c_str())));
    host_fprintf(out, "%s", msg_translate("lumora", "searching for hypertext files\n"));
    pathlist_walk(pathlist, collect_compiled_file, &run);
    return run.taken;
}

void read_catalog_text(Catalog *catalog, FILE *in)
{
    // A record is a '>' line with the path, up to four more '>' lines for the fields, an optional
    // '!' line of keywords and then the description. The fields go by position, so one that is
    // left empty before another record needs its bare '>'; without it the next record's path line
    // would be read as a field.
    LineReader reader{in, host_charset()};
    std::string line;
    bool more = next_content(&reader, &line);
    take_inputenc(&reader, &line, &more);
    if (!more || line[0] != '>')
        return;
    NewestByName newest = index_by_name(catalog);
    while (more) {
        // Here line is a record's path line.
        const std::string path = line.substr(1);
        // Stays null for an empty path. The record's lines are still read then, only not stored,
        // so the next record starts at the right line.
        CatalogNode *entry = nullptr;
        if (path.empty()) {
            report("%s: empty pathname\n");
        } else {
            const std::u32string key = case_key(path);
            auto found = newest.find(key);
            if (found != newest.end()) {
                entry = found->second;
            } else {
                // A compiled hypertext that the walk did not find counts as missing, while any
                // other kind of file is taken to exist without a look at the disk. The new record
                // enters the map at once, so that a later record of that name completes it.
                entry = catalog_add_record(catalog);
                entry->path = path;
                entry->exists = !catalog_is_qdx_name(path);
                newest[case_key(path_basename(path.c_str()))] = entry;
            }
        }
        more = next_content(&reader, &line);
        for (int field = 0; more && line[0] == '>' && field < 4; ++field) {
            if (entry)
                take_record_field(entry, field, line.substr(1));
            more = next_content(&reader, &line);
        }
        // The '!' line is read past even when the record already has keywords, as it would
        // otherwise end up in the description.
        if (more && line[0] == '!') {
            if (entry && entry->keywords.empty())
                entry->keywords = line.substr(1);
            more = next_content(&reader, &line);
        }
        // Stops only at a '>' or at the end of the file, which is what lets the outer loop take
        // its line for a path line. A second record for the same file adds its lines to the first
        // description.
        while (more && line[0] != '>') {
            if (entry)
                append_line(&entry->description, line);
            more = next_content(&reader, &line);
        }
    }
}

void read_catalog_config(Catalog *catalog, FILE *in, const int before[SWITCH_COUNT])
{
    // The parts have a fixed order: switch lines, the keyword sections, subject definitions and
    // last the file assignments. Each loop leaves the first line that is not its own to the next
    // one.
    LineReader reader{in, host_charset()};
    std::string line;
    bool more = next_content(&reader, &line);
    take_inputenc(&reader, &line, &more);

    for (; more && (line[0] == '+' || line[0] == '-'); more = next_content(&reader, &line)) {
        const int which = switch_by_name(line.substr(1));
        // An unknown name is reported and the reading goes on. A switch that the command line has
        // set is left alone without a message.
        if (which < 0)
            message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "%s: unknown option %s\n"), DOVREL_NAME,
                           line.c_str());
        else if (before[which] == SWITCH_UNSET)
            catalog->switches[which] = line[0] == '+' ? 1 : 0;
    }

    // Shared by all the TRANS sections. No records are added while these sections are read, so the
    // groups cannot go stale.
    BySubject groups;
    bool grouped = false;
    while (more && line[0] == '>') {
        const std::string keyword = line.substr(1);
        if (ascii_strcasecmp(keyword.c_str(), "STRINGS") == 0) {
            int number = 0;
            // The position of a line selects the text it replaces: the third goes to texts[2].
            // Lines beyond TEXT_COUNT are reported one by one and dropped.
            for (more = next_content(&reader, &line); more && line[0] != '>'; more = next_content(&reader, &line)) {
                if (number < TEXT_COUNT) {
                    catalog->texts[number] = line;
                    catalog->text_set[number] = true;
                } else {
                    report("%s: too many strings\n");
                }
                ++number;
            }
        } else if (ascii_strcasecmp(keyword.c_str(), "TRANS") == 0) {
            for (more = next_content(&reader, &line); more && line[0] != '>'; more = next_content(&reader, &line))
                rename_subject(catalog, &groups, &grouped, line);
        } else if (ascii_strcasecmp(keyword.c_str(), "HELPPAGE") == 0) {
            read_help_page(catalog, &reader, &line, &more);
        } else {
            // Not a keyword, so the line is the first subject definition and stays in line for the
            // loop below. From there on the keywords are no longer recognized and count as
            // subjects.
            break;
        }
    }

    while (more && line[0] == '>') {
        const std::string subject = normalize_subject(line.substr(1));
        CatalogNode *definition = nullptr;
        if (subject.empty()) {
            report("%s: empty pathname\n");
        } else {
            // A definition is a record without a path; this is how the file lookups and
            // drop_missing_files tell it from a file.
            definition = catalog_add_record(catalog);
            definition->subject_definition = true;
            definition->subject = subject;
        }
        // A '.' ends the description as well as a '>', so no description line can start with
        // either. After an empty subject the lines are read but not stored.
        for (more = next_content(&reader, &line); more && line[0] != '.' && line[0] != '>';
             more = next_content(&reader, &line))
            if (definition)
                append_line(&definition->description, line);
    }

    if (!more || line[0] != '.')
        return;
    // Holds all the records of a base name and not just the newest, as an assignment applies to
    // every file of that name.
    std::unordered_map<std::u32string, std::vector<CatalogNode *>> by_name;
    for (CatalogNode *entry : catalog->records)
        if (!entry->path.empty())
            by_name[base_key(entry)].push_back(entry);
    // Three lines make one assignment: ".name", the subject, and a third that is read only to get
    // past it. If the file ends before the subject nothing is changed; if it ends before the third
    // line the subject has already been set. Coming last, these assignments override the subjects
    // from the files, the catalog text and the renames.
    while (more && line[0] == '.') {
        const std::u32string key = case_key(line.substr(1));
        std::string subject_line;
        if (!next_content(&reader, &subject_line))
            return;
        const std::string subject = normalize_subject(subject_line);
        auto found = by_name.find(key);
        if (found != by_name.end())
            for (CatalogNode *entry : found->second)
                entry->subject = subject;
        std::string unused;
        if (!next_content(&reader, &unused))
            return;
        more = next_content(&reader, &line);
    }
}

// Records without a path are subject definitions and stay whatever their exists flag says. The
// order of the rest is kept, and the dropped records are only taken off the list, not deleted
// here.
void drop_missing_files(Catalog *catalog)
{
    std::vector<CatalogNode *> kept;
    for (CatalogNode *record : catalog->records)
        if (record->path.empty() || record->exists)
            kept.push_back(record);
    catalog->records = std::move(kept);
}
