/*
 * Takes a program from its C entry point to its result. program_start makes its own
 * NULL-terminated copy of the argument vector, program_init sets up the locale and the message
 * domain around program_main, and the copy is freed once that has returned. The remaining
 * functions are small reporters that write error or assertion text, and builders of version
 * strings.
 */
#include "foundation/startup.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "foundation/catalog.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/out_of_memory.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "foundation/utf8.h"

static const char RELEASE_DATE[] = "30-Jul-2017";

int program_init(int argc, char **argv)
{
    // The empty name selects the locale from the environment; without this call a C program stays
    // in the "C" locale.
    setlocale(LC_ALL, "");
    // The program's own resources hold the catalogs of the domain.
    bind_domain_module("lumora", nullptr);
    set_text_domain("lumora");
    bind_domain_codeset("lumora", "UTF-8");
    out_of_memory_prepare();
    int result = program_main(argc, argv);
    locale_dir_free();
    return result;
}

int program_start(int argc, char **argv)
{
    char **vector = build_utf8_argv(argc, argv);
    if (!vector)
        out_of_memory();
    // Counted afresh because the copy ends at the first NULL entry and is empty for a negative
    // argc, so argc itself could be too high.
    int count = 0;
    while (vector[count])
        ++count;
    int result = program_init(count, vector);
    strv_free(vector);
    return result;
}

void print_errno_text(const char *context, int errno_value)
{
    char *text = errno_text(errno_value);
    print_error_line(context, text);
    free(text);
}

// errno is read as the argument here, before any call made for the report can change it.
void print_last_errno(const char *context) { print_errno_text(context, errno); }

void print_nyi_rle8(const char *context)
{
    print_error_line(context, msg_translate("lumora", "NYI: BMP RLE8 compression"));
}

void assert_failed(const char *expression, const char *file, int line)
{
    // Output printed before the failure must come out before the assertion text.
    fflush(stdout);
    message_printf(stderr, MESSAGE_RAW,
                   msg_translate("lumora", "\nassertion failed: file %s, line %d:\n%s\n"), file,
                   line, expression);
    fflush(stderr);
    abort();
}

char *toolchain_version_text(void)
{
    // Pointers of 8 bytes give 64, pointers of 4 bytes give 32.
    int bits = static_cast<int>(sizeof(void *) * 8);
#if defined(__clang__)
    return string_printf("Clang %d.%d.%d, %d-bit", __clang_major__, __clang_minor__,
                         __clang_patchlevel__, bits);
#elif defined(__GNUC__)
    return string_printf("GNU C++ %d.%d.%d, %d-bit", __GNUC__, __GNUC_MINOR__,
                         __GNUC_PATCHLEVEL__, bits);
#else
    return string_printf("C++ compiler, %d-bit", bits);
#endif
}

char *version_text(void)
{
    return string_printf(msg_translate("lumora", "Version %s for %s, %s"), LUMORA_VERSION,
                         os_name(host_os()), RELEASE_DATE);
}
