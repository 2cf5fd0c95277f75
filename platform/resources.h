// The resource tables linked into each program: blocks of bytes by type, name and language.
#pragma once

// The tables are constant data linked into the program; safe on the compiler's worker threads.

#include <cstddef>
#include <cstdint>

// The message catalog of one language is the resource of this type and name.
enum : uint32_t { RESOURCE_TYPE_CATALOG = 257, RESOURCE_NAME_CATALOG = 1 };

struct ResourceEntry {
    uint32_t type;
    uint32_t name;
    uint32_t language;  // a Windows language id; 0 is the neutral language
    const unsigned char *bytes;
    size_t size;
};

// One program's (or one test's) table of resources.
struct ResourceModule {
    const ResourceEntry *entries;
    size_t count;
};

// The running program's own table. Each program links exactly one generated definition of it
// (see lumora_add_resources in catalogs/CMakeLists.txt).
const ResourceModule *program_resources(void);

// The resource of exactly this type, name and language; NULL when the module has none.
const ResourceEntry *resource_find(const ResourceModule *module, uint32_t type, uint32_t name,
                                   uint32_t language);
