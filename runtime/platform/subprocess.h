// Pipes and child programs over POSIX: what co-simulation needs to start a partner program,
// talk to it and end it.
#ifndef KVN_SUBPROCESS_H
#define KVN_SUBPROCESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates a pipe: ends[0] reads, ends[1] writes. Returns 0, or -1 with errno set. Both ends
// are inherited by the programs started later, unless kvnKeepFromChildren is called on them.
int kvnCreatePipe(int ends[2]);

// The descriptor is closed in every program this process starts from now on.
int kvnKeepFromChildren(int fd);

int kvnCloseDescriptor(int fd);

// Move exactly size bytes, resuming after short and interrupted transfers (an interruption
// calls kvnInterrupted first). Return 0 when all moved, -1 at an error or at the end of the
// data. A write to a pipe nobody reads any more fails with EPIPE instead of raising SIGPIPE.
int kvnReadAll(int fd, void* buffer, size_t size);
int kvnWriteAll(int fd, const void* buffer, size_t size);

// The same within the given number of seconds: when the partner has not moved all by then,
// -1 with errno ETIMEDOUT.
int kvnReadAllWithin(int fd, void* buffer, size_t size, double seconds);
int kvnWriteAllWithin(int fd, const void* buffer, size_t size, double seconds);

// Starts a program without waiting for it. argv ends with a null entry; argv[0] is the name
// the program sees. With searchPath a program name without '/' is looked up on PATH.
// Returns the child's process id, or -1 with errno set.
int kvnStartProgram(const char* program, char* const argv[], int searchPath);

// Waits for the child to end and collects it (an interruption calls kvnInterrupted).
// Returns 0, or -1 with errno set.
int kvnWaitForChild(int child);

// Waits at most the given time: 1 when the child ended and was collected, 0 when it still
// runs, -1 with errno set.
int kvnWaitForChildFor(int child, double seconds);

// Ends the child at once; it cannot catch or ignore this. Returns 0, or -1 with errno set.
int kvnStopChild(int child);

int kvnFileExists(const char* path);

#ifdef __cplusplus
}
#endif

#endif
