/*
 * Resolves file names against the folders of config.pathlist and runs directory walks over such
 * lists. Both loops let pathlist_folder cut out one element, expand its variables and move their
 * cursor on; they end at the NULL it stores after the last element, or at a trailing ';'. Each
 * folder string is heap memory that the loop frees before it goes on.
 */
#include "foundation/pathlist.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include "foundation/config.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

bool opens_for_reading(const char *path)
{
    int descriptor = file_open(path, O_RDONLY, 0);
    if (descriptor < 0)
        return false;
    file_close(descriptor);
    return true;
}

}  // namespace

char *locate_file(const char *name)
{
    if (!name || !*name)
        return nullptr;
    if (opens_for_reading(name)) {
        if (path_is_absolute(name))
            return string_dup(name);
        // The name opened relative to the current folder, so that folder makes it absolute.
        char *folder = current_dir();
        char *found = folder ? path_join(folder, name, nullptr) : nullptr;
        free(folder);
        return found;
    }
    // Only an absolute name is cut to its base name; a relative one keeps its subfolders, so
    // "sub/a.h" is tried as folder/sub/a.h.
    if (path_is_absolute(name))
        name = path_basename(name);
    if (!*name || !config.pathlist)
        return nullptr;
    for (const char *element = config.pathlist; element && *element;) {
        // An empty element would join the name below the root, which nobody means by it.
        bool empty = *element == ';';
        // This call also moves element forward, so emptiness had to be read before it.
        char *folder = pathlist_folder(element, &element);
        char *candidate = folder && !empty ? path_join(folder, name, nullptr) : nullptr;
        free(folder);
        if (candidate && opens_for_reading(candidate))
            return candidate;
        free(candidate);
    }
    return nullptr;
}

char *pathlist_folder(const char *element, const char **next)
{
    const char *end = strchr(element, ';');
    *next = end ? end + 1 : nullptr;
    size_t length = end ? static_cast<size_t>(end - element) : strlen(element);
    char *raw = string_ndup(element, static_cast<ptrdiff_t>(length));
    if (!raw || !*raw)
        return raw;  // an empty element has nothing to expand
    char *folder = path_expand_vars(raw);
    free(raw);
    return folder;
}

int pathlist_walk(const char *list, DirWalkCallback callback, void *argument)
{
    if (!list || !*list)
        return 1;
    for (const char *element = list; element && *element;) {
        char *folder = pathlist_folder(element, &element);
        if (!folder)
            return 0;
        int result = dir_walk(folder, callback, argument, 1);
        free(folder);
        if (result == 0)
            return 0;
    }
    return 1;
}
