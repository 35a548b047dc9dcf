// Co-simulation over two pipes: a model program (the master) starts another model program
// (the slave) and exchanges parameters, inputs, outputs and a discontinuity signal with it.
//
// The master's pipe-handle array: [0] read end of pipe 1, [1] write end of pipe 1, [2] read
// end of pipe 2, [3] write end of pipe 2; pipe 1 carries master to slave, pipe 2 slave to
// master. [0] and [3] belong to the child and are closed (and set to -1) in the master once
// the child runs. The slave's array: [0] its read end (pipe 1), [1] its write end (pipe 2).
// Values cross the pipes raw: 4-byte ints and 8-byte doubles, no framing.
#ifndef KVN_GETSENDNUM_H
#define KVN_GETSENDNUM_H

#ifdef __cplusplus
extern "C" {
#endif

// Master side. The name and instance identify the coupling submodel in messages.
void masterstart(const char* name, const int* instance, const char* executable, int* handles,
                 int nreals, const double* reals, int nints, const int* ints, int ninputs,
                 int noutputs);
void masterstartslave(const char* name, const int* instance, const char* executable, int* handles,
                      int nreals, const double* reals, int nints, const int* ints, int ninputs,
                      int noutputs, const char* modelName);
void mastersendinputs(const char* name, const int* instance, const int* handles, int ninputs,
                      const double* inputs, const int* flag);
void mastergetoutputs(const char* name, const int* instance, const int* handles, int noutputs,
                      double* outputs);
void masterstep(const char* name, const int* instance, const int* handles, int ninputs,
                const double* inputs, int noutputs, double* outputs, const int* flag);
void masterreadalive(const char* name, const int* instance, const int* handles, int noutputs,
                     double* outputs);

// End-of-run callbacks, registered with the child's process id.
void killchild(int exitCode, int child);
void removehandlefile(int exitCode, int child);

// Slave side.
void slavestart(int* handles, const int* nreals, double* reals, const int* nints, int* ints,
                const int* ninputs, const int* noutputs);
void readhandlefile(int* handles);
void slavehandshake(const int* handles, const int* nreals, double* reals, const int* nints,
                    int* ints, const int* ninputs, const int* noutputs);
void sendconfirm(const int* handles);
void slavegetinputs(const int* handles, const int* ninputs, double* inputs, int* flag);
void slaveflagdiscon(const int* flag);
void slavesendoutputs(const int* handles, const int* noutputs, const double* outputs);

// Pipe transfers of count values; anything that does not move whole ends the run.
void getrealnums(const int* handle, const int* count, double* values);
void sendrealnums(const int* handle, const int* count, const double* values);
void getintnums(const int* handle, const int* count, int* values);
void sendintnums(const int* handle, const int* count, const int* values);

// Run an external program and wait for its end; the argument list (null-terminated, its
// first entry the name the program sees) may be null.
void runprogrampath(const char* name, const int* instance, const char* program,
                    char* const* arguments);
void runprogramfile(const char* name, const int* instance, const char* program,
                    char* const* arguments);
void runprogram(const char* name, const int* instance, const char* program, char* const* arguments,
                int searchPath);

#ifdef __cplusplus
}
#endif

#endif
