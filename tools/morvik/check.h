// Comparing the global reference index with the per-file indexes beside the hypertexts found
// along a folder list.
#pragma once

// Keeps its state in the caller's CheckRun; main thread only (messages, settings).

#include <cstdint>
#include <string>
#include <vector>

#include "document/ref_file.h"
#include "foundation/owned.h"
#include "tools/morvik/options.h"

using RefFilePtr = Owned<RefFile, ref_free>;

// Which file a path named when it was read: a file put in its place since is another one.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified_s = 0;
    int64_t modified_ns = 0;
};

// One compiled hypertext of the walk, with the reference index beside it when there is one.
struct FoundFile {
    std::string qdx_path;
    std::string key;       // the hypertext's name, as modules are compared
    std::string ref_path;  // the same path with ".ref"
    RefFilePtr ref;        // NULL when no index lies beside it
    FileIdentity ref_identity;
};

// One module of a per-file index.
struct FoundModule {
    size_t file;             // in CheckRun::files
    const RefModule *module;
    std::string key;
    int global = -1;         // the global module of its name, -1 when the global index lacks it
    bool chosen = false;     // the first module of its name in walk order: the one that counts
};

enum GlobalMatch : int {
    GLOBAL_UNMATCHED = 0,  // no module and no hypertext of its name was found
    GLOBAL_HYPERTEXT = 1,  // its hypertext exists but carries no module of that name
    GLOBAL_MODULE = 2,     // a found module of its name
};

struct GlobalModule {
    const RefModule *module;
    std::string key;
    int match = GLOBAL_UNMATCHED;
    size_t found = 0;  // in CheckRun::found, with GLOBAL_MODULE
};

struct CheckRun {
    std::string global_path;
    RefFilePtr global;   // an index of no modules when there was none
    bool global_exists = false;
    FileIdentity global_identity;
    std::vector<FoundFile> files;  // in walk order: folders in list order, names sorted bytewise
    std::vector<FoundModule> found;
    std::vector<GlobalModule> globals;
    int hypertexts = 0;
    int ref_files = 0;
    int modules = 0;
    // Every folder of the list and below was read: only then can a missing hypertext be told
    // from one that was not seen.
    bool walk_complete = true;
};

// Opens and loads the global index at path (with ".ref" appended when path has another
// extension and does not open) and lists its modules unless silent. A missing index is an
// empty one; one that exists but cannot be opened or read fails: 0 after the report.
int check_load_global(CheckRun *run, const std::string &path, const CheckOptions *opts);

// Walks the ';'-separated folder list for compiled hypertexts and loads the reference index
// beside each, listing them unless silent. 0 when an index beside a hypertext cannot be opened
// or read (the walk stops there); a folder that cannot be read is reported and clears
// walk_complete, and the walk goes on.
int check_walk(CheckRun *run, const char *pathlist, const CheckOptions *opts);

// Matches the modules of both sides by name and reports what either side lacks unless silent.
void check_compare(CheckRun *run, const CheckOptions *opts);

// The identity of the file open on descriptor, or at path; false when it cannot be had.
bool check_identity_of_descriptor(int descriptor, FileIdentity *identity);
bool check_identity_of_path(const std::string &path, FileIdentity *identity);
bool check_same_identity(const FileIdentity &a, const FileIdentity &b);
