// An INI file held in memory as one text that reads search and writes edit in place.
#pragma once

// Each object keeps its own text: one thread at a time per object; the library uses them from the
// main thread only.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/strings.h"

struct ProfileFile;

// Lifecycle. profile_open returns the object even when loading failed; it then holds no text.
ProfileFile *profile_new(const char *path);
ProfileFile *profile_open(const char *path, const char *app_name);
int profile_load(ProfileFile *p, const char *app_name);
void profile_free(ProfileFile *p);

// Replaces the file by the text through a temporary file; 1 when every byte reached the disk.
int profile_write(ProfileFile *p);

int profile_is_new(const ProfileFile *p);
// 1 when the file exists but could not be read: such an object holds no text and never writes.
int profile_load_failed(const ProfileFile *p);
int profile_is_dirty(const ProfileFile *p);
const char *profile_get_path(const ProfileFile *p);
// The words are borrowed and must outlive the object.
ProfileFile *profile_set_bool_words(ProfileFile *p, const char *true_word, const char *false_word);
// The whole text (borrowed, NUL-terminated, NULL before a load) and its length.
const char *profile_text(const ProfileFile *p, size_t *length);

// Typed reads: 1 when the key was found, else 0.
int profile_get_string(const ProfileFile *p, const char *section, const char *key, char **out);
int profile_get_char(const ProfileFile *p, const char *section, const char *key, char *out);
int profile_get_int(const ProfileFile *p, const char *section, const char *key, int *out);
int profile_get_bool(const ProfileFile *p, const char *section, const char *key, int *out);
int profile_get_ubyte(const ProfileFile *p, const char *section, const char *key, uint8_t *out);
int profile_get_uint(const ProfileFile *p, const char *section, const char *key, unsigned *out);
int profile_get_int64(const ProfileFile *p, const char *section, const char *key, int64_t *out);
int profile_get_uint64(const ProfileFile *p, const char *section, const char *key, uint64_t *out);

// Writes: 1 on success, 0 when p or the value is NULL or memory runs out.
int profile_put_string(ProfileFile *p, const char *section, const char *key, const char *value);
int profile_put_raw(ProfileFile *p, const char *section, const char *key, const char *value);
int profile_put_char(ProfileFile *p, const char *section, const char *key, char value);
int profile_put_int(ProfileFile *p, const char *section, const char *key, int n);
int profile_put_bool(ProfileFile *p, const char *section, const char *key, int b);
int profile_put_ubyte(ProfileFile *p, const char *section, const char *key, uint8_t n);
int profile_put_hex(ProfileFile *p, const char *section, const char *key, unsigned n);
int profile_put_int64(ProfileFile *p, const char *section, const char *key, int64_t n);
int profile_put_uint64(ProfileFile *p, const char *section, const char *key, uint64_t n);
// 1 when a line was removed.
int profile_delete_key(ProfileFile *p, const char *section, const char *key);

// Every section name, each NUL-terminated, one more NUL at the end; free with free().
char *profile_section_names(const ProfileFile *p, size_t *count);
// The key names and the body lines of one section; free with strv_free. NULL when missing.
StrVec profile_key_names(const ProfileFile *p, const char *section);
StrVec profile_section_lines(const ProfileFile *p, const char *section);
// Replaces the whole body of a section (adding the section when missing) by text.
int profile_set_section_body(ProfileFile *p, const char *section, const char *text);

// Numbers as text with '.' as the decimal separator whatever the locale says.
char *profile_format_double(double value);
int profile_parse_double(const char *text, double *out);
