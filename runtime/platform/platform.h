// The small layer over POSIX that stands in for the console, clock, floating-point and
// process services the run-time calls.
#ifndef KVN_PLATFORM_H
#define KVN_PLATFORM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since an arbitrary start, wrapping at 2^32 like a tick counter, and like one
// moving on in steps of the system's clock tick (a few milliseconds).
unsigned int kvnTickCountMs(void);

// Processor time used by this process, in milliseconds.
double kvnProcessorTimeMs(void);

// Round to nearest with every floating-point exception masked, at 53-bit precision: SSE2
// doubles on x86-64 (and every other target here) always have it, so there is no precision
// control word to set.
void kvnSetUpFloatingPoint(void);

// Standard output fully buffered with a 256-byte buffer, standard error unbuffered.
void kvnSetUpStreams(void);

// 1 when the path names a folder (through symbolic links), else 0: opened as a stream a
// folder reads as empty, so a reader that would skip a missing file must tell the two apart.
int kvnIsFolder(const char* path);

// Registers a function to run at process exit; returns 0 on success.
int kvnRegisterProcessExit(void (*hook)(void));

// The termination signal (SIGTERM) is ignored from now on.
void kvnIgnoreTerminationSignal(void);

// Console-style stop events. SIGINT, SIGQUIT, SIGHUP and SIGTERM stand for the console's
// Ctrl-C, Ctrl-Break, close and shutdown events, numbered 0, 1, 2 and 6 as that console
// numbers them. The handler runs in signal context and must be async-signal-safe.
// A stop event interrupts the system call the process is blocked in (it is not restarted),
// and from the first one on an alarm interrupts whatever blocks once a second, so that a
// process waiting on a pipe, a FIFO or a stream nobody reads comes back to carry it out.
typedef void (*KvnStopEventHandler)(int event);
int kvnInstallStopHandler(KvnStopEventHandler handler);

// Called by the waits of this layer when a signal interrupted them, before they wait on; the
// user stop installs the function that carries out a stop there.
typedef void (*KvnInterruptHook)(void);
void kvnSetInterruptHook(KvnInterruptHook hook);
void kvnInterrupted(void);

// A write that meets the process's file-size limit fails like one on a full disk, instead of
// ending the process without a word.
void kvnIgnoreFileSizeSignal(void);

// Ends the process at once with the code, from signal context too: the message is written
// and the processes named with kvnEndWithProcess are killed, since nothing more can be done
// safely there.
void kvnEndAtOnce(const char* message, size_t length, int code);
// Up to 16 child processes that end with this one when it ends at once.
void kvnEndWithProcess(int pid);
void kvnForgetProcess(int pid);

#ifdef __cplusplus
}
#endif

#endif
