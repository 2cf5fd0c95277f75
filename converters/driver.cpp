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

// The message file is opened once and kept in the caller's options for every later file of the
// run. false when it cannot be opened (reported on standard error).
bool open_message_file(CompilerOptions *opts)
{
    if (opts->message_stream != stderr || !opts->error_file)
        return true;
    FILE *messages = file_fopen(opts->error_file, "w");
    if (!messages) {
        char *text = errno_text(errno);
        message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", opts->error_file, text ? text : "");
        free(text);
        return false;
    }
    opts->message_stream = messages;
    return true;
}

// The input and its document; NULL when either fails (reported), with nothing left open.
QdxDocument *open_document(const char *input_path, FILE *messages, int *input)
{
    *input = file_open(input_path, O_RDONLY, 0);
    if (*input < 0) {
        converter_print_errno(messages, input_path, errno);
        return nullptr;
    }
    int status = 0;
    QdxDocument *doc = qdx_open(input_path, *input, &status);
    if (!doc) {
        file_close(*input);
        message_printf(messages, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s: %s: not a QDX file\n"), program_name,
                       input_path);
    }
    return doc;
}

// Where the main output of one conversion goes.
struct MainOutput {
    char *name = nullptr;    // the file opened for it; NULL for a stream of the caller's
    FILE *opened = nullptr;  // that file, which becomes the output stream for the conversion
    char *folder = nullptr;  // where exported pictures go beside it
};

// An output stream of the caller's is used as it is; else -o names a file (or "~" the input's
// name with the mode's extension), else the output is standard output. false when the file
// cannot be opened (reported).
bool open_main_output(CompilerOptions *opts, const char *input_path, int input,
                      const char *default_ext, FILE *messages, MainOutput *output)
{
    if (opts->output_stream != stdout || !opts->output_file) {
        output->folder = string_dup(".");
        if (!output->folder)
            out_of_memory();
        return true;
    }
    char *name = strcmp(opts->output_file, "~") == 0
                     ? path_replace_ext(input_path, nullptr, default_ext)
                     : string_dup(opts->output_file);
    if (!name)
        out_of_memory();
    // Truncating the input would destroy the pages that are still to be read from it.
    if (same_file(input, name)) {
        message_printf(messages, MESSAGE_CONSOLE, "%s: %s: %s\n", program_name, name,
                       msg_translate("lumora", "output file and input file are the same"));
        free(name);
        return false;
    }
    FILE *opened = file_fopen(name, "wb");
    if (!opened) {
        converter_print_errno(messages, name, errno);
        free(name);
        return false;
    }
    opts->output_stream = opened;
    output->name = name;
    output->opened = opened;
    output->folder = folder_of(name);
    return true;
}

// folder (owned) becomes the caller's output_dir for this conversion. Exported pictures are
// named after the input where it takes long names; it is probed once per run and the answer
// kept in the caller's options.
void set_picture_names(CompilerOptions *opts, const char *input_path, char *folder)
{
    if (opts->long_filenames == -1)
        opts->long_filenames = converter_long_filenames(folder);
    free(opts->output_dir);
    opts->output_dir = folder;
    if (opts->long_filenames == 1) {
        char *prefix = path_replace_ext(path_basename(input_path), nullptr, "_img_");
        if (!prefix)
            out_of_memory();
        free(opts->image_prefix);
        opts->image_prefix = prefix;
    }
}

// The writer works on a copy of the options, so that the file's stored options change only
// this file's conversion. The copy owns output_name; *reported_name receives a new copy of the
// output name as the copy ended with it.
int run_writer_on_copy(QdxDocument *doc, const CompilerOptions *opts, char *output_name,
                       ConverterWriter writer, int name_count, char **names, char **reported_name)
{
    OptionsCopy copy(opts);
    free(copy.opts.output_file);
    copy.opts.output_file = output_name;
    if (doc->options)
        parse_option_string(&copy.opts, doc->options, OPTSRC_SOURCE);
    int result = writer(doc, &copy.opts, name_count, names);
    *reported_name = string_dup(copy.opts.output_file);
    return result;
}

// Data still buffered can fail to reach the disk: that is a failed conversion. The caller's
// output stream is standard output again, for what it writes between files.
int close_main_output(CompilerOptions *opts, FILE *opened, const char *reported_name,
                      FILE *messages, int result)
{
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
    return result;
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
    // A record without streams means the standard ones.
    if (!opts->message_stream)
        opts->message_stream = stderr;
    if (!opts->output_stream)
        opts->output_stream = stdout;
    if (!open_message_file(opts))
        return 0;
    FILE *messages = opts->message_stream;
    int input = -1;
    QdxDocument *doc = open_document(input_path, messages, &input);
    if (!doc)
        return 0;
    print_load_warnings(doc, messages);

    MainOutput output;
    if (!open_main_output(opts, input_path, input, default_ext, messages, &output)) {
        qdx_release(doc);
        file_close(input);
        return 0;
    }
    set_picture_names(opts, input_path, output.folder);
    // Progress beside the compiler's own on standard output: program output, not a message.
    if (opts->verbosity >= 0 && output.opened)
        host_fprintf(stdout, msg_translate("lumora", "recompiling %s to %s\n"), input_path,
                     output.name);

    char *reported_name = nullptr;
    int result = run_writer_on_copy(doc, opts, output.name, writer, name_count, names,
                                    &reported_name);
    qdx_release(doc);
    file_close(input);
    if (output.opened)
        result = close_main_output(opts, output.opened, reported_name, messages, result);
    free(reported_name);
    free_and_null(&opts->output_dir);
    return result;
}
