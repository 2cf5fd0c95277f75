// Rewriting the global reference index from a comparison, and removing the per-file indexes it
// took in.
//
// The new index is written whole into a file of its own and renamed over the old one, so that at
// every moment the index is the old or the new one, even when the process is killed. A per-file
// index is removed only once the new global index holding its modules is in place: killed at any
// moment, every module is in the global index or still beside its hypertext.
#include "tools/morvik/rebuild.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "document/ref_modules.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/startup.h"

namespace {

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

const char *module_name(const RefModule *module)
{
    return module->filename_utf8 ? module->filename_utf8 : "";
}

void report_failed(char *failed, const char *fallback, int error)
{
    print_errno_text(failed ? failed : fallback, error);
    free(failed);
}

struct Written {
    int modules = 0;
    int added = 0;
    int deleted = 0;
    // Per found file: every one of its modules went into the new index.
    std::vector<bool> taken_whole;
};

// Writes the modules into the new file; false (errno set) when a write fails.
bool write_modules(const CheckRun *run, const CheckOptions *opts, bool may_delete, int fd, Written *written)
{
    if (!ref_write_magic(fd))
        return false;
    for (const GlobalModule &global : run->globals) {
        if (global.match == GLOBAL_UNMATCHED && may_delete) {
            say(opts, msg_translate("lumora", "Deleting %s\n"), module_name(global.module));
            written->deleted++;
            continue;
        }
        // The module beside its hypertext takes the place of this one, below.
        if (global.match == GLOBAL_MODULE && opts->add)
            continue;
        if (!ref_write_module(fd, global.module))
            return false;
        written->modules++;
    }
    written->taken_whole.assign(run->files.size(), true);
    for (const FoundModule &found : run->found) {
        // Without add a module in both places keeps the global form, and is written once; of
        // several modules of one name beside hypertexts the first found counts.
        if (!opts->add || !found.chosen) {
            written->taken_whole[found.file] = false;
            continue;
        }
        if (found.global < 0) {
            say(opts, msg_translate("lumora", "Adding %s\n"), module_name(found.module));
            written->added++;
        }
        if (!ref_write_module(fd, found.module))
            return false;
        written->modules++;
        if (!found.module->same_base)
            written->taken_whole[found.file] = false;
    }
    return ref_write_end(fd) != 0;
}

// The per-file indexes whose modules the new global index holds, after it is in place.
int remove_moved(const CheckRun *run, const CheckOptions *opts, const Written &written)
{
    int ok = 1;
    for (size_t f = 0; f < run->files.size(); ++f) {
        const FoundFile &file = run->files[f];
        if (!file.ref || ref_module_count(file.ref.get()) == 0 || !written.taken_whole[f])
            continue;
        // A compile may have put a new index there since: that one is not in the global index.
        FileIdentity now;
        if (!check_identity_of_path(file.ref_path, &now) || !check_same_identity(now, file.ref_identity)) {
            print_error_line(file.ref_path.c_str(), msg_translate("lumora", "changed since it was read; not deleted"));
            continue;
        }
        say(opts, msg_translate("lumora", "Deleting %s\n"), file.ref_path.c_str());
        if (file_unlink(file.ref_path.c_str()) != 0) {
            print_last_errno(file.ref_path.c_str());
            ok = 0;
        }
    }
    return ok;
}

}  // namespace

int rebuild_global(CheckRun *run, const CheckOptions *opts)
{
    // A hypertext that was not seen is not known to be gone.
    const bool may_delete = opts->del && run->walk_complete && run->hypertexts > 0;
    if (opts->del && !may_delete) {
        bool kept = false;
        for (const GlobalModule &global : run->globals)
            kept = kept || global.match == GLOBAL_UNMATCHED;
        if (kept)
            check_error(run->walk_complete
                            ? msg_translate("lumora", "no QDX files found in PATHS: modules of missing hypertexts are kept")
                            : msg_translate("lumora", "not every folder could be read: modules of missing hypertexts are kept"));
    }

    char *failed = nullptr;
    RefRewrite *rewrite = ref_rewrite_begin(run->global_path.c_str(), &failed);
    if (!rewrite) {
        report_failed(failed, run->global_path.c_str(), errno);
        return 0;
    }
    Written written;
    if (!write_modules(run, opts, may_delete, ref_rewrite_descriptor(rewrite), &written)) {
        // The new file's own name stays inside the rewrite; the index it was to replace is named.
        int error = errno;
        ref_rewrite_abort(rewrite);
        print_errno_text(run->global_path.c_str(), error);
        return 0;
    }
    if (written.added == 0 && written.deleted == 0)
        say(opts, "%s", msg_translate("lumora", "No changes\n"));

    if (written.modules > 0) {
        if (!ref_rewrite_commit(rewrite, &failed)) {
            report_failed(failed, run->global_path.c_str(), errno);
            return 0;
        }
    } else {
        ref_rewrite_abort(rewrite);
        if (run->global_exists && file_unlink(run->global_path.c_str()) != 0 && errno != ENOENT &&
            ref_module_count(run->global.get()) > 0) {
            print_last_errno(run->global_path.c_str());
            return 0;
        }
        // Told even when silent: the index is gone.
        message_printf(opts->output, MESSAGE_RAW, "%s", msg_translate("lumora", "No files left\n"));
    }
    return opts->move ? remove_moved(run, opts, written) : 1;
}
