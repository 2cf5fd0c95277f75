/*
 * Implements owned strings, string vectors, the growable buffer and linked lists on top of malloc.
 * Out of memory is met in two ways: most plain-string and vector functions return NULL, while URL
 * decoding, buffer growth and new list cells end in out_of_memory. Buffer functions that add text
 * reach strbuf_grow, which may move the data, so a pointer into a buffer is good only until the
 * next addition. List functions own the cells but not the values; list_free releases values only
 * through the callback it is given.
 */
#include "foundation/strings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char *string_dup(const char *s)
{
    if (!s)
        return nullptr;
    return strdup(s);
}

// A negative n copies up to the NUL. Otherwise exactly n bytes are copied without looking for a
// NUL, so s must have that many readable bytes; this is what lets string_split cut pieces out of a
// longer text.
char *string_ndup(const char *s, ptrdiff_t n)
{
    if (!s)
        return nullptr;
    size_t count = n < 0 ? strlen(s) : static_cast<size_t>(n);
    char *copy = static_cast<char *>(malloc(count + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, s, count);
    copy[count] = '\0';
    return copy;
}

// The arguments must end with a null pointer, which is what stops both walks. The first walk adds
// up the lengths and the second copies: "ab", "c", NULL gives a total of 3 and an allocation of 4
// bytes.
char *string_concat(const char *first, ...)
{
    if (!first)
        return nullptr;
    va_list args;
    size_t total = strlen(first);
    va_start(args, first);
    for (const char *part = va_arg(args, const char *); part; part = va_arg(args, const char *))
        total += strlen(part);
    va_end(args);

    char *result = static_cast<char *>(malloc(total + 1));
    if (!result)
        return nullptr;
    char *end = string_copy_end(result, first);
    va_start(args, first);
    for (const char *part = va_arg(args, const char *); part; part = va_arg(args, const char *))
        end = string_copy_end(end, part);
    va_end(args);
    return result;
}

char *string_vprintf(const char *format, va_list args)
{
    if (!format)
        return nullptr;
    size_t size = 1024;
    char *text = static_cast<char *>(malloc(size));
    if (!text)
        return nullptr;
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    // Each way out from here has to end that copy.
    va_copy(again, args);
    int needed = vsnprintf(text, size, format, args);
    if (needed < 0) {
        va_end(again);
        free(text);
        return nullptr;
    }
    // The returned length leaves out the NUL, so a text of exactly 1024 bytes does not fit in 1024
    // and is formatted again into 1025.
    if (static_cast<size_t>(needed) >= size) {
        size = static_cast<size_t>(needed) + 1;
        char *bigger = static_cast<char *>(realloc(text, size));
        if (!bigger) {
            va_end(again);
            free(text);
            return nullptr;
        }
        text = bigger;
        int second = vsnprintf(text, size, format, again);
        // The same arguments cannot need more room the second time; if they do, the
        // formatting is not repeatable and nothing sensible can be returned.
        if (second < 0 || static_cast<size_t>(second) >= size)
            abort();
    }
    va_end(again);
    return text;
}

char *string_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = string_vprintf(format, args);
    va_end(args);
    return text;
}

// Shortens the string in place and returns the same pointer, so the caller still frees what it
// allocated.
char *string_trim_right(char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    // The first character stays even when it is white space.
    while (n > 1 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    s[n] = '\0';
    return s;
}

char *string_trim_left(char *s)
{
    if (!s)
        return nullptr;
    size_t skip = 0;
    while (s[skip] == ' ' || s[skip] == '\t')
        ++skip;
    // The ranges overlap, hence memmove; the extra byte carries the NUL along. The text moves down
    // rather than the pointer up, so s can still be passed to free.
    if (skip)
        memmove(s, s + skip, strlen(s + skip) + 1);
    return s;
}

char *string_trim(char *s)
{
    if (!s)
        return nullptr;
    // The right side goes first. For a string of three spaces it leaves one, which the left trim
    // then removes, giving "". A lone newline stays, because the left trim drops only spaces and
    // tabs.
    return string_trim_left(string_trim_right(s));
}

// Returns the address of the NUL it wrote, so that a chain of copies goes on from there without
// measuring the text again. dst must have room for src and its NUL.
char *string_copy_end(char *dst, const char *src)
{
    if (!dst || !src)
        return nullptr;
    size_t n = strlen(src);
    memcpy(dst, src, n + 1);
    return dst + n;
}

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through unchanged.
static int ascii_fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int ascii_strcasecmp(const char *a, const char *b)
{
    // The largest size_t serves as no limit, so the comparison ends at a difference or at the NUL.
    return ascii_strncasecmp(a, b, static_cast<size_t>(-1));
}

int ascii_strncasecmp(const char *a, const char *b, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; ++i) {
        int x = ascii_fold(p[i]);
        int y = ascii_fold(q[i]);
        // Equal bytes that are both NUL end the loop with 0, so neither string is read past its
        // end. The bytes are unsigned, which sorts those from 0x80 up behind ASCII.
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

int hex_digit_value(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Decodes '+' to a space and %XX to a byte; a NULL end means up to the NUL. One bad escape makes
// the whole result NULL, as does an escape that yields NUL or a byte listed in reject. Literal
// bytes are not checked against reject: with "/" there, "a%2Fb" fails but "a/b" passes.
char *url_decode_range(const char *begin, const char *end, const char *reject)
{
    if (!begin)
        return nullptr;
    if (!end)
        end = begin + strlen(begin);
    // Decoding never lengthens the text, so the input length plus a NUL is enough.
    char *result = static_cast<char *>(malloc(static_cast<size_t>(end - begin) + 1));
    if (!result)
        out_of_memory();
    char *out = result;
    for (const char *p = begin; p < end; ++p) {
        if (*p == '+') {
            *out++ = ' ';
            continue;
        }
        if (*p != '%') {
            *out++ = *p;
            continue;
        }
        // The percent sign and both digits must lie before end; an escape cut off by the range
        // counts as malformed even if digits follow behind it.
        int high = end - p >= 3 ? hex_digit_value(static_cast<unsigned char>(p[1])) : -1;
        int low = end - p >= 3 ? hex_digit_value(static_cast<unsigned char>(p[2])) : -1;
        char byte = static_cast<char>(high * 16 + low);
        // A decoded NUL would end the result early, and strchr would also find it as the
        // terminator of reject.
        if (high < 0 || low < 0 || byte == '\0' || (reject && strchr(reject, byte))) {
            free(result);
            return nullptr;
        }
        *out++ = byte;
        p += 2;
    }
    *out = '\0';
    return result;
}

char *url_decode(const char *s, const char *reject) { return url_decode_range(s, nullptr, reject); }

// With max above 0 the last piece keeps the rest unsplit: "a,b,c" at "," with max 2 gives "a" and
// "b,c". Neighbouring separators give empty pieces. An empty s gives a vector without entries,
// whereas an empty or NULL separator gives NULL.
StrVec string_split(const char *s, const char *separator, int max)
{
    if (!s || !separator || !*separator)
        return nullptr;
    size_t sep_len = strlen(separator);
    size_t count = 0;
    if (*s) {
        count = 1;
        for (const char *p = strstr(s, separator); p && (max <= 0 || count < (size_t)max);
             p = strstr(p + sep_len, separator))
            ++count;
    }
    // The zeroed array is NULL-terminated at every stage of the filling, so strv_free can release
    // a half-built vector.
    StrVec vector = static_cast<StrVec>(calloc(count + 1, sizeof(char *)));
    if (!vector)
        return nullptr;
    const char *start = s;
    for (size_t i = 0; i < count; ++i) {
        const char *next = (i + 1 < count) ? strstr(start, separator) : nullptr;
        vector[i] = next ? string_ndup(start, next - start) : string_dup(start);
        if (!vector[i]) {
            strv_free(vector);
            return nullptr;
        }
        if (next)
            start = next + sep_len;
    }
    return vector;
}

// A vector without entries gives "", and a NULL separator joins the strings directly.
char *strv_join(const char *separator, const char *const *vector)
{
    if (!vector)
        return nullptr;
    size_t sep_len = separator ? strlen(separator) : 0;
    size_t total = 0;
    for (size_t i = 0; vector[i]; ++i)
        total += strlen(vector[i]) + (i ? sep_len : 0);
    char *result = static_cast<char *>(malloc(total + 1));
    if (!result)
        return nullptr;
    char *end = result;
    *end = '\0';
    for (size_t i = 0; vector[i]; ++i) {
        if (i && separator)
            end = string_copy_end(end, separator);
        end = string_copy_end(end, vector[i]);
    }
    return result;
}

size_t strv_length(const char *const *vector)
{
    size_t n = 0;
    if (vector)
        while (vector[n])
            ++n;
    return n;
}

void strv_free(StrVec vector)
{
    if (!vector)
        return;
    for (size_t i = 0; vector[i]; ++i)
        free(vector[i]);
    free(vector);
}

// Makes room for n more bytes: the capacity becomes the smallest power of two of at least
// length + n + 1, so there is always space for the terminating NUL.
static void strbuf_grow(StrBuf *buffer, size_t n)
{
    size_t needed = buffer->length + n;
    if (needed < buffer->length)
        out_of_memory();
    // The comparison is strict because the NUL needs a byte too: a needed length of 8 does not fit
    // a capacity of 8 and leads to 16.
    if (needed < buffer->capacity)
        return;
    size_t capacity = 1;
    while (capacity < needed + 1) {
        if (capacity > SIZE_MAX / 2)
            out_of_memory();
        capacity *= 2;
    }
    char *data = static_cast<char *>(realloc(buffer->data, capacity));
    if (!data)
        out_of_memory();
    buffer->data = data;
    buffer->capacity = capacity;
}

StrBuf *strbuf_new(size_t hint)
{
    StrBuf *buffer = static_cast<StrBuf *>(malloc(sizeof(StrBuf)));
    if (!buffer)
        out_of_memory();
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
    // The data pointer is still NULL, so realloc inside acts as malloc. The smallest hint, 2,
    // gives a capacity of 4.
    strbuf_grow(buffer, hint < 2 ? 2 : hint);
    buffer->data[0] = '\0';
    return buffer;
}

StrBuf *strbuf_new_from(const char *s)
{
    if (!s || !*s)
        return strbuf_new(2);
    size_t n = strlen(s);
    StrBuf *buffer = strbuf_new(n + 2);
    memcpy(buffer->data, s, n + 1);
    buffer->length = n;
    return buffer;
}

// Bad input leaves the buffer as it is: a NULL s, a count of zero or a position behind the end.
// The source may lie in the buffer itself, which has its own branch below.
StrBuf *strbuf_insert(StrBuf *buffer, ptrdiff_t position, const char *s, ptrdiff_t n)
{
    if (!buffer || n == 0 || !s)
        return buffer;
    size_t count = n < 0 ? strlen(s) : static_cast<size_t>(n);
    if (count == 0)
        return buffer;
    size_t pos = position < 0 ? buffer->length : static_cast<size_t>(position);
    if (pos > buffer->length)
        return buffer;

    // Pointer comparisons between unrelated objects are not defined, so the source is tested
    // against the buffer through integer addresses.
    uintptr_t source = reinterpret_cast<uintptr_t>(s);
    uintptr_t start = reinterpret_cast<uintptr_t>(buffer->data);
    bool inside = source >= start && source <= start + buffer->length;

    size_t tail = buffer->length - pos;
    if (!inside) {
        strbuf_grow(buffer, count);
        if (tail)
            memmove(buffer->data + pos + count, buffer->data + pos, tail);
        if (count == 1)
            buffer->data[pos] = *s;
        else
            memcpy(buffer->data + pos, s, count);
    } else {
        // Kept as an offset because growing may move the data and leave s pointing at freed
        // memory.
        size_t offset = source - start;
        strbuf_grow(buffer, count);
        if (tail)
            memmove(buffer->data + pos + count, buffer->data + pos, tail);
        // The part of the source in front of the insertion point has not moved; the part at or
        // behind it now lies count bytes further up.
        size_t before = offset < pos ? pos - offset : 0;
        if (before > count)
            before = count;
        // Example: inserting the 3 bytes at offset 1 of "abcdef" at position 2. The tail "cdef"
        // has moved to 5, before is 1, so "b" comes from offset 1 and "cd" from offset 1 + 1 + 3 =
        // 5, giving "abbcdcdef".
        memmove(buffer->data + pos, buffer->data + offset, before);
        memmove(buffer->data + pos + before, buffer->data + offset + before + count,
                count - before);
    }
    buffer->length += count;
    buffer->data[buffer->length] = '\0';
    return buffer;
}

StrBuf *strbuf_insert_char(StrBuf *buffer, ptrdiff_t position, char byte)
{
    if (!buffer)
        return nullptr;
    // A local copy keeps the byte valid while the buffer moves.
    char copy = byte;
    size_t pos = position < 0 ? buffer->length : static_cast<size_t>(position);
    if (pos > buffer->length)
        return buffer;
    strbuf_grow(buffer, 1);
    memmove(buffer->data + pos + 1, buffer->data + pos, buffer->length - pos);
    buffer->data[pos] = copy;
    buffer->length += 1;
    buffer->data[buffer->length] = '\0';
    return buffer;
}

StrBuf *strbuf_append_len(StrBuf *buffer, const char *s, ptrdiff_t n)
{
    return strbuf_insert(buffer, -1, s, n);
}

StrBuf *strbuf_append(StrBuf *buffer, const char *s) { return strbuf_insert(buffer, -1, s, -1); }

StrBuf *strbuf_append_char(StrBuf *buffer, char byte)
{
    if (!buffer)
        return nullptr;
    strbuf_grow(buffer, 1);
    buffer->data[buffer->length++] = byte;
    buffer->data[buffer->length] = '\0';
    return buffer;
}

void strbuf_vprintf(StrBuf *buffer, const char *format, va_list args)
{
    if (!buffer || !format)
        return;
    // The text is completed in a string of its own before the buffer changes, so the arguments may
    // point into the buffer. If formatting fails the buffer stays as it was.
    char *text = string_vprintf(format, args);
    if (text && *text)
        strbuf_append(buffer, text);
    free(text);
}

void strbuf_printf(StrBuf *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    strbuf_vprintf(buffer, format, args);
    va_end(args);
}

// Only ever shortens; a larger n changes nothing, and the capacity is kept.
void strbuf_truncate(StrBuf *buffer, size_t n)
{
    if (!buffer)
        return;
    if (n < buffer->length)
        buffer->length = n;
    buffer->data[buffer->length] = '\0';
}

void strbuf_set_length(StrBuf *buffer, size_t n)
{
    if (!buffer)
        return;
    // The capacity is above the length, so n is too in this case and the subtraction cannot wrap.
    if (n >= buffer->capacity)
        strbuf_grow(buffer, n - buffer->length);
    // When the length grows, the bytes between the old end and n are not filled in; the caller has
    // to write them.
    buffer->length = n;
    buffer->data[n] = '\0';
}

char *strbuf_free(StrBuf *buffer, int free_text)
{
    if (!buffer)
        return nullptr;
    char *text = buffer->data;
    free(buffer);
    if (free_text) {
        free(text);
        return nullptr;
    }
    return text;
}

static ListCell *list_cell_new(ListCell *next, void *value)
{
    ListCell *cell = static_cast<ListCell *>(malloc(sizeof(ListCell)));
    if (!cell)
        out_of_memory();
    cell->next = next;
    cell->value = value;
    return cell;
}

ListCell *list_prepend(ListCell *head, void *value) { return list_cell_new(head, value); }

ListCell *list_append(ListCell *head, void *value)
{
    ListCell *cell = list_cell_new(nullptr, value);
    if (!head)
        return cell;
    ListCell *last = head;
    while (last->next)
        last = last->next;
    last->next = cell;
    return head;
}

void list_append_tail(ListCell **head, ListCell **tail, void *value)
{
    ListCell *cell = list_cell_new(nullptr, value);
    // The walk runs only while the tail is unknown, and an empty list leaves it NULL. A caller
    // that removes the last cell by other means must reset its tail, or the next cell is hung on
    // one no longer in the list.
    if (!*tail)
        for (*tail = *head; *tail && (*tail)->next; *tail = (*tail)->next) {
        }
    if (*tail)
        (*tail)->next = cell;
    else
        *head = cell;
    *tail = cell;
}

// Removes the first cell holding this very pointer; the contents are not compared and the value is
// not freed. Since link addresses the pointer that leads to a cell, the head needs no special
// case.
ListCell *list_remove_value(ListCell *head, const void *value)
{
    for (ListCell **link = &head; *link; link = &(*link)->next) {
        if ((*link)->value == value) {
            ListCell *cell = *link;
            *link = cell->next;
            free(cell);
            break;
        }
    }
    return head;
}

// The cell stays allocated and goes back to the caller with its next cleared. A cell that is not
// in the list is left untouched.
ListCell *list_unlink(ListCell *head, ListCell *cell)
{
    for (ListCell **link = &head; *link; link = &(*link)->next) {
        if (*link == cell) {
            *link = cell->next;
            cell->next = nullptr;
            break;
        }
    }
    return head;
}

ListCell *list_delete_cell(ListCell *head, ListCell *cell)
{
    head = list_unlink(head, cell);
    free(cell);
    return head;
}

void list_free(ListCell *head, void (*free_value)(void *))
{
    while (head) {
        // Read first, because the cell is gone after free.
        ListCell *next = head->next;
        if (free_value)
            free_value(head->value);
        free(head);
        head = next;
    }
}

void list_free_cells(ListCell *head) { list_free(head, nullptr); }
