/*
 * Translates between Windows error codes and errno values and supplies a readable text for either.
 * Two constant tables do the work: error_rows pairs the numbers and is read in both directions,
 * code_texts holds the English wording by Windows code. errno_text joins them, going from errno to
 * a row, to that row's code and to its text, with the C library's wording for values outside the
 * table. The returned texts are fresh strings that belong to the caller.
 */
#include "foundation/errors.h"

#include <cerrno>
#include <cstddef>

#include "foundation/catalog.h"
#include "foundation/strings.h"
#include "platform/syserror.h"

namespace {

// One pairing of the two numberings. Neither column is unique: code 6 stands beside EBADF, ESRCH
// and EINVAL, and ENOENT stands beside 2, 3, 15 and others. Reading code 15 gives ENODEV, as that
// row precedes the one with ENOENT; reading EINVAL gives 87, as that row precedes 12, 13, 131 and
// 6. Moving or inserting a row can therefore change answers in either direction.
struct ErrorRow {
    unsigned code;
    int errno_value;
};

// Searched from the top in both directions: the first row that matches wins, so the order of
// the rows is part of the mapping.
const ErrorRow error_rows[] = {
    {0, 0},
    {87, EINVAL},
    {1, ENOSYS},
    {2, ENOENT},
    {3, ENOENT},
    {4, EMFILE},
    {20, ENXIO},
    {5, EACCES},
    {5, EPERM},
    {6, EBADF},
    {6, ESRCH},
    {8, ENOMEM},
    {7, ENOMEM},
    {15, ENODEV},
    {53, ENODEV},
    {11, ENOEXEC},
    {9, EFAULT},
    {10, E2BIG},
    {12, EINVAL},
    {13, EINVAL},
    {15, ENOENT},
    {82, EISDIR},
    {21, ENOTTY},
    {16, EBUSY},
    {17, EXDEV},
    {18, ENOENT},
    {33, EACCES},
    {1, ENOSYS},
    {53, ENOENT},
    {65, EACCES},
    {67, ENOENT},
    {80, EEXIST},
    {82, EACCES},
    {83, EACCES},
    {89, EAGAIN},
    {108, EACCES},
    {109, EPIPE},
    {223, EFBIG},
    {112, ENOSPC},
    {114, EBADF},
    {6, EINVAL},
    {128, ECHILD},
    {129, ECHILD},
    {130, EBADF},
    {131, EINVAL},
    {132, EACCES},
    {145, ENOTEMPTY},
    {158, EACCES},
    {161, ENOENT},
    {164, EAGAIN},
    {167, EACCES},
    {183, EEXIST},
    {206, ENOENT},
    {215, EAGAIN},
    {1816, ENOMEM},
    {25, ESPIPE},
    {19, EROFS},
    {206, ENAMETOOLONG},
};

// The text is only marked with N_ here, since a constant table is built before a language is
// chosen; win32_error_text translates it. A code added to error_rows needs an entry here too, or
// errno_text returns an empty string for it.
struct CodeText {
    unsigned code;
    const char *text;
};

// Our own wording of every code the table can produce; translated when looked up.
const CodeText code_texts[] = {
    {0, N_("The operation completed successfully.")},
    {1, N_("The function is not supported.")},
    {2, N_("The system cannot find the file specified.")},
    {3, N_("The system cannot find the path specified.")},
    {4, N_("Too many files are open.")},
    {5, N_("Access is denied.")},
    {6, N_("The handle is invalid.")},
    {7, N_("The memory control blocks were destroyed.")},
    {8, N_("Not enough memory is available to complete this operation.")},
    {9, N_("The memory block address is invalid.")},
    {10, N_("The environment is invalid.")},
    {11, N_("The program has an invalid format.")},
    {12, N_("The access code is invalid.")},
    {13, N_("The data is invalid.")},
    {15, N_("The system cannot find the drive specified.")},
    {16, N_("The directory cannot be removed.")},
    {17, N_("The file cannot be moved to a different disk drive.")},
    {18, N_("There are no more files.")},
    {19, N_("The medium is write-protected.")},
    {20, N_("The system cannot find the device specified.")},
    {21, N_("The device is not ready.")},
    {25, N_("The drive cannot locate a specific area or track on the disk.")},
    {33, N_("Another process has locked a portion of the file.")},
    {53, N_("The network path was not found.")},
    {65, N_("Network access is denied.")},
    {67, N_("The network name cannot be found.")},
    {80, N_("The file exists.")},
    {82, N_("The directory or file cannot be created.")},
    {83, N_("The operation failed on an interrupt.")},
    {87, N_("The parameter is incorrect.")},
    {89, N_("The system cannot start another process at this time.")},
    {108, N_("The disk is in use or locked by another process.")},
    {109, N_("The pipe has been ended.")},
    {112, N_("There is not enough space on the disk.")},
    {114, N_("The target internal file identifier is incorrect.")},
    {128, N_("There are no child processes to wait for.")},
    {129, N_("The child process has not completed.")},
    {130, N_("The handle cannot be used for this direct disk access.")},
    {131, N_("The file pointer cannot be moved before the beginning of the file.")},
    {132, N_("The file pointer cannot be set on the specified device or file.")},
    {145, N_("The directory is not empty.")},
    {158, N_("The segment is already unlocked.")},
    {161, N_("The specified path is invalid.")},
    {164, N_("No more threads can be created in the system.")},
    {167, N_("Unable to lock a region of a file.")},
    {183, N_("Cannot create a file when that file already exists.")},
    {206, N_("The file name or extension is too long.")},
    {215, N_("Cannot nest calls to this function.")},
    {223, N_("The file size exceeds the limit allowed.")},
    {1816, N_("Not enough quota is available to process this command.")},
};

// Gives the topmost row for an errno value, or NULL if there is none, which lets errno_text tell
// an unknown value from one that really maps to 87.
const ErrorRow *row_for_errno(int errno_value)
{
    for (const ErrorRow &row : error_rows)
        if (row.errno_value == errno_value)
            return &row;
    return nullptr;
}

}  // namespace

char *win32_error_text(unsigned code)
{
    for (const CodeText &entry : code_texts)
        if (entry.code == code)
            return string_dup(msg_translate("lumora", entry.text));
    // Like the system's own table, a code without a message has the empty text.
    return string_dup("");
}

// The table is asked first and the ranges below only catch what it leaves over, so the mapping
// does not round-trip: 3 gives ENOENT, and ENOENT gives back 2.
int win32_to_errno(unsigned code)
{
    for (const ErrorRow &row : error_rows)
        if (row.code == code)
            return row.errno_value;
    // The table has its own rows for 19, 20, 21, 25 and 33, so this range answers for the codes
    // between them: 32 becomes EACCES, while 19 has already returned EROFS.
    if (code >= 19 && code <= 36)
        return EACCES;
    // For example 193, which has no row, becomes ENOEXEC.
    if (code >= 188 && code <= 202)
        return ENOEXEC;
    return EINVAL;
}

unsigned errno_to_win32(int errno_value)
{
    const ErrorRow *row = row_for_errno(errno_value);
    // 87 is also the code of EINVAL, so the caller cannot tell an unknown errno from an invalid
    // argument by this result.
    return row ? row->code : 87;
}

char *errno_text(int errno_value)
{
    // An errno the table does not know would otherwise read "The parameter is incorrect.",
    // which says nothing about what failed: the C library's own text is the truthful one.
    const ErrorRow *row = row_for_errno(errno_value);
    if (row)
        return win32_error_text(row->code);
    char *text = syserror_text(errno_value);
    // The caller gets a string to release even if the C library's text could not be had.
    return text ? text : string_dup("");
}
