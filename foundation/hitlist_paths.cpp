/*
 * Both hit-list paths come from one helper, which reads config.qdxfold afresh on each call.
 */
#include "foundation/hitlist_paths.h"

#include <cstdlib>

#include "foundation/config.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

char *in_hypertext_folder(const char *name)
{
    char *folder = path_expand_vars(config.qdxfold);
    char *path = folder && *folder ? path_join(folder, name, nullptr) : string_dup(name);
    // Freed after the join has read it; free accepts a NULL folder.
    free(folder);
    return path;
}

}  // namespace

char *hitlist_source_path(void) { return in_hypertext_folder("zendra.bvd"); }

char *hitlist_compiled_path(void) { return in_hypertext_folder("zendra.qdx"); }
