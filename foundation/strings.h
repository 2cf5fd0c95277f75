// Owned byte strings, the growable string buffer, string vectors and singly linked lists.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

#include <cstdarg>
#include <cstddef>

// out_of_memory: where a caller of these allocations has no failure result to give.
#include "foundation/out_of_memory.h"

// A growable, always NUL-terminated byte buffer. The capacity is a power of two and always
// greater than the length, so data[length] is the terminating NUL.
struct StrBuf {
    char *data;
    size_t length;
    size_t capacity;
};

// A NULL-terminated array of owned strings.
using StrVec = char **;

// One cell of a singly linked list; a list is the pointer to its first cell.
struct ListCell {
    ListCell *next;
    void *value;
};

// Plain strings. Every char * result is new and belongs to the caller (free with free()).
char *string_dup(const char *s);
char *string_ndup(const char *s, ptrdiff_t n);
char *string_concat(const char *first, ...);
char *string_vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
char *string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *string_trim_right(char *s);
char *string_trim_left(char *s);
char *string_trim(char *s);
char *string_copy_end(char *dst, const char *src);
int ascii_strcasecmp(const char *a, const char *b);
int ascii_strncasecmp(const char *a, const char *b, size_t n);
int hex_digit_value(int character);
char *url_decode_range(const char *begin, const char *end, const char *reject);
char *url_decode(const char *s, const char *reject);

// String vectors.
StrVec string_split(const char *s, const char *separator, int max);
char *strv_join(const char *separator, const char *const *vector);
size_t strv_length(const char *const *vector);
void strv_free(StrVec vector);

// String buffers. A negative position means the end, a negative count the whole string.
StrBuf *strbuf_new(size_t hint);
StrBuf *strbuf_new_from(const char *s);
StrBuf *strbuf_insert(StrBuf *buffer, ptrdiff_t position, const char *s, ptrdiff_t n);
StrBuf *strbuf_insert_char(StrBuf *buffer, ptrdiff_t position, char byte);
StrBuf *strbuf_append_len(StrBuf *buffer, const char *s, ptrdiff_t n);
StrBuf *strbuf_append(StrBuf *buffer, const char *s);
StrBuf *strbuf_append_char(StrBuf *buffer, char byte);
void strbuf_vprintf(StrBuf *buffer, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
void strbuf_printf(StrBuf *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
void strbuf_truncate(StrBuf *buffer, size_t n);
void strbuf_set_length(StrBuf *buffer, size_t n);
// Frees the record; with free_text 0 the text is handed to the caller instead of freed.
char *strbuf_free(StrBuf *buffer, int free_text);

// Lists. Each operation returns the (possibly new) head.
ListCell *list_prepend(ListCell *head, void *value);
ListCell *list_append(ListCell *head, void *value);
// Appends value to the list *head behind *tail, its last cell (NULL: not known yet, found once),
// and makes the new cell the tail: a list built in order costs no walk per cell.
void list_append_tail(ListCell **head, ListCell **tail, void *value);
ListCell *list_remove_value(ListCell *head, const void *value);
ListCell *list_unlink(ListCell *head, ListCell *cell);
ListCell *list_delete_cell(ListCell *head, ListCell *cell);
void list_free(ListCell *head, void (*free_value)(void *));
void list_free_cells(ListCell *head);
