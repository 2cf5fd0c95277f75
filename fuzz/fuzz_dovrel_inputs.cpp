// Fuzz target of dovrel's inputs: any bytes as a catalog text and a catalog configuration (split
// at the first line "===", the first byte choosing the switches of the command line), read over
// a few found hypertexts, built into the subject tree and written as the catalog source. Nothing
// of the inputs may add a command line to the source or break one: every line that starts a
// command is one the writer makes, its arguments whole quoted words, and the source is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <glib.h>

#include "foundation/messages.h"
#include "foundation/program.h"
#include "tools/dovrel/catalog_node.h"
#include "tools/dovrel/catalog_source.h"
#include "tools/dovrel/inputs.h"
#include "tools/dovrel/subject_tree.h"

const char *const program_name = "fuzz_dovrel_inputs";
int program_main(int argc, char **argv) { return 0; }

namespace {

void drop(FILE *, int, const char *) {}

FILE *sink()
{
    static FILE *stream = fopen("/dev/null", "w");
    return stream;
}

FILE *stream_of(const std::string &bytes)
{
    FILE *stream = tmpfile();
    if (stream) {
        fwrite(bytes.data(), 1, bytes.size(), stream);
        rewind(stream);
    }
    return stream;
}

bool starts_with(const std::string &text, size_t at, const char *prefix)
{
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// One quoted word as the compiler's splitter reads it, from at; false when there is none.
bool skip_quoted_word(const std::string &line, size_t *at)
{
    if (*at >= line.size() || line[*at] != '"')
        return false;
    for (size_t i = *at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
            ++i;
        else if (line[i] == '"') {
            *at = i + 1;
            return true;
        }
    }
    return false;
}

bool own_command_line(const std::string &line)
{
    if (line == "@endnode" || line == "@lang any" || line == "@inputenc UTF-8" ||
        line == "@$VER: catalog (@:\"__DATE__\")")
        return true;
    if (starts_with(line, 0, "@label __"))
        return line.size() > 9 && line.find_first_not_of("0123456789", 9) == std::string::npos;
    for (const char *command : {"@database ", "@options ", "@author ", "@subject ", "@node ", "@next ", "@prev ",
                                "@toc ", "@keywords "}) {
        if (!starts_with(line, 0, command))
            continue;
        size_t at = std::char_traits<char>::length(command);
        for (;;) {
            if (!skip_quoted_word(line, &at))
                return false;
            if (at == line.size())
                return true;
            if (line[at] != ' ')
                return false;
            ++at;
        }
    }
    return false;
}

void check_source(const std::string &source)
{
    if (!g_utf8_validate(source.data(), static_cast<gssize>(source.size()), nullptr))
        __builtin_trap();
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            __builtin_trap();  // every line of the source ends
        const std::string line = source.substr(start, end - start);
        if (line.find('\r') != std::string::npos)
            __builtin_trap();
        if (!line.empty() && line[0] == '@' && !starts_with(line, 0, "@@") && !starts_with(line, 0, "@{") &&
            !own_command_line(line))
            __builtin_trap();
        start = end + 1;
    }
}

CatalogNode *found(Catalog *catalog, const char *path, const char *title, const char *subject)
{
    CatalogNode *entry = catalog_add_record(catalog);
    entry->path = path;
    entry->exists = true;
    entry->title = title;
    entry->subject = normalize_subject(subject);
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MessageHook previous = message_set_hook(drop);
    (void)previous;
    if (size == 0)
        return 0;
    const unsigned choice = data[0];
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = rest.find("\n===\n");
    const std::string text = rest.substr(0, split);
    const std::string config = split == std::string::npos ? std::string() : rest.substr(split + 5);

    Catalog catalog;
    // Files as the walk finds them, for the records to name.
    found(&catalog, "/lib/sed.qdx", "sed\n@include x", "Documentation");
    found(&catalog, "/lib/\xC3\x84rger.qdx", "", "Docs/\"Quoted\"");
    found(&catalog, "/other/sed.qdx", "@{B}", "");
    for (int i = 0; i < SWITCH_COUNT; ++i)
        if (choice & (1u << i))
            catalog.switches[i] = (choice & 0x80) ? 0 : 1;
    int before[SWITCH_COUNT];
    for (int i = 0; i < SWITCH_COUNT; ++i)
        before[i] = catalog.switches[i];

    if (FILE *in = stream_of(text)) {
        read_catalog_text(&catalog, in);
        fclose(in);
    }
    if (FILE *in = stream_of(config)) {
        read_catalog_config(&catalog, in, before);
        fclose(in);
    }
    catalog_apply_defaults(&catalog);
    if (catalog_switch_on(&catalog, SWITCH_EXONLY))
        drop_missing_files(&catalog);
    CatalogNode *root = build_subject_tree(&catalog, sink());
    if (!root)
        return 0;
    long counter = 0;
    number_tree(root, &counter);
    check_source(catalog_source_text(&catalog, root, "/out/catalog.bvd"));
    return 0;
}
