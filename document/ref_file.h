// Reference indexes (.ref): the byte layout, the reader, the listing and the name lookups.
#pragma once

// ref_os_digit answers in a static buffer, and messages go through the process-wide route: not
// for the compiler's worker threads.

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr char REF_MAGIC[4] = {'H', 'R', 'E', 'F'};
constexpr size_t REF_MAGIC_SIZE = 4;
constexpr size_t REF_MODULE_HEAD_SIZE = 8;  // BE32 entry-byte length, BE32 entry count
constexpr size_t REF_END_SIZE = 8;          // a module head of length 0
constexpr size_t REF_ENTRY_HEAD_SIZE = 2;   // type byte, length byte (the whole entry's length)
constexpr size_t REF_ENTRY_MAX = 255;
// Longest string an entry can hold: the head and the NUL take 3 bytes, a label's line 2 more.
constexpr size_t REF_STRING_MAX = REF_ENTRY_MAX - 3;
constexpr size_t REF_LABEL_STRING_MAX = REF_ENTRY_MAX - 5;

enum RefEntryType : int {
    REF_MODULE = 0,
    REF_NODE = 1,
    REF_ALIAS = 2,
    REF_LABEL = 3,
    REF_DATABASE = 4,
    REF_OS = 5,
    REF_TITLE = 6,
    REF_CHARSET = 30,
    REF_LANGUAGE = 31,
};

struct RefEntry {
    int32_t type;
    // Into the file's data (NUL-terminated inside the entry) or the module's made-up name, in
    // the module's character set; or, when owned is set, a UTF-8 copy made by ref_to_utf8.
    char *string;
    // A label's stored line (the line number minus 1); 0 for a label without line bytes and for
    // every other type.
    uint16_t value;
    uint8_t owned;
};

struct RefModule {
    // Bytes of the entries read, as they lie in the data: a declared length beyond the last
    // entry taken is not kept, so that writing the module writes exactly its entries.
    int64_t length;
    int64_t offset;                   // of the module head, from the start of the file
    const unsigned char *entry_bytes; // the first entry byte, inside the file's data
    int64_t count;                    // entries in the array, the made-up file name included
    const char *filename;             // raw, in the module's character set
    char *filename_utf8;              // owned
    const char *database;             // raw, NULL when not given
    char *database_utf8;              // owned
    char *language;                   // owned UTF-8 copy, NULL when not given
    int os;
    int charset;
    uint8_t has_filename;
    uint8_t has_os;
    uint8_t has_charset;
    uint8_t same_base;  // the module's file name is the reference file's own base name
    RefModule *next;
    RefEntry *entries;    // count used; 3 places more than the entries the data can hold
    char *made_up_name;   // owned raw file name when the module has no file-name entry
};

struct RefFile {
    int64_t size;           // data bytes (the file's bytes after the magic)
    RefModule *modules;     // in file order
    int64_t module_count;
    int converted;          // entry strings are UTF-8 (ref_to_utf8 ran)
    char *name;             // owned copy of the path
    unsigned char *data;    // size bytes and one NUL after them
};

struct RefHit {
    RefHit *next;
    const char *filename;   // borrowed from the module, UTF-8
    const char *database;   // borrowed, may be NULL
    const char *language;   // borrowed, may be NULL
    char *node;             // owned, NULL when no page precedes an alias or label
    uint16_t line;
    char *label;            // owned, for a hit on a label
    char *alias;            // owned, for a hit on an alias
};

RefFile *ref_new(const char *path, size_t size);
// Reads the whole index from descriptor (the descriptor stays open). Messages go to the error
// stream, one line each, only at verbosity 1 or more ("(nil)" for a module not named yet).
//
// NULL, the file refused:
//   fewer than 4 bytes, or no file size                      (no message)
//   not "HREF"                        "ERROR: Illegal REF file. Magic value not found.\n"
//   7 data bytes or fewer             "Illegal REF file. file too short.\n"
//   a short read                      "read error, got %ld of %ld bytes\n"
//   an entry length below 3, or a string without its NUL inside its entry
//                                     "premature end of REF module %s in %s\n"
//   memory runs out                                          (no message)
// Repaired, the file read:
//   a module length past the data     "module len %ld exceeds file size\n"; the module ends there
//   an entry that runs past its module's end (it is not taken; the next module starts at the
//   module's end)                     "read beyond end of REF module %s in %s\n"
//   bytes left after the counted entries (the next module starts after the last entry)
//                                     "REF module %s in %s too short\n"
//   fewer entries than counted        "only %ld entries out of %ld read for module %s in %s\n"
//   no file-name entry (one is made up from the index's name)  "no filename found in %s\n"
//   repeated name, database, OS, character set or language entries (the later one counts), an
//   unknown OS or character set (taken for UTF-8): a line each
//   no OS (Atari) or no character set (the OS's): a note each, at verbosity 2 only.
// A label has a line only when its two line bytes follow its NUL.
RefFile *ref_open(const char *path, int descriptor, int verbosity);
void ref_free(RefFile *file);
RefFile *ref_to_utf8(RefFile *file);
int64_t ref_module_count(const RefFile *file);
const char *ref_os_digit(int os);
// The operating system an OS entry's string names (its first character).
int ref_os_from_string(const char *s);
char *qdx_basename(const char *path);

int ref_list(const RefFile *file, FILE *stream, int show_entries);
// The page the first matching node, alias or label belongs to; *owned is 1 when the result is
// a converted copy the caller frees.
char *ref_find_name(const RefFile *file, const char *name, uint16_t *line, int first_module_only,
                    int *owned);
RefHit *ref_search(const RefFile *file, const char *name, long *count, int *spare);
void ref_hits_free(RefHit *list);

// The UTF-8 form of an entry's string: the string itself when it is UTF-8 already, else a new
// copy stored in *converted (which the caller frees). NULL when memory runs out.
const char *ref_entry_utf8(const RefFile *file, const RefModule *module, const RefEntry *entry,
                           char **converted);
// The name two modules are compared by: qdx_basename of the module's UTF-8 file name.
char *ref_module_key(const RefModule *module);
