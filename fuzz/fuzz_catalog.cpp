// Fuzz target of the message catalog reader: the input is taken as the German catalog of a
// domain, and a few texts are looked up in it.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/catalog.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool environment_set = [] {
        setenv("LANG", "de_DE.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANGUAGE");
        return true;
    }();
    (void)environment_set;

    // A copy of its own, so that a read past the input's end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    ResourceEntry entry = {RESOURCE_TYPE_CATALOG, RESOURCE_NAME_CATALOG, 1031, bytes.data(),
                           bytes.size()};
    ResourceModule module = {&entry, 1};
    bind_domain_module("fuzz", &module);
    for (const char *key : {"", "Open", "Close", "%" PRIu64 " bytes", "menu\x04" "Close"}) {
        const char *text = msg_translate("fuzz", key);
        if (!text || strlen(text) > 4 * size + 4096)
            abort();
    }
    for (unsigned long n : {0UL, 1UL, 2UL, 5UL, 4294967297UL})
        if (!msg_translate_plural("fuzz", "%d file", "%d files", n))
            abort();
    // The module lives on this stack frame only: nothing may keep pointing at it.
    catalog_free_catalogs();
    catalog_free_bindings();
    return 0;
}
