/*
 * Searches a resource table linearly and returns a pointer into the table itself.
 */
#include "platform/resources.h"

const ResourceEntry *resource_find(const ResourceModule *module, uint32_t type, uint32_t name,
                                   uint32_t language)
{
    if (!module || !module->entries)
        return nullptr;
    // Entries need no order; among duplicates the first one wins.
    for (size_t i = 0; i < module->count; i++) {
        const ResourceEntry &entry = module->entries[i];
        if (entry.type == type && entry.name == name && entry.language == language)
            return &entry;
    }
    return nullptr;
}
