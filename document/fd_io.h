// Whole reads and writes on file descriptors: the document's files are read and written through
// these, so that a partial transfer or a signal never passes for the end of the data.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

#include <cstddef>

// Reads up to n bytes, going on after partial reads; the count actually read (fewer only at the
// end of the file or after an error, which errno then tells).
size_t fd_read_fully(int fd, void *buffer, size_t n);
// Writes all n bytes, going on after partial writes. 1 on success; 0 with errno set (EIO when
// the system takes no byte at all without an error of its own).
int fd_write_all(int fd, const void *bytes, size_t n);
