// Reference-index module operations: writing modules, listing, deleting, extracting and merging.
//
// Every rewrite writes the whole new index to a file of its own beside the old one and renames
// it over the old one: at every moment the index is either the old or the new file, even when
// the process is killed half-way. Rewrites take the folder's lock (ref_lock.h), so that two
// processes never build their new index from the same old one and lose each other's modules.
#include "document/ref_modules.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "document/qdx_format.h"
#include "document/ref_lock.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

struct RefRewrite {
    std::string target;
    std::string temp;
    int fd;
};

namespace {

using RefFilePtr = Owned<RefFile, ref_free>;
using RefLockPtr = Owned<RefLock, ref_lock_release>;
using RefRewritePtr = Owned<RefRewrite, ref_rewrite_abort>;

std::string native(const std::string &path)
{
    std::string name = path;
    path_to_slashes(name.data());
    return name;
}

// The operations' progress notes: messages, only when asked for.
void say(FILE *stream, int verbosity, const char *format, ...) __attribute__((format(printf, 3, 4)));
void say(FILE *stream, int verbosity, const char *format, ...)
{
    if (verbosity <= 0 || !stream)
        return;
    va_list args;
    va_start(args, format);
    message_vprintf(stream, MESSAGE_RAW, format, args);
    va_end(args);
}

// The new name must reach the disk as well as the new bytes before the rewrite counts as done.
void sync_folder_of(const std::string &target)
{
    OwnedString folder(ref_index_folder(target.c_str()));
    if (!folder)
        return;
    int fd = open(native(folder.get()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool same_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void append_entry(std::string &bytes, int type, const char *text)
{
    bytes += static_cast<char>(type);
    bytes += static_cast<char>(strlen(text) + 3);
    bytes += text;
    bytes += '\0';
}

// Opens and reads an index; NULL after the open failure was reported (a read failure is
// reported by the reader itself, as its verbosity asks).
RefFilePtr open_index(const char *path, int verbosity)
{
    int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0) {
        print_last_errno(path);
        return nullptr;
    }
    RefFile *file = ref_open(path, fd, verbosity);
    file_close(fd);
    return RefFilePtr(file);
}

// The keys of the names a user gave, compared like the modules' names.
std::vector<OwnedString> name_keys(int count, const char *const *names)
{
    std::vector<OwnedString> keys;
    for (int i = 0; i < count; i++) {
        keys.emplace_back(qdx_basename(names[i] ? names[i] : ""));
        if (!keys.back())
            out_of_memory();
    }
    return keys;
}

// The first name not used yet that names the module; -1 when none does.
int match_name(const RefModule *module, const std::vector<OwnedString> &keys,
               const std::vector<bool> &used)
{
    OwnedString key(ref_module_key(module));
    if (!key)
        out_of_memory();
    for (size_t i = 0; i < keys.size(); i++)
        if (!used[i] && utf8_casecmp(keys[i].get(), key.get()) == 0)
            return static_cast<int>(i);
    return -1;
}

// Names the user gave that no module matched.
void say_not_found(const char *const *names, const std::vector<bool> &used, FILE *stream, int verbosity)
{
    for (size_t i = 0; i < used.size(); i++)
        if (!used[i])
            say(stream, verbosity, msg_translate("lumora", "Not found: %s\n"), names[i]);
}

bool report_rewrite_failure(RefRewrite *rewrite)
{
    print_errno_text(rewrite->temp.c_str(), errno);
    return false;
}

bool commit(RefRewritePtr &rewrite)
{
    char *failed = nullptr;
    int ok = ref_rewrite_commit(rewrite.release(), &failed);
    if (!ok) {
        int saved = errno;
        print_errno_text(failed ? failed : "", saved);
    }
    free(failed);
    return ok;
}

RefRewritePtr begin(const char *target)
{
    char *failed = nullptr;
    RefRewrite *rewrite = ref_rewrite_begin(target, &failed);
    if (!rewrite)
        print_errno_text(failed ? failed : target, errno);
    free(failed);
    return RefRewritePtr(rewrite);
}

int delete_locked(const char *path, int count, const char *const *names, FILE *stream, int verbosity)
{
    RefFilePtr file = open_index(path, verbosity);
    if (!file)
        return 0;
    std::vector<OwnedString> keys = name_keys(count, names);
    std::vector<bool> used(keys.size(), false);
    RefRewritePtr rewrite = begin(path);
    if (!rewrite)
        return 0;
    int fd = ref_rewrite_descriptor(rewrite.get());
    if (!ref_write_magic(fd))
        return report_rewrite_failure(rewrite.get());
    int64_t written = 0;
    for (const RefModule *module = file->modules; module; module = module->next) {
        int named = match_name(module, keys, used);
        if (named >= 0) {
            say(stream, verbosity, msg_translate("lumora", "Deleting %s\n"), names[named]);
            used[static_cast<size_t>(named)] = true;
            continue;
        }
        if (!ref_write_module(fd, module))
            return report_rewrite_failure(rewrite.get());
        written++;
    }
    say_not_found(names, used, stream, verbosity);
    if (!ref_write_end(fd))
        return report_rewrite_failure(rewrite.get());
    if (written > 0)
        return commit(rewrite);
    say(stream, verbosity, "%s", msg_translate("lumora", "No files left\n"));
    rewrite.reset();
    if (file_unlink(path) != 0) {
        print_last_errno(path);
        return 0;
    }
    return 1;
}

int extract_locked(const char *path, int count, const char *const *names, FILE *stream,
                   int verbosity)
{
    RefFilePtr file = open_index(path, verbosity);
    if (!file)
        return 0;
    std::vector<OwnedString> keys = name_keys(count, names);
    std::vector<bool> used(keys.size(), false);
    for (const RefModule *module = file->modules; module; module = module->next) {
        if (count > 0) {
            int named = match_name(module, keys, used);
            if (named < 0)
                continue;
            used[static_cast<size_t>(named)] = true;
        }
        OwnedString base(ref_module_key(module));
        OwnedString target(base ? string_concat(base.get(), ".ref", nullptr) : nullptr);
        if (!target)
            out_of_memory();
        say(stream, verbosity, msg_translate("lumora", "Extracting %s\n"), base.get());
        // Extracting from an index in the current folder could name the index itself; one
        // module written over an index that holds more would lose all the others.
        int index_fd = file_open(path, O_RDONLY, 0);
        int old_fd = file_open(target.get(), O_RDONLY, 0);
        bool over_itself = index_fd >= 0 && old_fd >= 0 && same_file(index_fd, old_fd);
        if (index_fd >= 0)
            file_close(index_fd);
        if (old_fd >= 0)
            file_close(old_fd);
        if (over_itself && file->module_count > 1) {
            print_error_line(target.get(),
                             msg_translate("lumora", "is the index the module comes from; not extracted"));
            return 0;
        }
        RefRewritePtr rewrite = begin(target.get());
        if (!rewrite)
            return 0;
        int fd = ref_rewrite_descriptor(rewrite.get());
        if (!ref_write_magic(fd) || !ref_write_module(fd, module) || !ref_write_end(fd))
            return report_rewrite_failure(rewrite.get());
        if (!commit(rewrite))
            return 0;
    }
    say_not_found(names, used, stream, verbosity);
    return 1;
}

// The source opens as given or, for a name that is no reference index, as the reference index
// of the same name: a compiled hypertext's along the search path, any other name with ".ref".
int open_source(const char *source, std::string &opened)
{
    int fd = file_open(source, O_RDONLY, 0);
    if (fd >= 0) {
        opened = source;
        return fd;
    }
    int first_error = errno;
    int kind = file_kind_from_ext(source);
    if (kind != FILEKIND_REF) {
        OwnedString other;
        if (kind == FILEKIND_QDX) {
            OwnedString ref(path_replace_ext(source, nullptr, ".ref"));
            if (ref)
                other.reset(locate_file(ref.get()));
        } else {
            other.reset(string_concat(source, ".ref", nullptr));
        }
        if (other) {
            fd = file_open(other.get(), O_RDONLY, 0);
            if (fd >= 0) {
                opened = other.get();
                return fd;
            }
        }
    }
    errno = first_error;
    return -1;
}

int add_locked(const char *target_arg, const std::string &source_name, int source_fd,
               int delete_source, FILE *stream, int verbosity)
{
    std::string target = target_arg;
    int target_fd = file_open(target.c_str(), O_RDONLY, 0);
    if (target_fd < 0 && file_kind_from_ext(target.c_str()) != FILEKIND_REF) {
        target += ".ref";
        target_fd = file_open(target.c_str(), O_RDONLY, 0);
    }
    // Only a missing index starts afresh: one that exists but cannot be read would be replaced
    // by the source's modules alone.
    if (target_fd < 0 && errno != ENOENT) {
        print_last_errno(target.c_str());
        return 0;
    }
    struct TargetCloser {
        int fd;
        ~TargetCloser()
        {
            if (fd >= 0)
                file_close(fd);
        }
    } target_closer{target_fd};

    RefFilePtr source(ref_open(source_name.c_str(), source_fd, verbosity));
    if (!source)
        return 0;
    say(stream, verbosity, msg_translate("lumora", "adding %s\n"), source_name.c_str());
    RefFilePtr old(target_fd >= 0 ? ref_open(target.c_str(), target_fd, verbosity)
                                  : ref_new(target.c_str(), 0));
    if (!old)
        return 0;
    bool source_is_target = target_fd >= 0 && same_file(source_fd, target_fd);

    std::vector<OwnedString> source_keys;
    for (const RefModule *module = source->modules; module; module = module->next) {
        source_keys.emplace_back(ref_module_key(module));
        if (!source_keys.back())
            out_of_memory();
    }
    RefRewritePtr rewrite = begin(target.c_str());
    if (!rewrite)
        return 0;
    int fd = ref_rewrite_descriptor(rewrite.get());
    if (!ref_write_magic(fd))
        return report_rewrite_failure(rewrite.get());
    for (const RefModule *module = old->modules; module; module = module->next) {
        OwnedString key(ref_module_key(module));
        if (!key)
            out_of_memory();
        bool replaced = false;
        for (const OwnedString &source_key : source_keys)
            if (utf8_casecmp(source_key.get(), key.get()) == 0)
                replaced = true;
        if (!replaced && !ref_write_module(fd, module))
            return report_rewrite_failure(rewrite.get());
    }
    for (const RefModule *module = source->modules; module; module = module->next) {
        if (!ref_write_module(fd, module))
            return report_rewrite_failure(rewrite.get());
        say(stream, verbosity, msg_translate("lumora", "adding references for %s\n"),
            module->filename_utf8 ? module->filename_utf8 : "");
    }
    if (!ref_write_end(fd))
        return report_rewrite_failure(rewrite.get());
    if (!commit(rewrite))
        return 0;
    // Moving an index into itself leaves the merged index under the source's name.
    if (delete_source && !source_is_target && file_unlink(source_name.c_str()) != 0)
        print_last_errno(source_name.c_str());
    return 1;
}

}  // namespace

int ref_write_magic(int descriptor) { return fd_write_all(descriptor, REF_MAGIC, REF_MAGIC_SIZE); }

int ref_write_end(int descriptor)
{
    static const unsigned char end[REF_END_SIZE] = {};
    return fd_write_all(descriptor, end, sizeof end);
}

int ref_write_module(int descriptor, const RefModule *module)
{
    if (!module || module->length < 0 || (module->length > 0 && !module->entry_bytes)) {
        errno = EINVAL;
        return 0;
    }
    std::string added;
    int64_t own_count = module->count;
    if (!module->has_filename) {
        // The reader appended the made-up name to the entries; the file holds it from now on.
        if (!module->made_up_name) {
            errno = EINVAL;
            return 0;
        }
        if (strlen(module->made_up_name) > REF_STRING_MAX) {
            errno = ENAMETOOLONG;
            return 0;
        }
        append_entry(added, REF_MODULE, module->made_up_name);
        own_count--;
    }
    if (!module->has_os) {
        const char *digit = ref_os_digit(module->os);
        added += static_cast<char>(REF_OS);
        added += static_cast<char>(4);
        added += digit[0];
        added += '\0';
    }
    if (!module->has_charset)
        append_entry(added, REF_CHARSET, charset_name(module->charset));
    int64_t length = module->length + static_cast<int64_t>(added.size());
    int64_t count = own_count + (module->has_os ? 0 : 1) + (module->has_charset ? 0 : 1) +
                    (module->has_filename ? 0 : 1);
    if (own_count < 0 || length > INT32_MAX || count > INT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    unsigned char head[REF_MODULE_HEAD_SIZE];
    qdx_put_be32(head, static_cast<uint32_t>(length));
    qdx_put_be32(head + 4, static_cast<uint32_t>(count));
    return fd_write_all(descriptor, head, sizeof head) && fd_write_all(descriptor, added.data(), added.size()) &&
           fd_write_all(descriptor, module->entry_bytes, static_cast<size_t>(module->length));
}

int ref_list_contents(const char *path, FILE *stream, int show_entries, int verbosity)
{
    if (!path)
        return 0;
    OwnedString name(file_kind_from_ext(path) == FILEKIND_QDX ? path_replace_ext(path, nullptr, ".ref")
                                                              : string_dup(path));
    if (!name)
        out_of_memory();
    RefFilePtr file = open_index(name.get(), verbosity);
    if (!file)
        return 0;
    // The heading belongs to the listing that follows: program output, not a message.
    if (verbosity > 0 && stream)
        fprintf(stream, msg_translate("lumora", "Contents of %s:\n"), name.get());
    ref_list(file.get(), stream, show_entries);
    return 1;
}

int ref_delete_modules(const char *path, int count, const char *const *names, FILE *stream,
                       int verbosity)
{
    if (!path || count < 0 || (count > 0 && !names))
        return 0;
    RefLockPtr lock(ref_lock_acquire(path));
    if (!lock)
        return 0;
    return delete_locked(path, count, names, stream, verbosity);
}

int ref_extract_modules(const char *path, int count, const char *const *names, FILE *stream,
                        int verbosity)
{
    if (!path || count < 0 || (count > 0 && !names))
        return 0;
    // The files written are the indexes of the current folder: its lock is the one to take.
    RefLockPtr lock(ref_lock_acquire_folder("."));
    if (!lock)
        return 0;
    return extract_locked(path, count, names, stream, verbosity);
}

int ref_add_modules(const char *target, const char *source, int delete_source, FILE *stream,
                    int verbosity)
{
    if (!target || !source)
        return 0;
    std::string source_name;
    int source_fd = open_source(source, source_name);
    if (source_fd < 0) {
        print_last_errno(source);
        return 0;
    }
    int result = 0;
    {
        // The target is opened only under the lock: an index read before another process
        // replaced it would throw that process's modules away.
        RefLockPtr lock(ref_lock_acquire(target));
        if (lock)
            result = add_locked(target, source_name, source_fd, delete_source, stream, verbosity);
    }
    file_close(source_fd);
    return result;
}

RefRewrite *ref_rewrite_begin(const char *target, char **failed_path)
{
    if (failed_path)
        *failed_path = nullptr;
    if (!target || !*target) {
        errno = EINVAL;
        return nullptr;
    }
    OwnedString folder(ref_index_folder(target));
    if (!folder) {
        errno = ENOMEM;
        return nullptr;
    }
    unsigned pid = static_cast<unsigned>(getpid());
    std::string temp;
    int fd = -1;
    // "qd(<pid>).ref" can be left over by a dead process that had this id: never truncate it
    // (it may also be somebody's file in progress), take another free name instead.
    for (unsigned attempt = 0; attempt < 1000 && fd < 0; attempt++) {
        OwnedString name(attempt == 0 ? string_printf("qd(%u).ref", pid)
                                      : string_printf("qd(%u.%u).ref", pid, attempt));
        OwnedString path(name ? path_join(folder.get(), name.get(), nullptr) : nullptr);
        if (!path) {
            errno = ENOMEM;
            return nullptr;
        }
        temp = path.get();
        fd = open(native(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (failed_path)
            *failed_path = string_dup(temp.c_str());
        return nullptr;
    }
    // The new index keeps the permissions of the one it replaces.
    struct stat old;
    if (stat(native(target).c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);
    RefRewrite *rewrite = new (std::nothrow) RefRewrite{target, temp, fd};
    if (!rewrite) {
        close(fd);
        unlink(native(temp).c_str());
        errno = ENOMEM;
    }
    return rewrite;
}

int ref_rewrite_descriptor(const RefRewrite *rewrite) { return rewrite ? rewrite->fd : -1; }

int ref_rewrite_commit(RefRewrite *rewrite, char **failed_path)
{
    if (failed_path)
        *failed_path = nullptr;
    if (!rewrite) {
        errno = EINVAL;
        return 0;
    }
    const std::string *concerned = &rewrite->temp;
    int error = 0;
    if (fsync(rewrite->fd) != 0)
        error = errno;
    if (close(rewrite->fd) != 0 && !error)
        error = errno;
    rewrite->fd = -1;
    if (!error && rename(native(rewrite->temp).c_str(), native(rewrite->target).c_str()) != 0) {
        error = errno;
        concerned = &rewrite->target;
    }
    if (error) {
        if (failed_path)
            *failed_path = string_dup(concerned->c_str());
        ref_rewrite_abort(rewrite);
        errno = error;
        return 0;
    }
    sync_folder_of(rewrite->target);
    delete rewrite;
    return 1;
}

void ref_rewrite_abort(RefRewrite *rewrite)
{
    if (!rewrite)
        return;
    int saved = errno;
    if (rewrite->fd >= 0)
        close(rewrite->fd);
    unlink(native(rewrite->temp).c_str());
    delete rewrite;
    errno = saved;
}
