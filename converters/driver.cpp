// The one road from a compiled hypertext file to a converter's writer: input, output, options.
#include "converters/driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include "compiler/options.h"
#include "document/qdx_document.h"
#include "foundation/catalog.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"

namespace {

// A folder where no candidate can be made (missing, read-only) must not keep the probe going.
constexpr long PROBE_CANDIDATES = 64;

bool same_file(int descriptor, const char *path)
{
    FileStat input;
    FileStat output;
    int saved = errno;
    bool same = file_fstat(descriptor, &input) == 0 && file_stat(path, &output) == 0 &&
                input.device == output.device && input.inode == output.inode;
    errno = saved;
    return same;
}

char *folder_of(const char *path)
{
    char *folder = path_dirname(path);
    if (folder && !*folder) {
        free(folder);
        folder = string_dup(path_is_absolute(path) ? "/" : ".");
    }
    if (!folder)
        out_of_memory();
    return folder;
}

}  // namespace

void converter_print_errno(FILE *stream, const char *name, int errno_value)
{
    char *text = errno_text(errno_value);
    message_printf(stream, MESSAGE_CONSOLE, "%s: %s: %s\n", program_name, name, text ? text : "");
    free(text);
}

void print_load_warnings(const QdxDocument *doc, FILE *stream)
{
    const char *prefix = msg_translate("lumora", "warning: ");
    const char *name = doc->filename ? doc->filename : "";
    if (doc->first_text_page == 0xFFFF)
        message_printf(stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s%s does not have any text pages\n"), prefix,
                       name);
    if (doc->compiler_version >= 7)
        message_printf(stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s%s created by compiler version %u\n"), prefix,
                       name, static_cast<unsigned>(doc->compiler_version));
}

int converter_long_filenames(const char *folder)
{
    for (long k = 0; k < PROBE_CANDIDATES; ++k) {
        long short_number = 11111111 + k;
        char short_base[32];
        char long_base[32];
        snprintf(short_base, sizeof short_base, "%ld.tmp", short_number);
        snprintf(long_base, sizeof long_base, "%ld.tmp", short_number * 10 + 1);
        char *short_path = path_join(folder, short_base, nullptr);
        char *long_path = path_join(folder, long_base, nullptr);
        if (!short_path || !long_path)
            out_of_memory();

        FileStat status;
        int answer = -1;  // -1: try the next candidate
        if (file_stat(long_path, &status) != 0) {
            if (errno == ENAMETOOLONG) {
                answer = 0;
            } else if (errno == ENOENT) {
                int descriptor = file_open(short_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (descriptor >= 0) {
                    file_close(descriptor);
                    // A file system that cuts names finds the short file under the long name.
                    int found = file_stat(long_path, &status);
                    int error = errno;
                    file_unlink(short_path);
                    answer = found != 0 && error == ENOENT;
                }
            }
        }
        free(short_path);
        free(long_path);
        if (answer >= 0)
            return answer;
    }
    return 0;
}

int run_converter(const char *input_path, CompilerOptions *opts, ConverterWriter writer,
                  int name_count, char **names, const char *default_ext)
{
    if (!opts->message_stream)
        opts->message_stream = stderr;
    if (!opts->output_stream)
        opts->output_stream = stdout;

    // 1. The message file is opened once and kept for every later file of the run.
    if (opts->message_stream == stderr && opts->error_file) {
        FILE *messages = file_fopen(opts->error_file, "w");
        if (!messages) {
            char *text = errno_text(errno);
            message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", opts->error_file, text ? text : "");
            free(text);
            return 0;
        }
        opts->message_stream = messages;
    }
    FILE *messages = opts->message_stream;

    // 2, 3. The input and its document.
    int input = file_open(input_path, O_RDONLY, 0);
    if (input < 0) {
        converter_print_errno(messages, input_path, errno);
        return 0;
    }
    int status = 0;
    QdxDocument *doc = qdx_open(input_path, input, &status);
    if (!doc) {
        file_close(input);
        message_printf(messages, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s: %s: not a QDX file\n"), program_name,
                       input_path);
        return 0;
    }

    // 4.
    print_load_warnings(doc, messages);

    // 5. The main output.
    char *output_name = nullptr;
    FILE *opened = nullptr;
    char *output_dir = nullptr;
    if (opts->output_stream != stdout) {
        output_dir = string_dup(".");
    } else if (opts->output_file) {
        output_name = strcmp(opts->output_file, "~") == 0
                          ? path_replace_ext(input_path, nullptr, default_ext)
                          : string_dup(opts->output_file);
        if (!output_name)
            out_of_memory();
        // Truncating the input would destroy the pages that are still to be read from it.
        if (same_file(input, output_name)) {
            qdx_release(doc);
            file_close(input);
            message_printf(messages, MESSAGE_CONSOLE, "%s: %s: %s\n", program_name, output_name,
                           msg_translate("lumora", "output file and input file are the same"));
            free(output_name);
            return 0;
        }
        opened = file_fopen(output_name, "wb");
        if (!opened) {
            int error = errno;
            qdx_release(doc);
            file_close(input);
            converter_print_errno(messages, output_name, error);
            free(output_name);
            return 0;
        }
        opts->output_stream = opened;
        output_dir = folder_of(output_name);
    } else {
        output_dir = string_dup(".");
    }
    if (!output_dir)
        out_of_memory();

    // 6. One probe per run: the answer is kept in the caller's options.
    if (opts->long_filenames == -1)
        opts->long_filenames = converter_long_filenames(output_dir);

    // 7.
    free(opts->output_dir);
    opts->output_dir = output_dir;
    if (opts->long_filenames == 1) {
        char *prefix = path_replace_ext(path_basename(input_path), nullptr, "_img_");
        if (!prefix)
            out_of_memory();
        free(opts->image_prefix);
        opts->image_prefix = prefix;
    }

    // 8.
    if (opts->verbosity >= 0 && opened)
        host_fprintf(stdout, msg_translate("lumora", "recompiling %s to %s\n"), input_path,
                     output_name);

    // 9. The stored options change only this file's copy.
    CompilerOptions copy;
    copy_options(&copy, opts);
    free(copy.output_file);
    copy.output_file = output_name;
    if (doc->options)
        parse_option_string(&copy, doc->options, OPTSRC_SOURCE);

    // 10.
    int result = writer(doc, &copy, name_count, names);

    // 11. The streams belong to the caller; a stream the writer opened itself is the copy's.
    char *reported_name = string_dup(copy.output_file);
    free_options_copy(&copy, opts);
    qdx_release(doc);
    file_close(input);

    // 12. Data still buffered can fail to reach the disk: that is a failed conversion.
    if (opened) {
        errno = 0;
        bool failed = fflush(opened) != 0;
        int error = errno;
        failed = failed || ferror(opened);
        errno = 0;
        if (file_fclose(opened) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        if (failed) {
            converter_print_errno(messages, reported_name ? reported_name : "", error ? error : EIO);
            result = 0;
        }
        opts->output_stream = stdout;
    }
    free(reported_name);
    free_and_null(&opts->output_dir);
    return result;
}
