// Reference indexes (.ref): the byte layout, the reader, the listing and the name lookups.
#include "document/ref_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// The reader's diagnostics: one translated line each on the error stream, only when asked for.
void report(int verbosity, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Calls pass verbosity through unchanged, so level 1 already prints. The notes about missing OS
// and character set entries check for level 2 themselves before they call here.
void report(int verbosity, const char *format, ...)
{
    if (verbosity <= 0)
        return;
    va_list args;
    va_start(args, format);
    message_vprintf(stderr, MESSAGE_CONSOLE, format, args);
    va_end(args);
}

// A file name entry without an extension names a compiled hypertext all the same.
char *with_qdx_extension(char *name)
{
    // Takes over name and returns either the same pointer or a new string that replaces it. A null
    // input passes through, so a caller can wrap a conversion in this call and test once for both
    // failures. A dot at any place counts as an extension: "guide" becomes "guide.qdx",
    // "guide.txt" stays.
    if (!name || strchr(name, '.'))
        return name;
    char *longer = string_concat(name, ".qdx", nullptr);
    free(name);
    return longer;
}

// The reference file's base name without its extension: the name a module without a file-name
// entry stands for.
std::string ref_file_stem(const char *path)
{
    const char *base = path ? path_basename(path) : "";
    // The last dot decides, so "a.b.ref" gives "a.b"; a name without a dot is kept whole, and a
    // null path gives an empty stem.
    const char *dot = strrchr(base, '.');
    return dot ? std::string(base, static_cast<size_t>(dot - base)) : std::string(base);
}

// Messages can be needed before the module's file-name entry has been reached, when filename_utf8
// is still null.
const char *module_label(const RefModule *module)
{
    return module->filename_utf8 ? module->filename_utf8 : "(nil)";
}

// These are the types a name lookup can match. Titles are converted by ref_to_utf8 too but are
// never found by name.
bool is_lookup_type(int32_t type) { return type == REF_NODE || type == REF_ALIAS || type == REF_LABEL; }

// Also accepts a module whose entries array could not be allocated. It does not follow next, so
// the caller must read that pointer first.
void module_free(RefModule *module)
{
    if (!module)
        return;
    if (module->entries)
        for (int64_t i = 0; i < module->count; i++)
            if (module->entries[i].owned)
                free(module->entries[i].string);
    free(module->entries);
    free(module->filename_utf8);
    free(module->database_utf8);
    free(module->language);
    free(module->made_up_name);
    free(module);
}

// Everything the entries say about their module: file name, database, OS, character set and
// language. false only when memory runs out.
bool take_module_entry(RefFile *file, RefModule *module, RefEntry *entry, int verbosity)
{
    const char *name = file->name;
    const char *s = entry->string;
    switch (entry->type) {
    case REF_MODULE: {
        // A repeated entry is reported before the new value is stored, so the message still
        // carries the module's earlier name.
        if (module->has_filename)
            report(verbosity, msg_translate("lumora", "more than 1 filename in REF module %s of %s\n"),
                   module_label(module), name);
        module->filename = s;
        module->has_filename = 1;
        // This conversion is provisional, because the OS or character set entry may come later in
        // the module. It uses the declared character set if one has been seen, else the OS's, else
        // Atari's, which gives the messages a name to show. finish_module converts the raw string
        // again once everything is known.
        int known = module->has_charset ? module->charset
                                        : charset_for_os(module->has_os ? module->os : OS_ATARI);
        char *utf8 = with_qdx_extension(charset_to_utf8(known, s, -1));
        if (!utf8)
            return false;
        free(module->filename_utf8);
        module->filename_utf8 = utf8;
        break;
    }
    case REF_DATABASE:
        if (module->database)
            report(verbosity, msg_translate("lumora", "more than 1 database in REF module %s of %s\n"),
                   module_label(module), name);
        // Only the raw pointer is kept here; finish_module makes the UTF-8 copy when the character
        // set is final.
        module->database = s;
        break;
    case REF_OS: {
        if (module->has_os)
            report(verbosity,
                   msg_translate("lumora", "OS specified more than once in REF module %s of %s\n"),
                   module_label(module), name);
        module->has_os = 1;
        char first = s[0];
        // The value is stored even when a message follows, and has_os keeps the Atari default from
        // replacing it. For example "7" is stored as 7 and "A" as 65, both after a message. An
        // empty string has a NUL as its first character and ends in the last branch.
        module->os = ref_os_from_string(s);
        if (first == '0')
            report(verbosity, msg_translate("lumora", "unknown OS specified in REF module %s of %s\n"),
                   module_label(module), name);
        else if (first >= '6' && first <= '9')
            report(verbosity, msg_translate("lumora", "unknown os type '%c' in module %s of %s\n"),
                   first, module_label(module), name);
        else if (first < '1' || first > '5')
            report(verbosity, msg_translate("lumora", "unknown os type '%s' in module %s of %s\n"), s,
                   module_label(module), name);
        break;
    }
    case REF_CHARSET: {
        if (module->has_charset)
            report(verbosity,
                   msg_translate("lumora",
                                 "character set specified more than once in REF module %s of %s\n"),
                   module_label(module), name);
        module->has_charset = 1;
        int id = charset_from_name(s);
        if (id == CHARSET_UNKNOWN) {
            report(verbosity, msg_translate("lumora", "unknown character set %s in module %s of %s\n"),
                   s, module_label(module), name);
            // An unknown name still counts as a character set given, so finish_module does not put
            // the OS's character set in place of UTF-8.
            id = CHARSET_UTF8;
        }
        module->charset = id;
        break;
    }
    case REF_LANGUAGE: {
        if (module->language)
            report(verbosity, msg_translate("lumora", "more than 1 language in REF module %s of %s\n"),
                   module_label(module), name);
        // Kept raw until the module's character set is known for certain (finish_module).
        char *copy = string_dup(s);
        if (!copy)
            return false;
        free(module->language);
        module->language = copy;
        break;
    }
    // Nodes, aliases, labels, titles and unknown types say nothing about the module itself; the
    // caller has already put them in the entries array.
    default:
        break;
    }
    return true;
}

// Steps after the entries: defaults for what the module did not say, its name in its final
// character set, and a made-up name entry when it has none. false only when memory runs out.
bool finish_module(RefFile *file, RefModule *module, int verbosity)
{
    const char *name = file->name;
    // The OS must be settled before the character set, whose default is derived from it. has_os
    // and has_charset stay 0 for defaults, so they still tell what the index really said.
    if (!module->has_os) {
        module->os = OS_ATARI;
        if (verbosity >= 2)
            report(verbosity, msg_translate("lumora", "No OS specified in REF module %s of %s\n"),
                   module_label(module), name);
    }
    if (!module->has_charset) {
        module->charset = charset_for_os(module->os);
        if (verbosity >= 2)
            report(verbosity,
                   msg_translate("lumora", "No character set specified in REF module %s of %s\n"),
                   module_label(module), name);
    }
    std::string stem = ref_file_stem(name);
    if (module->has_filename) {
        // Starts again from the raw bytes, since the name made while reading may have used a
        // character set that a later entry overruled.
        char *utf8 = with_qdx_extension(charset_to_utf8(module->charset, module->filename, -1));
        if (!utf8)
            return false;
        free(module->filename_utf8);
        module->filename_utf8 = utf8;
        char *base = qdx_basename(utf8);
        if (!base)
            return false;
        // Compares without regard to case and without extensions: a module "Guide.qdx" in
        // "guide.ref" compares "Guide" with "guide" and sets the flag.
        module->same_base = utf8_casecmp(base, stem.c_str()) == 0;
        free(base);
    } else {
        // The stem is brought into the module's character set because the made-up entry will sit
        // among raw strings and be converted like them. The UTF-8 name is built straight from the
        // stem.
        char *raw = utf8_to_charset(module->charset, stem.c_str(), -1, nullptr);
        char *made_up = raw ? string_concat(raw, ".qdx", nullptr) : nullptr;
        free(raw);
        char *utf8 = string_concat(stem.c_str(), ".qdx", nullptr);
        // Neither string is attached to the module yet, so both are released here; a failed raw
        // conversion shows up as a null made_up.
        if (!made_up || !utf8) {
            free(made_up);
            free(utf8);
            return false;
        }
        // made_up_name is the owner; filename and the new entry merely point at the same string.
        // The entry therefore has owned set to 0, or module_free would free the string twice.
        module->made_up_name = made_up;
        module->filename = made_up;
        free(module->filename_utf8);
        module->filename_utf8 = utf8;
        module->same_base = 1;
        // The array always keeps places beyond the entries read (count + 3).
        RefEntry &entry = module->entries[module->count++];
        // The made-up entry goes to the end of the array and raises count, but module->length
        // still covers just the bytes read from the data. has_filename stays 0.
        entry = RefEntry{REF_MODULE, made_up, 0, 0};
    }
    if (module->database) {
        module->database_utf8 = charset_to_utf8(module->charset, module->database, -1);
        if (!module->database_utf8)
            return false;
    }
    // In a UTF-8 module the copy made from the entry already has the right form. Otherwise the raw
    // copy is replaced, and released only after the conversion has succeeded.
    if (module->language && module->charset != CHARSET_UTF8) {
        // Hits hand the language out as UTF-8, like the file name and the database.
        char *utf8 = charset_to_utf8(module->charset, module->language, -1);
        if (!utf8)
            return false;
        free(module->language);
        module->language = utf8;
    }
    return true;
}

// Repairs that let reading go on count as ok. Both other results make ref_open give up the whole
// file.
enum class ModuleRead { ok, damaged, no_memory };

// Reads the entries of one module lying from start to module_end in the data (module_end never
// lies past the data). An entry is only ever taken when all its bytes, its string's NUL
// included, lie inside the module; *next receives where the next module head lies.
ModuleRead read_module_entries(RefFile *file, RefModule *module, int64_t start, int64_t module_end,
                               int64_t declared_count, int64_t capacity, int verbosity,
                               int64_t *next)
{
    const unsigned char *data = file->data;
    const char *name = file->name;
    int64_t position = start;
    bool overran = false;
    // capacity (the places for entries) never binds: no entry is shorter than 3 bytes.
    while (position < module_end && module->count < declared_count && module->count < capacity) {
        int64_t left = module_end - position;
        // With a single byte left there is no length byte to read, so this test must come before
        // the access to position + 1.
        if (left < static_cast<int64_t>(REF_ENTRY_HEAD_SIZE)) {
            overran = true;
            break;
        }
        unsigned length = data[position + 1];
        const unsigned char *text = data + position + REF_ENTRY_HEAD_SIZE;
        // The length byte counts the head too, so 3 is the least that holds type, length and a
        // NUL; testing this first keeps the subtraction from wrapping. The NUL is searched for
        // only when the whole entry lies inside the module: a length of 5 searches 3 bytes. An
        // entry that runs past the end is left to the next test, which repairs instead of
        // refusing.
        if (length < 3 || (length <= left && !memchr(text, 0, length - REF_ENTRY_HEAD_SIZE))) {
            report(verbosity, msg_translate("lumora", "premature end of REF module %s in %s\n"),
                   module_label(module), name);
            return ModuleRead::damaged;
        }
        if (length > left) {
            overran = true;
            break;
        }
        // The search above has found a NUL inside the entry, so strlen stops before the entry's
        // end.
        size_t string_length = strlen(reinterpret_cast<const char *>(text));
        RefEntry &entry = module->entries[module->count];
        entry.type = data[position];
        // The string is not copied, so file->data must stay in place for as long as the entries
        // are used.
        entry.string = const_cast<char *>(reinterpret_cast<const char *>(text));
        entry.owned = 0;
        entry.value = 0;
        // Only a label that has its two line bytes after the NUL has a line; without them the
        // last two bytes are the end of its own name.
        if (entry.type == REF_LABEL && length - REF_ENTRY_HEAD_SIZE - string_length - 1 >= 2)
            entry.value = qdx_get_be16(data + position + length - 2);
        module->count++;
        if (!take_module_entry(file, module, &entry, verbosity))
            return ModuleRead::no_memory;
        // Steps by the stored length, not the string's, so bytes after the NUL are skipped and the
        // next head is found.
        position += length;
    }
    // Set before the cases below, so that bytes of an entry not taken, and bytes left over, are
    // not counted.
    module->length = position - start;
    if (overran) {
        report(verbosity, msg_translate("lumora", "read beyond end of REF module %s in %s\n"),
               module_label(module), name);
        *next = module_end;
    } else {
        // Here the entry count outweighs the declared length. With a length of 20, a count of 1
        // and an entry of 8 bytes, the next head is looked for at start + 8, not at start + 20.
        if (position < module_end)
            report(verbosity, msg_translate("lumora", "REF module %s in %s too short\n"),
                   module_label(module), name);
        *next = position;
    }
    if (module->count < declared_count)
        report(verbosity, msg_translate("lumora", "only %ld entries out of %ld read for module %s in %s\n"),
               static_cast<long>(module->count), static_cast<long>(declared_count),
               module_label(module), name);
    if (!module->has_filename)
        report(verbosity, msg_translate("lumora", "no filename found in %s\n"), name);
    return ModuleRead::ok;
}

// The next node, alias or label of module, from entry *at on, whose UTF-8 name is name; *at then
// lies after it and *page is the page it belongs to: the last node at or before it, NULL when
// none precedes it (*page starts as NULL for the first call on a module). NULL when no entry is
// left. A name that cannot be converted for want of memory matches nothing, or with
// must_convert ends the program.
const RefEntry *next_named_entry(const RefFile *file, const RefModule *module, const char *name,
                                 int64_t *at, const RefEntry **page, bool must_convert)
{
    // The position moves on before the entry is examined, so a call after a hit resumes behind it.
    // A caller that wants all matches repeats the call with the same at and page, and must reset
    // both for another module.
    while (*at < module->count) {
        const RefEntry *entry = &module->entries[(*at)++];
        // The page is updated before the name is compared, so a node that matches is its own page.
        if (entry->type == REF_NODE)
            *page = entry;
        if (!is_lookup_type(entry->type))
            continue;
        char *converted = nullptr;
        const char *text = ref_entry_utf8(file, module, entry, &converted);
        if (!text && must_convert)
            out_of_memory();
        // The comparison is exact, with case significant, and is made on UTF-8 whatever the
        // module's character set is.
        bool match = text && strcmp(text, name) == 0;
        free(converted);
        if (match)
            return entry;
    }
    return nullptr;
}

}  // namespace

// Returns an empty file with a zeroed buffer for the caller to fill. The first limit keeps size +
// 1 from wrapping to 0, the second keeps the size within the signed size field.
RefFile *ref_new(const char *path, size_t size)
{
    if (size > SIZE_MAX - 1 || static_cast<uint64_t>(size) > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    RefFile *file = static_cast<RefFile *>(calloc(1, sizeof(RefFile)));
    if (!file)
        return nullptr;
    file->name = string_dup(path ? path : "");
    // One NUL past the data: no string read from it can run past the buffer.
    file->data = static_cast<unsigned char *>(calloc(size + 1, 1));
    if (!file->name || !file->data) {
        // ref_free copes with a file of which only some parts were allocated, because calloc left
        // the other pointers null.
        ref_free(file);
        return nullptr;
    }
    file->size = static_cast<int64_t>(size);
    return file;
}

RefFile *ref_open(const char *path, int descriptor, int verbosity)
{
    // A stream that cannot seek is read from where it stands.
    lseek(descriptor, 0, SEEK_SET);
    unsigned char magic[REF_MAGIC_SIZE];
    if (fd_read_fully(descriptor, magic, sizeof magic) != sizeof magic)
        return nullptr;
    if (memcmp(magic, REF_MAGIC, sizeof magic) != 0) {
        report(verbosity, "%s", msg_translate("lumora", "ERROR: Illegal REF file. Magic value not found.\n"));
        return nullptr;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return nullptr;
    // From here on, sizes and positions count from the first byte after the magic; only
    // module->offset adds the magic back.
    int64_t size = static_cast<int64_t>(status.st_size) - static_cast<int64_t>(REF_MAGIC_SIZE);
    if (size < 0)
        return nullptr;
    // Even an index without modules needs the 8 bytes of an end record. With exactly 8 the loop
    // below does not run, and the result is a valid file with no modules.
    if (size <= 7) {
        report(verbosity, "%s", msg_translate("lumora", "Illegal REF file. file too short.\n"));
        return nullptr;
    }
    if (static_cast<uint64_t>(size) >= SIZE_MAX)
        return nullptr;
    RefFile *file = ref_new(path, static_cast<size_t>(size));
    if (!file)
        return nullptr;
    size_t got = fd_read_fully(descriptor, file->data, static_cast<size_t>(size));
    if (got != static_cast<size_t>(size)) {
        report(verbosity, msg_translate("lumora", "read error, got %ld of %ld bytes\n"),
               static_cast<long>(got), static_cast<long>(size));
        ref_free(file);
        return nullptr;
    }

    // tail points at the link to fill next, first the file's own and then the last module's, which
    // keeps the modules in file order without walking the list.
    RefModule **tail = &file->modules;
    int64_t position = 0;
    // Invariant: position lies inside the data; every module consumes at least its 8-byte
    // head, so the loop ends.
    while (size - position > static_cast<int64_t>(REF_END_SIZE)) {
        const unsigned char *head = file->data + position;
        int32_t length = static_cast<int32_t>(qdx_get_be32(head));
        int32_t count = static_cast<int32_t>(qdx_get_be32(head + 4));
        // A length of 0 is the end record. Values of 0x80000000 and above turn negative in the
        // signed type and stop the loop as well. Modules read so far are kept, and no message is
        // given.
        if (length <= 0 || count <= 0)
            break;
        int64_t start = position + static_cast<int64_t>(REF_MODULE_HEAD_SIZE);
        // The sum is made in 64 bits, so a large declared length cannot overflow before it is
        // compared with the size.
        int64_t module_end = start + length;
        if (module_end > size) {
            report(verbosity, msg_translate("lumora", "module len %ld exceeds file size\n"),
                   static_cast<long>(length));
            module_end = size;
        }
        RefModule *module = static_cast<RefModule *>(calloc(1, sizeof(RefModule)));
        // No entry is shorter than 3 bytes, so a count beyond that is never read in full.
        int64_t places = std::min<int64_t>(count, (module_end - start) / 3) + 3;
        if (module)
            module->entries = static_cast<RefEntry *>(calloc(static_cast<size_t>(places), sizeof(RefEntry)));
        if (!module || !module->entries) {
            // The module is not linked into the file yet, so ref_free would not reach it.
            module_free(module);
            ref_free(file);
            return nullptr;
        }
        *tail = module;
        // Once linked, the module belongs to the file, and the error path below needs only
        // ref_free.
        tail = &module->next;
        file->module_count++;
        module->offset = position + static_cast<int64_t>(REF_MAGIC_SIZE);
        module->entry_bytes = file->data + start;
        int64_t next = module_end;
        ModuleRead result = read_module_entries(file, module, start, module_end, count, places - 3,
                                                verbosity, &next);
        if (result == ModuleRead::ok && !finish_module(file, module, verbosity))
            result = ModuleRead::no_memory;
        // One damaged module refuses the whole index, including the modules already read.
        if (result != ModuleRead::ok) {
            ref_free(file);
            return nullptr;
        }
        position = next;
    }
    return file;
}

// Hits from ref_search and unconverted results of ref_find_name point into the file or its
// modules, so they must not be used after this call.
void ref_free(RefFile *file)
{
    if (!file)
        return;
    for (RefModule *module = file->modules; module;) {
        RefModule *next = module->next;
        module_free(module);
        module = next;
    }
    free(file->name);
    free(file->data);
    free(file);
}

// Converts in place and returns the same pointer, null included; a second call changes nothing.
RefFile *ref_to_utf8(RefFile *file)
{
    if (!file || file->converted)
        return file;
    for (RefModule *module = file->modules; module; module = module->next) {
        // Entries of a UTF-8 module keep pointing into the data with owned at 0, since
        // ref_entry_utf8 recognises them by the module's character set.
        if (module->charset == CHARSET_UTF8)
            continue;
        for (int64_t i = 0; i < module->count; i++) {
            RefEntry &entry = module->entries[i];
            // Database, OS, character set and language entries keep their raw strings. Unknown
            // types do too, as nothing here says their bytes are text.
            bool text = entry.type == REF_MODULE || is_lookup_type(entry.type) || entry.type == REF_TITLE;
            if (!text || entry.owned)
                continue;
            // An entry left unconverted for want of memory is converted on each use instead.
            if (char *utf8 = charset_to_utf8(module->charset, entry.string, -1)) {
                // The old string is not freed, because it lies in the file's data or belongs to
                // made_up_name. module->filename also goes on pointing at the raw form.
                entry.string = utf8;
                entry.owned = 1;
            }
        }
    }
    file->converted = 1;
    return file;
}

int64_t ref_module_count(const RefFile *file) { return file ? file->module_count : 0; }

// The reverse of ref_os_from_string: 7 gives "7" and 65 gives "A". The next call overwrites the
// result, so copy it if it must last.
const char *ref_os_digit(int os)
{
    static char digit[2];
    digit[0] = os >= 0 && os <= 9 ? static_cast<char>('0' + os) : static_cast<char>(os & 0xFF);
    digit[1] = '\0';
    return digit;
}

int ref_os_from_string(const char *s)
{
    if (!s)
        return OS_UNKNOWN;
    // Going through unsigned char gives bytes above 127 a value of 128 to 255 instead of a
    // negative one. "12" gives 1, since only the first character counts, and an empty string gives
    // 0.
    unsigned char first = static_cast<unsigned char>(s[0]);
    if (first >= '0' && first <= '9')
        return first - '0';
    return first;
}

char *qdx_basename(const char *path)
{
    if (!path)
        return nullptr;
    const char *base = path_basename(path);
    size_t length = strlen(base);
    // Only this extension is removed, in any case: "dir/Guide.QDX" gives "Guide", while
    // "guide.txt" stays whole. The caller frees the result.
    if (length >= 4 && ascii_strcasecmp(base + length - 4, ".qdx") == 0)
        length -= 4;
    return string_ndup(base, static_cast<ptrdiff_t>(length));
}

const char *ref_entry_utf8(const RefFile *file, const RefModule *module, const RefEntry *entry,
                           char **converted)
{
    *converted = nullptr;
    // The owned test comes first because a string converted by ref_to_utf8 is UTF-8 although
    // module->charset still names the old character set; converting it again would garble it.
    if (entry->owned || module->charset == CHARSET_UTF8)
        return entry->string;
    *converted = charset_to_utf8(module->charset, entry->string, -1);
    return *converted;
}

// A missing module or name gives the key of an empty string, not null. The caller frees the key.
char *ref_module_key(const RefModule *module)
{
    return qdx_basename(module && module->filename_utf8 ? module->filename_utf8 : "");
}

// Without show_entries, a module's heading is followed only by entries of unknown type. The result
// is 1 even when there is nothing to list.
int ref_list(const RefFile *file, FILE *stream, int show_entries)
{
    if (!file || !stream)
        return 1;
    for (const RefModule *module = file->modules; module; module = module->next) {
        host_fprintf(stream, msg_translate("lumora", "Hypertext file: %s with %ld entries\n"),
                     module->filename_utf8 ? module->filename_utf8
                                           : msg_translate("lumora", "<unnamed file>"),
                     static_cast<long>(module->count));
        for (int64_t i = 0; i < module->count; i++) {
            const RefEntry *entry = &module->entries[i];
            bool known = entry->type == REF_MODULE || is_lookup_type(entry->type) ||
                         entry->type == REF_DATABASE || entry->type == REF_OS ||
                         entry->type == REF_TITLE || entry->type == REF_CHARSET ||
                         entry->type == REF_LANGUAGE;
            if (!show_entries && known)
                continue;
            unsigned type = static_cast<unsigned>(entry->type);
            if (!show_entries) {
                host_fprintf(stream, msg_translate("lumora", " Unknown REF type %u\n"), type);
                continue;
            }
            char *converted = nullptr;
            const char *text = ref_entry_utf8(file, module, entry, &converted);
            // An entry that could not be converted is still listed, with an empty name.
            if (!text)
                text = "";
            switch (entry->type) {
            case REF_MODULE:
                host_fprintf(stream, msg_translate("lumora", " Module         %s\n"), text);
                break;
            case REF_NODE:
                host_fprintf(stream, msg_translate("lumora", " Node           %s\n"), text);
                break;
            case REF_ALIAS:
                host_fprintf(stream, msg_translate("lumora", " Alias          %s\n"), text);
                break;
            case REF_LABEL:
                host_fprintf(stream, msg_translate("lumora", " Label %5u    %s\n"),
                             static_cast<unsigned>(entry->value), text);
                break;
            case REF_DATABASE:
                host_fprintf(stream, msg_translate("lumora", " Database       %s\n"), text);
                break;
            case REF_OS:
                host_fprintf(stream, msg_translate("lumora", " OS             %s\n"),
                             os_name(ref_os_from_string(entry->string)));
                break;
            case REF_TITLE:
                host_fprintf(stream, msg_translate("lumora", " Title          %s\n"), text);
                break;
            case REF_CHARSET: {
                // The reader takes an unknown name for UTF-8; the listing says what it took.
                int id = charset_from_name(entry->string);
                host_fprintf(stream, msg_translate("lumora", " Charset        %s\n"),
                             charset_name(id == CHARSET_UNKNOWN ? CHARSET_UTF8 : id));
                break;
            }
            case REF_LANGUAGE:
                host_fprintf(stream, msg_translate("lumora", " Language       %s\n"), text);
                break;
            default:
                host_fprintf(stream, msg_translate("lumora", " Unknown REF type %u: %s\n"), type, text);
                break;
            }
            free(converted);
        }
    }
    return 1;
}

char *ref_find_name(const RefFile *file, const char *name, uint16_t *line, int first_module_only,
                    int *owned)
{
    if (owned)
        *owned = 0;
    // owned is required here, since without it the caller could not tell whether to free the
    // result.
    if (!file || !name || !owned)
        return nullptr;
    for (const RefModule *module = file->modules; module; module = module->next) {
        int64_t at = 0;
        const RefEntry *page = nullptr;
        if (const RefEntry *entry = next_named_entry(file, module, name, &at, &page, false)) {
            // Written only on a match, so the caller's value survives a failed search. For a node
            // or an alias it becomes 0.
            if (line)
                *line = entry->value;
            // A label or alias ahead of the first node has no page to return. The search ends here
            // and does not try later modules, although line has already been set.
            if (!page)
                return nullptr;
            char *converted = nullptr;
            const char *result = ref_entry_utf8(file, module, page, &converted);
            if (converted) {
                *owned = 1;
                return converted;
            }
            // This string belongs to the file and must not be changed or freed. It is null when
            // the page's name could not be converted.
            return const_cast<char *>(result);
        }
        if (first_module_only)
            break;
    }
    return nullptr;
}

// Unlike ref_find_name this collects the matches of all modules, in file order, with repeated
// names giving a hit apiece. Running out of memory ends the program, so a list is never silently
// incomplete.
RefHit *ref_search(const RefFile *file, const char *name, long *count, int *spare)
{
    if (count)
        *count = 0;
    if (spare)
        *spare = 0;
    if (!file || !name)
        return nullptr;
    RefHit *hits = nullptr;
    RefHit **tail = &hits;
    for (const RefModule *module = file->modules; module; module = module->next) {
        int64_t at = 0;
        const RefEntry *page = nullptr;
        while (const RefEntry *entry = next_named_entry(file, module, name, &at, &page, true)) {
            RefHit *hit = static_cast<RefHit *>(calloc(1, sizeof(RefHit)));
            if (!hit)
                out_of_memory();
            // These three are shared with the module, so the file must outlive the hits.
            hit->filename = module->filename_utf8;
            hit->database = module->database_utf8;
            hit->language = module->language;
            // The entry's UTF-8 name is name itself.
            if (entry->type == REF_NODE) {
                hit->node = string_dup(name);
                if (!hit->node)
                    out_of_memory();
            } else {
                hit->line = entry->value;
                char *copy = string_dup(name);
                if (!copy)
                    out_of_memory();
                if (entry->type == REF_ALIAS)
                    hit->alias = copy;
                else
                    hit->label = copy;
                // Without a preceding node, hit->node stays null from calloc, which is how a hit
                // without a page is recognised.
                if (page) {
                    char *page_converted = nullptr;
                    const char *page_text = ref_entry_utf8(file, module, page, &page_converted);
                    // Copied even when the text was borrowed, so that ref_hits_free can free node
                    // in all cases.
                    hit->node = page_text ? string_dup(page_text) : nullptr;
                    free(page_converted);
                    if (!hit->node)
                        out_of_memory();
                }
            }
            *tail = hit;
            tail = &hit->next;
            if (count)
                ++*count;
        }
    }
    return hits;
}

// Leaves filename, database and language alone, as they belong to the module.
void ref_hits_free(RefHit *list)
{
    while (list) {
        RefHit *next = list->next;
        free(list->node);
        free(list->label);
        free(list->alias);
        free(list);
        list = next;
    }
}
