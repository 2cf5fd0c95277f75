// Comparing the global reference index with the per-file indexes beside the hypertexts found
// along a folder list.
#include "tools/morvik/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/catalog.h"
#include "foundation/console.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"
#include "platform/fs.h"

namespace {

// Module names compare as the module operations compare them: utf8_casecmp, which orders
// names by their lower-cased characters and so can key a map.
struct NameLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        // Neither "Intro" nor "intro" is less than the other, so the maps and sets of
        // check_compare hold them as one key, and emplace keeps whichever came first.
        return utf8_casecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The attribute has the compiler check the arguments against the format (parameter 2, values from
// 3 on). It stands on a declaration of its own because GCC does not take it there on a definition.
void say(const CheckOptions *opts, const char *format, ...) __attribute__((format(printf, 2, 3)));
void say(const CheckOptions *opts, const char *format, ...)
{
    if (opts->silent)
        return;
    va_list args;
    va_start(args, format);
    message_vprintf(opts->output, MESSAGE_RAW, format, args);
    va_end(args);
}

// Takes over a malloc'd text: the copy is returned and the original freed, so callers can wrap a C
// function's result directly. NULL counts as a failed allocation.
std::string owned_or_die(char *text)
{
    if (!text)
        out_of_memory();
    std::string copy = text;
    free(text);
    return copy;
}

std::string module_key(const RefModule *module) { return owned_or_die(ref_module_key(module)); }

// The pointer still belongs to the module. A missing name becomes an empty text, so that "%s" is
// never handed NULL.
const char *module_name(const RefModule *module)
{
    return module->filename_utf8 ? module->filename_utf8 : "";
}

void fill_identity(const struct stat &info, FileIdentity *identity)
{
    identity->device = static_cast<uint64_t>(info.st_dev);
    identity->inode = static_cast<uint64_t>(info.st_ino);
    identity->size = static_cast<int64_t>(info.st_size);
    identity->modified_s = static_cast<int64_t>(info.st_mtim.tv_sec);
    identity->modified_ns = static_cast<int64_t>(info.st_mtim.tv_nsec);
}

// Reads an index from an open descriptor; NULL after saying why.
RefFilePtr load_index(const std::string &path, int descriptor, const CheckOptions *opts)
{
    // The descriptor stays the caller's: both callers close it after this returns, whether or not
    // the index could be read.
    RefFilePtr file(ref_open(path.c_str(), descriptor, opts->verbosity));
    if (!file)
        print_error_line(path.c_str(), msg_translate("lumora", "can not be read as a reference index"));
    return file;
}

void list_global(const CheckRun *run, const CheckOptions *opts)
{
    if (opts->silent)
        return;
    FILE *out = opts->output;
    host_fprintf(out, "\n");
    host_fprintf(out, "%s", msg_translate("lumora", "Modulename      Offset    Length\n"));
    host_fprintf(out, "%s", msg_translate("lumora", "------------   -------   -------\n"));
    // The name column pads to 12 characters but does not cut, so a longer name pushes its numbers
    // to the right.
    for (const RefModule *module = run->global->modules; module; module = module->next)
        host_fprintf(out, "%-12s   %7ld   %7ld\n", module_name(module), static_cast<long>(module->offset),
                     static_cast<long>(module->length));
    say(opts, msg_translate("lumora", "found %d modules in %s\n"),
        static_cast<int>(ref_module_count(run->global.get())), run->global_path.c_str());
}

struct Walk {
    CheckRun *run;
    const CheckOptions *opts;
};

// One compiled hypertext: counted, listed, and its reference index loaded when it has one.
// false when that index exists but cannot be opened or read.
bool visit_hypertext(Walk &walk, const std::string &path)
{
    CheckRun *run = walk.run;
    const CheckOptions *opts = walk.opts;
    FILE *out = opts->output;
    const char *base = path_basename(path.c_str());
    // Counted before the index is looked at, so the total includes hypertexts without an index and
    // one whose index then stops the walk.
    run->hypertexts++;
    if (!opts->silent)
        host_fprintf(out, "%-12s", base);
    FoundFile found;
    found.qdx_path = path;
    found.key = owned_or_die(qdx_basename(path.c_str()));
    found.ref_path = owned_or_die(path_replace_ext(path.c_str(), nullptr, ".ref"));
    // A missing index is an ordinary case: the hypertext is still recorded, with its key and no
    // ref, and check_compare can match a global module by that key alone.
    int fd = file_open(found.ref_path.c_str(), O_RDONLY, 0);
    if (fd < 0 && errno != ENOENT) {
        // Saved at once, because the output that finishes the begun table row may change errno
        // before it is reported.
        int error = errno;
        if (!opts->silent)
            host_fprintf(out, "\n");
        print_errno_text(found.ref_path.c_str(), error);
        return false;
    }
    // The identity is taken first, even with no global index to compare, since it also fills the
    // record. Device and inode alone decide, so the global index is recognised under another path
    // or through a link as well.
    if (fd >= 0 && check_identity_of_descriptor(fd, &found.ref_identity) && run->global_exists &&
        found.ref_identity.device == run->global_identity.device &&
        found.ref_identity.inode == run->global_identity.inode) {
        // The global index lying beside a hypertext of its name is no per-file index of it.
        file_close(fd);
        // From here on the hypertext is treated like one without an index: not counted in
        // ref_files, but still added to the files.
        fd = -1;
    }
    if (fd >= 0) {
        run->ref_files++;
        if (!opts->silent)
            host_fprintf(out, "   +REF   ");
        found.ref = load_index(found.ref_path, fd, opts);
        // Closed before the result is tested, so the failing return does not leave the descriptor
        // open.
        file_close(fd);
        if (!found.ref)
            return false;
        // The first module continues the hypertext's row. Later ones start a row indented by 22
        // columns: 12 for the name and 10 for "   +REF   ".
        bool first = true;
        for (const RefModule *module = found.ref->modules; module; module = module->next) {
            run->modules++;
            if (!opts->silent) {
                if (!first)
                    host_fprintf(out, "\n%22s", "");
                host_fprintf(out, "%-12s %c %7ld   %7ld", module_name(module), module->same_base ? ' ' : '!',
                             static_cast<long>(module->offset), static_cast<long>(module->length));
            }
            first = false;
        }
    }
    if (!opts->silent)
        host_fprintf(out, "\n");
    // Reached only when nothing failed. The record takes the loaded index along, and check_compare
    // later keeps pointers to its modules, so the files must outlive the found list.
    run->files.push_back(std::move(found));
    return true;
}

// The names of a folder in bytewise order, so that the same tree is always walked the same
// way; false (reported) when the folder cannot be read to its end.
bool folder_names(const std::string &folder, std::vector<std::string> &names)
{
    DIR *directory = fs_opendir(folder.c_str());
    if (!directory) {
        print_last_errno(folder.c_str());
        return false;
    }
    for (;;) {
        // readdir returns NULL both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call so that a value left by something else is not taken for a
        // read error.
        errno = 0;
        const struct dirent *entry = readdir(directory);
        if (!entry)
            break;
        // Without this, the walk would enter the same folder again through "." and climb out of it
        // through "..".
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Kept before closedir, which may set errno itself.
    int error = errno;
    closedir(directory);
    if (error) {
        print_errno_text(folder.c_str(), error);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// false when the walk must stop.
bool walk_folder(Walk &walk, const std::string &folder)
{
    std::vector<std::string> names;
    if (!folder_names(folder, names)) {
        // An unreadable folder does not stop the walk: the names read so far are dropped, the
        // result is marked incomplete, and the remaining folders are still visited.
        walk.run->walk_complete = false;
        return true;
    }
    for (const std::string &name : names) {
        std::string path = owned_or_die(path_join(folder.c_str(), name.c_str(), nullptr));
        struct stat info;
        if (fs_lstat(path.c_str(), &info) != 0) {
            // A file removed since the folder was read was no hypertext of the folder any more.
            if (errno != ENOENT) {
                print_last_errno(path.c_str());
                walk.run->walk_complete = false;
            }
            continue;
        }
        // As every walk of the folder list does: a link to a folder is not entered (one that
        // points upwards would never end), a link to a file counts as that file.
        if (S_ISDIR(info.st_mode)) {
            // A false from any depth is passed straight up, so one unreadable index ends the whole
            // walk and not just its folder.
            if (!walk_folder(walk, path))
                return false;
            continue;
        }
        // For a link, fs_stat overwrites info with the target's data, which the next test then
        // sees. Dangling links and links to anything but a regular file are passed over silently.
        if (S_ISLNK(info.st_mode) && (fs_stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
            continue;
        if (!S_ISREG(info.st_mode) || file_kind_from_ext(path.c_str()) != FILEKIND_QDX)
            continue;
        // The catalog of all hypertexts is no hypertext of its own in the global index.
        if (ascii_strcasecmp(path_basename(path.c_str()), "all.qdx") == 0)
            continue;
        if (!visit_hypertext(walk, path))
            return false;
    }
    return true;
}

}  // namespace

bool check_identity_of_descriptor(int descriptor, FileIdentity *identity)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    // On failure the identity is left untouched and errno still holds the reason, which
    // check_load_global prints.
    fill_identity(info, identity);
    return true;
}

bool check_identity_of_path(const std::string &path, FileIdentity *identity)
{
    struct stat info;
    if (fs_stat(path.c_str(), &info) != 0)
        return false;
    fill_identity(info, identity);
    return true;
}

bool check_same_identity(const FileIdentity &a, const FileIdentity &b)
{
    // Device and inode say that it is the same file, size and times that it has not been changed
    // since. A file rewritten in place therefore compares as different.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_s == b.modified_s &&
           a.modified_ns == b.modified_ns;
}

int check_load_global(CheckRun *run, const std::string &path, const CheckOptions *opts)
{
    std::string name = path;
    int fd = file_open(name.c_str(), O_RDONLY, 0);
    int error = fd < 0 ? errno : 0;
    // A name without the index extension gets a second try: "all" is opened as "all.ref" when
    // "all" does not exist. If both are missing, the extended name remains the path of the new
    // index.
    if (fd < 0 && error == ENOENT && file_kind_from_ext(name.c_str()) != FILEKIND_REF) {
        name += ".ref";
        fd = file_open(name.c_str(), O_RDONLY, 0);
        error = fd < 0 ? errno : 0;
    }
    // Only a missing index starts empty: one that is there but cannot be read would lose every
    // module it holds in the rewrite.
    if (fd < 0 && error != ENOENT) {
        print_errno_text(name.c_str(), error);
        return 0;
    }
    run->global_path = name;
    say(opts, msg_translate("lumora", "analyzing %s...\n"), name.c_str());
    if (fd >= 0) {
        // visit_hypertext compares against this identity, so the global index has to be loaded
        // before the folders are walked.
        run->global_exists = check_identity_of_descriptor(fd, &run->global_identity);
        if (!run->global_exists)
            print_last_errno(name.c_str());
        else
            run->global = load_index(name, fd, opts);
        file_close(fd);
        // Both failures, no identity and no readable index, end here after the descriptor is
        // closed and the reason printed.
        if (!run->global)
            return 0;
    } else {
        run->global.reset(ref_new(name.c_str(), 0));
        if (!run->global)
            out_of_memory();
    }
    // The entries follow the order of the index and point into its module list, so they are valid
    // only as long as run->global is kept.
    for (const RefModule *module = run->global->modules; module; module = module->next)
        run->globals.push_back(GlobalModule{module, module_key(module)});
    list_global(run, opts);
    return 1;
}

int check_walk(CheckRun *run, const char *pathlist, const CheckOptions *opts)
{
    // Without a folder list there is nothing to search, which counts as success and leaves the
    // totals as they were.
    if (!pathlist || !*pathlist)
        return 1;
    FILE *out = opts->output;
    if (!opts->silent) {
        say(opts, "%s", msg_translate("lumora", "searching QDX files in PATHS...\n"));
        host_fprintf(out, "\n");
        host_fprintf(out, "%s", msg_translate("lumora", "QDX-Name       REF?   Modulename   !  Offset    Length\n"));
        host_fprintf(out, "%s", msg_translate("lumora", "------------   ----   ------------ - -------   -------\n"));
    }
    Walk walk{run, opts};
    // pathlist_folder moves element on to the rest of the list while returning the current folder.
    for (const char *element = pathlist; element && *element;) {
        OwnedString folder(pathlist_folder(element, &element));
        if (!folder)
            out_of_memory();
        // An empty element names no folder.
        if (*folder && !walk_folder(walk, folder.get()))
            return 0;
    }
    if (!opts->silent) {
        unsigned long hypertexts = static_cast<unsigned long>(run->hypertexts);
        unsigned long refs = static_cast<unsigned long>(run->ref_files);
        unsigned long modules = static_cast<unsigned long>(run->modules);
        host_fprintf(out, "\n");
        say(opts, msg_translate_plural("lumora", "%d QDX-File", "%d QDX-Files", hypertexts), run->hypertexts);
        say(opts, "%s", msg_translate("lumora", " and "));
        say(opts, msg_translate_plural("lumora", "%d REF-File", "%d REF-Files", refs), run->ref_files);
        say(opts, msg_translate_plural("lumora", " (%d modul)", " (%d modules)", modules), run->modules);
        say(opts, "%s", msg_translate("lumora", " found in PATHS\n"));
        host_fprintf(out, "\n");
    }
    return 1;
}

void check_compare(CheckRun *run, const CheckOptions *opts)
{
    say(opts, "%s", msg_translate("lumora", "Comparing...\n"));
    std::map<std::string, size_t, NameLess> first_found;
    std::set<std::string, NameLess> hypertexts;
    for (size_t f = 0; f < run->files.size(); ++f) {
        // Added even without an index, so that a global module can still be matched to the
        // hypertext itself.
        hypertexts.insert(run->files[f].key);
        if (!run->files[f].ref)
            continue;
        for (const RefModule *module = run->files[f].ref->modules; module; module = module->next) {
            FoundModule found{f, module, module_key(module)};
            // The size is read before the push, so it is the index this module is about to get.
            // With "a", "b", "A" found in turn, "a" maps to 0, and "A" at index 2 is not chosen.
            // Walk order thus decides between duplicates.
            found.chosen = first_found.emplace(found.key, run->found.size()).second;
            run->found.push_back(std::move(found));
        }
    }
    std::map<std::string, int, NameLess> first_global;
    for (size_t g = 0; g < run->globals.size(); ++g) {
        GlobalModule &global = run->globals[g];
        // When the global index holds a name twice, found modules refer to its first entry, yet
        // each of the entries gets its own match below.
        first_global.emplace(global.key, static_cast<int>(g));
        auto found = first_found.find(global.key);
        if (found != first_found.end()) {
            // A module found in a per-file index takes precedence; the bare hypertext name counts
            // only when there is none.
            global.match = GLOBAL_MODULE;
            global.found = found->second;
        } else if (hypertexts.count(global.key)) {
            global.match = GLOBAL_HYPERTEXT;
        }
    }
    // A separate pass, because first_global must be complete first. Duplicates that were not
    // chosen are linked too, and -1 marks a name the global index lacks.
    for (FoundModule &found : run->found) {
        auto global = first_global.find(found.key);
        found.global = global == first_global.end() ? -1 : global->second;
    }
    for (const GlobalModule &global : run->globals)
        if (global.match == GLOBAL_UNMATCHED)
            say(opts, msg_translate("lumora", "QDX-File for module \"%s\" from %s not found in PATHS\n"),
                module_name(global.module), run->global_path.c_str());
    for (const FoundModule &found : run->found)
        if (found.global < 0)
            say(opts, msg_translate("lumora", "%s: module \"%s\" not found in %s\n"),
                path_basename(run->files[found.file].ref_path.c_str()), module_name(found.module),
                run->global_path.c_str());
}
