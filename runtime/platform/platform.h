// The small layer over POSIX that stands in for the console, clock, floating-point and
// process services the run-time calls.
#ifndef KVN_PLATFORM_H
#define KVN_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since an arbitrary start, wrapping at 2^32 like a tick counter.
unsigned int kvnTickCountMs(void);

// Processor time used by this process, in milliseconds.
double kvnProcessorTimeMs(void);

// Round to nearest with every floating-point exception masked, at 53-bit precision: SSE2
// doubles on x86-64 (and every other target here) always have it, so there is no precision
// control word to set.
void kvnSetUpFloatingPoint(void);

// Standard output fully buffered with a 256-byte buffer, standard error unbuffered.
void kvnSetUpStreams(void);

// Registers a function to run at process exit; returns 0 on success.
int kvnRegisterProcessExit(void (*hook)(void));

// The termination signal (SIGTERM) is ignored from now on.
void kvnIgnoreTerminationSignal(void);

// Console-style stop events. SIGINT, SIGQUIT, SIGHUP and SIGTERM stand for the console's
// Ctrl-C, Ctrl-Break, close and shutdown events, numbered 0, 1, 2 and 6 as that console
// numbers them. The handler runs in signal context and must be async-signal-safe.
typedef void (*KvnStopEventHandler)(int event);
int kvnInstallStopHandler(KvnStopEventHandler handler);

#ifdef __cplusplus
}
#endif

#endif
