/*
 * Turns a byte row into count-prefixed literal stretches and runs, and expands such codes back
 * into a row. Packing scans for runs and hands the bytes between them to put_literal; both advance
 * one shared output position, checked against capacity before each write. Unpacking stops when the
 * row is full, not when the source ends.
 */
#include "pictures/byterun1.h"

#include <cstring>

namespace {

constexpr size_t MAX_STRETCH = 128;

// Writes the literal stretch row[start, end) in pieces of at most 128 bytes; false when out
// lacks room.
bool put_literal(unsigned char *out, size_t capacity, size_t &written, const unsigned char *row,
                 size_t start, size_t end)
{
    while (start < end) {
        size_t count = end - start < MAX_STRETCH ? end - start : MAX_STRETCH;
        if (written + 1 + count > capacity)
            return false;
        out[written++] = static_cast<unsigned char>(count - 1);
        memcpy(out + written, row + start, count);
        written += count;
        start += count;
    }
    return true;
}

}  // namespace

// For example, 129 literal bytes need two count bytes, 131 in all.
size_t pic_byterun1_worst(size_t n) { return n + (n + MAX_STRETCH - 1) / MAX_STRETCH; }

size_t pic_byterun1_pack(unsigned char *out, size_t capacity, const unsigned char *row, size_t n)
{
    size_t written = 0;
    size_t literal_start = 0;  // row[literal_start, i) is waiting to be written literally
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && row[i + run] == row[i] && run < MAX_STRETCH)
            ++run;
        // A pair stays in the pending literal: as a run it would also take two bytes, and
        // splitting the stretch could cost another count byte.
        if (run < 3) {
            i += run;
            continue;
        }
        if (!put_literal(out, capacity, written, row, literal_start, i))
            return 0;
        if (written + 2 > capacity)
            return 0;
        // Runs of 3 to 128 give codes 254 down to 129, so 128, which the unpacker skips, is never
        // written.
        out[written++] = static_cast<unsigned char>(257 - run);  // the signed count 1 - run
        out[written++] = row[i];
        i += run;
        literal_start = i;
    }
    if (!put_literal(out, capacity, written, row, literal_start, n))
        return 0;
    return written;
}

int64_t pic_byterun1_unpack(unsigned char *row, size_t n, const unsigned char *source,
                            size_t source_length)
{
    size_t produced = 0;
    size_t used = 0;
    while (produced < n) {
        if (used >= source_length)
            return -1;
        int code = source[used++];
        if (code == 128)
            continue;  // no operation
        size_t room = n - produced;
        if (code < 128) {
            size_t count = static_cast<size_t>(code) + 1;
            if (count > source_length - used)
                return -1;
            memcpy(row + produced, source + used, count < room ? count : room);
            // Consumes the whole stretch even when the row took only part, so the returned count
            // ends on a code boundary.
            used += count;
            produced += count < room ? count : room;
        } else {
            size_t count = 257 - static_cast<size_t>(code);
            if (used >= source_length)
                return -1;
            unsigned char value = source[used++];
            memset(row + produced, value, count < room ? count : room);
            produced += count < room ? count : room;
        }
    }
    return static_cast<int64_t>(used);
}
