// Fuzz target of the INI profile: any bytes loaded as an INI file, read every way, edited,
// written and loaded again. What is put must read back, and what is written must load as the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/profile.h"
#include "foundation/strings.h"
#include "fuzz/input_file.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_profile";

namespace {

// Every escape the writer knows, and a backslash at the very end.
const char tricky_value[] = "a \"quoted\" C:\\path\twith tab\nand line\\";

// The length is passed on explicitly, so a NUL byte inside the text does not cut the later
// comparison short. A null text counts as empty.
std::string text_of(const ProfileFile *p)
{
    size_t length = 0;
    const char *text = profile_text(p, &length);
    return text ? std::string(text, length) : std::string();
}

// Runs one key through the getters and discards what they return: whatever the value looks like,
// the conversions just have to come back. The output variables may stay unset because nothing
// reads them.
void read_key(const ProfileFile *p, const char *section, const char *key)
{
    char *text = nullptr;
    if (profile_get_string(p, section, key, &text) && text) {
        double number;
        profile_parse_double(text, &number);
    }
    // Freed outside the condition because the pointer starts as null and may still be null when
    // the lookup finds nothing.
    free(text);
    char c;
    int n;
    uint8_t byte;
    unsigned u;
    int64_t i64;
    uint64_t u64;
    profile_get_char(p, section, key, &c);
    profile_get_int(p, section, key, &n);
    profile_get_bool(p, section, key, &n);
    profile_get_ubyte(p, section, key, &byte);
    profile_get_uint(p, section, key, &u);
    profile_get_int64(p, section, key, &i64);
    profile_get_uint64(p, section, key, &u64);
}

// Reads the keys of the first sections; returns the first section's name and its first key
// (empty when there are none).
void read_all(const ProfileFile *p, std::string *first_section, std::string *first_key)
{
    size_t count = 0;
    char *names = profile_section_names(p, &count);
    const char *section = names;
    // The names lie back to back, each ended by a NUL, so the step is the length plus one: for "A"
    // then "Bc" the pointer moves 2 bytes, then 3. The limits of 16 sections and 16 keys bound the
    // work per input.
    for (size_t i = 0; names && i < count && i < 16; i++, section += strlen(section) + 1) {
        if (i == 0)
            *first_section = section;
        StrVec keys = profile_key_names(p, section);
        for (size_t k = 0; keys && keys[k] && k < 16; k++) {
            if (i == 0 && k == 0)
                *first_key = keys[k];
            read_key(p, section, keys[k]);
        }
        strv_free(keys);
        strv_free(profile_section_lines(p, section));
    }
    free(names);
}

void expect_string(const ProfileFile *p, const char *section, const char *key, const char *value)
{
    char *text = nullptr;
    if (!profile_get_string(p, section, key, &text) || !text || strcmp(text, value) != 0) {
        fprintf(stderr, "[%s] %s: put \"%s\", read back \"%s\"\n", section, key, value, text ? text : "(none)");
        abort();
    }
    free(text);
}

// Demands both that the key is found and that the value is exact, so a missing key cannot pass as
// the initial 0.
void expect_int(const ProfileFile *p, const char *section, const char *key, int value, bool as_bool)
{
    int n = 0;
    int found = as_bool ? profile_get_bool(p, section, key, &n) : profile_get_int(p, section, key, &n);
    if (!found || n != value) {
        fprintf(stderr, "[%s] %s: put %d, read back %d\n", section, key, value, n);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string folder = fuzz_work_folder("fuzz_profile");
    std::string path = folder + "/settings.ini";
    if (!fuzz_write_file(path, data, size))
        return 0;
    ProfileFile *p = profile_open(path.c_str(), "Fuzz");
    if (!p)
        abort();
    std::string section, key;
    // Reading comes before the edits, so the getters meet the input's own values and the edits
    // below can reuse a section and key taken from it.
    read_all(p, &section, &key);
    read_key(p, "PATH", "REF");

    profile_put_string(p, "Fuzz", "Key", tricky_value);
    expect_string(p, "Fuzz", "Key", tricky_value);
    if (!section.empty()) {
        profile_put_string(p, section.c_str(), "NewKey", tricky_value);
        expect_string(p, section.c_str(), "NewKey", tricky_value);
        profile_put_int(p, section.c_str(), "Number", -12345);
        expect_int(p, section.c_str(), "Number", -12345, false);
        if (!key.empty()) {
            // Overwrites a key that came from the input. The boolean has to come back as exactly
            // -1, not merely as non-zero.
            profile_put_bool(p, section.c_str(), key.c_str(), -1);
            expect_int(p, section.c_str(), key.c_str(), -1, true);
            // Replaces the -1 just stored under the same key. The plain integer getter has to
            // understand what the hex writer stored and return 48879.
            profile_put_hex(p, section.c_str(), key.c_str(), 0xbeef);
            expect_int(p, section.c_str(), key.c_str(), 0xbeef, false);
        }
        profile_delete_key(p, section.c_str(), "NewKey");
        // This value lies far below the 32-bit minimum of -2147483648, so a getter or writer that
        // narrowed it would be noticed.
        profile_put_int64(p, section.c_str(), "Wide", -1234567890123LL);
        int64_t wide = 0;
        if (!profile_get_int64(p, section.c_str(), "Wide", &wide) || wide != -1234567890123LL)
            abort();
    }
    // The new body mixes a comment line with a quoted number; the integer getter must see through
    // the quotes and return 2.
    profile_set_section_body(p, "Body", "one=1\n; comment\ntwo=\"2\"\n");
    expect_int(p, "Body", "two", 2, false);
    expect_string(p, "Fuzz", "Key", tricky_value);

    // Captured after the last edit and before writing, as the reference for the reloaded file.
    std::string text = text_of(p);
    // A write that reports failure is tolerated; the reload is checked only after a successful
    // one.
    if (profile_write(p)) {
        ProfileFile *again = profile_open(path.c_str(), "Fuzz");
        if (!again || profile_load_failed(again) || text_of(again) != text) {
            fprintf(stderr, "the written profile loads as another text\n");
            abort();
        }
        expect_string(again, "Fuzz", "Key", tricky_value);
        profile_free(again);
    }
    profile_free(p);
    fuzz_empty_folder(folder);
    return 0;
}
