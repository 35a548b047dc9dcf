// Positioned writes to a file opened as a stream, for files whose head is rewritten while
// records are appended behind it.
#ifndef KVN_FILEWRITE_H
#define KVN_FILEWRITE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the bytes at the offset of the stream's file with one system call as a rule,
// without moving the stream's position or touching its buffer, so a stream written only
// through this never holds data of its own. A write cut short goes on where it stopped.
// 1 when every byte was written, 0 otherwise (errno set).
int kvnWriteFileAt(FILE* file, long long offset, const void* data, size_t bytes);

// Cuts the stream's file to the length in bytes; 1 on success, 0 otherwise (errno set).
int kvnTruncateFile(FILE* file, long long length);

// Creates the file anew, opened with the mode ("w" to write, "w+b" to read and write as
// well): whatever stands at the path, a file or a symbolic link (never a folder), is removed
// first, and nothing that appears there meanwhile is followed or written through. Returns
// the open stream, or null with errno set.
FILE* kvnCreateFreshFile(const char* path, const char* mode);

#ifdef __cplusplus
}
#endif

#endif
