/*
 * Takes path strings apart and puts them together, treating '/' and '\' alike, and maps extensions
 * and system names to codes. The folder, extension and file-kind functions all build on
 * path_basename, so they agree on where the name starts. Functions that build a path return a new
 * string for the caller to free, while the finders return pointers into the caller's own string.
 */
#include "foundation/paths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/catalog.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char *owned_copy(const std::string &text) { return string_ndup(text.data(), static_cast<ptrdiff_t>(text.size())); }

void strip_trailing_separators(std::string &text)
{
    while (!text.empty() && is_separator(text.back()))
        text.pop_back();
}

bool only_separators(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!is_separator(*s))
            return false;
    return true;
}

// The extension starts at the last '.' of the base name; NULL when the base name has none.
const char *extension_of(const char *path)
{
    // Searching the base name alone keeps folder dots out: "v1.2/readme" has no extension, while
    // all of ".profile" is one.
    return strrchr(path_basename(path), '.');
}

}  // namespace

// A drive prefix is enough without a separator after it, so "C:name" counts as absolute, and '*'
// may stand in place of the drive letter.
int path_is_absolute(const char *path)
{
    if (!path || !*path)
        return 0;
    if (is_separator(path[0]))
        return 1;
    return (is_ascii_letter(path[0]) || path[0] == '*') && path[1] == ':';
}

// Puts a single '/' between parts whatever separators they bring: "a/", "\b\" and "c" give
// "a/b/c". The closing NULL must have pointer type, because va_arg reads each argument as const
// char *.
char *path_join(const char *first, ...)
{
    if (!first)
        return nullptr;
    try {
        std::string result = first;
        strip_trailing_separators(result);
        va_list args;
        va_start(args, first);
        for (const char *part = va_arg(args, const char *); part; part = va_arg(args, const char *)) {
            while (is_separator(*part))
                ++part;
            // A part that is empty or only separators adds nothing, not even a '/'.
            if (!*part)
                continue;
            result += '/';
            result += part;
            strip_trailing_separators(result);
        }
        va_end(args);
        // A root must stay a root: stripping its separator would turn it into the current folder.
        if (result.empty() && only_separators(first))
            result.push_back('/');
        for (char &c : result)
            if (c == '\\')
                c = '/';
        return owned_copy(result);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The result points into path: "dir/" gives the empty string at its end, and "C:name", having no
// separator, gives "name".
const char *path_basename(const char *path)
{
    if (!path)
        return nullptr;
    const char *last = path_find_last_separator(path);
    if (last)
        return last + 1;
    if (is_ascii_letter(path[0]) && path[1] == ':')
        return path + 2;
    return path;
}

char *path_basename_dup(const char *path)
{
    const char *base = path_basename(path);
    return base ? string_dup(base) : nullptr;
}

char *path_dirname(const char *path)
{
    if (!path)
        return nullptr;
    const char *base = path_basename(path);
    ptrdiff_t length = base - path;
    // Drops the separators between folder and name, so "dir//file" gives "dir"; a bare name leaves
    // length 0 and gives an empty string.
    while (length > 0 && is_separator(path[length - 1]))
        --length;
    return string_ndup(path, length);
}

// Swaps the extension, or appends new_ext when there is none, even if only_if_ext is given. An
// extension that differs from only_if_ext, ignoring case, leaves a plain copy of path. Both
// extensions include their dot.
char *path_replace_ext(const char *path, const char *only_if_ext, const char *new_ext)
{
    if (!path)
        return nullptr;
    if (!new_ext)
        new_ext = "";
    const char *dot = extension_of(path);
    if (only_if_ext && dot && ascii_strcasecmp(dot, only_if_ext) != 0)
        return string_dup(path);
    try {
        if (!dot)
            return owned_copy(std::string(path) + new_ext);
        std::string extension = new_ext;
        // Capitals carry over: "PAGE.SRC" with ".out" becomes "PAGE.OUT". The test starts after
        // the dot because string_is_upper rejects whatever is not a capital, digits included.
        if (string_is_upper(dot + 1))
            for (char &c : extension)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return owned_copy(std::string(path, static_cast<size_t>(dot - path)) + extension);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

const char *path_find_separator(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = strchr(path, '/');
    return slash ? slash : strchr(path, '\\');
}

const char *path_find_last_separator(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    if (!slash)
        return backslash;
    if (!backslash)
        return slash;
    // Both point into the same string, so the larger is the later one: in "a/b\c" the backslash
    // wins.
    return slash > backslash ? slash : backslash;
}

char *path_to_slashes(char *path)
{
    if (!path)
        return nullptr;
    for (; *path; ++path)
        if (*path == '\\')
            *path = '/';
    return path;
}

int path_backslash_to_slash(char *path)
{
    int changed = 0;
    if (!path)
        return 0;
    for (; *path; ++path)
        if (*path == '\\') {
            *path = '/';
            changed = 1;
        }
    return changed;
}

void free_and_null(char **string)
{
    if (!string)
        return;
    free(*string);
    *string = nullptr;
}

// True when no character fails isupper, so the empty string passes too.
int string_is_upper(const char *s)
{
    if (!s)
        return 0;
    for (; *s; ++s)
        if (!isupper(static_cast<unsigned char>(*s)))
            return 0;
    return 1;
}

// Parses with 64 bits, then accepts only what fits in 32. Base 0 takes decimal, 0x and leading-0
// octal; leading white space is allowed, anything after the digits is not.
int string_is_number(const char *s, int is_unsigned)
{
    if (!s || !*s)
        return 0;
    char *end = nullptr;
    // Overflow is told apart only by errno, so it is cleared first and the caller's value is put
    // back at the end.
    int saved = errno;
    errno = 0;
    int result = 0;
    if (is_unsigned) {
        unsigned long long value = strtoull(s, &end, 0);
        if (errno != ERANGE && end != s && *end == '\0') {
            // A 32-bit strtoul negates a leading '-' after the range check on the digits, so
            // "-5" is a number and the magnitude is what must fit.
            const char *first = s;
            while (isspace(static_cast<unsigned char>(*first)))
                ++first;
            // For "-5" strtoull returns 2^64 - 5, and negating that gives 5 back. Testing value
            // itself would reject it, yet accept "-18446744073709551615", which is returned as 1.
            unsigned long long magnitude = (*first == '-') ? 0ULL - value : value;
            result = magnitude <= UINT32_MAX;
        }
    } else {
        long long value = strtoll(s, &end, 0);
        if (errno != ERANGE && end != s && *end == '\0')
            result = value >= INT32_MIN && value <= INT32_MAX;
    }
    errno = saved;
    return result;
}

// The fallback is copied because callers free the result.
char *current_dir(void)
{
    char *folder = fs_getcwd();
    return folder ? folder : string_dup(".");
}

const char *os_name(int os)
{
    static char buffer[256];
    switch (os) {
    case OS_UNKNOWN:
        return msg_translate("lumora", "Unknown");
    case OS_AMIGA:
        return "Amiga";
    case OS_ATARI:
        return "Atari";
    case OS_MACINTOSH:
        return "Macintosh";
    case OS_WINDOWS:
        return "Windows";
    case OS_UNIX:
        return "Unix";
    default:
        break;
    }
    // Untranslated, 7 gives "OS 7" and 10 gives "Type 0x0a". A translated format must keep the
    // same conversion, and the next such call overwrites the buffer.
    if (os >= 6 && os <= 9)
        snprintf(buffer, sizeof buffer, msg_translate("lumora", "OS %c"), '0' + os);
    else
        snprintf(buffer, sizeof buffer, msg_translate("lumora", "Type 0x%02x"),
                 static_cast<unsigned>(os));
    return buffer;
}

// Compares whole names, ignoring case, so "linux" gives OS_UNIX but "Linux 6" gives OS_UNKNOWN.
int os_from_name(const char *name)
{
    static const struct {
        const char *name;
        int os;
    } names[] = {
        {"amiga", OS_AMIGA},     {"atari", OS_ATARI},       {"TOS", OS_ATARI},
        {"macintosh", OS_MACINTOSH}, {"Mac OS X", OS_MACINTOSH}, {"Mac OS", OS_MACINTOSH},
        {"windows", OS_WINDOWS}, {"Win32", OS_WINDOWS},     {"unix", OS_UNIX},
        {"Linux", OS_UNIX},      {"SunOS", OS_UNIX},        {"Sinix", OS_UNIX},
        {"IRIX", OS_UNIX},       {"NeXTStep", OS_UNIX},     {"OS/2", OS_UNIX},
        {"DOS", OS_UNIX},        {"BeOS", OS_UNIX},
    };
    if (!name)
        return OS_UNKNOWN;
    for (const auto &entry : names)
        if (ascii_strcasecmp(name, entry.name) == 0)
            return entry.os;
    return OS_UNKNOWN;
}

int host_os(void) { return OS_UNIX; }

// The last extension decides, ignoring case: "a.ref.PNG" is an image. A name without a dot gives
// FILEKIND_NOEXT, an unlisted extension FILEKIND_UNKNOWN.
int file_kind_from_ext(const char *path)
{
    static const struct {
        const char *extension;
        int kind;
    } kinds[] = {
        {".qdx", FILEKIND_QDX},    {".ref", FILEKIND_REF},     {".rsc", FILEKIND_RSC},
        {".h", FILEKIND_HEADER},   {".rsh", FILEKIND_HEADER},  {".bvd", FILEKIND_BVD},
        {".guide", FILEKIND_GUIDE}, {".gui", FILEKIND_GUIDE},  {".iff", FILEKIND_IMAGE},
        {".ilbm", FILEKIND_IMAGE}, {".icn", FILEKIND_IMAGE},   {".img", FILEKIND_IMAGE},
        {".bmp", FILEKIND_IMAGE},  {".gif", FILEKIND_IMAGE},   {".png", FILEKIND_IMAGE},
        {".jpeg", FILEKIND_IMAGE}, {".jpg", FILEKIND_IMAGE},   {".html", FILEKIND_HTML},
        {".htm", FILEKIND_HTML},   {".xml", FILEKIND_XML},
    };
    if (!path)
        return FILEKIND_NOEXT;
    const char *dot = extension_of(path);
    if (!dot)
        return FILEKIND_NOEXT;
    for (const auto &entry : kinds)
        if (ascii_strcasecmp(dot, entry.extension) == 0)
            return entry.kind;
    return FILEKIND_UNKNOWN;
}

