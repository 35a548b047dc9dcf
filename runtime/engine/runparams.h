// The run-parameter store and the run-type flags read from the simulation-parameter file.
#ifndef KVN_RUNPARAMS_H
#define KVN_RUNPARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

// Run-type bits of the simulation-parameter file.
enum {
    KVN_RUN_CONTINUATION = 1,
    KVN_RUN_USE_OLD_FINAL_VALUES = 2,
    KVN_RUN_STABILISING = 4,
    KVN_RUN_DYNAMIC = 8,
    KVN_RUN_HOLD_INPUTS = 16,
    KVN_RUN_FIXED_STEP = 0x20,
    KVN_RUN_RUNGE_KUTTA = 0x40,
    KVN_RUN_FULL_JACOBIAN_COLUMNS = 0x100
};

void setrunparams(int errorType, double tolerance, int outputAtDiscontinuities, int statistics,
                  int activityOption, int stepLimitOption, int runType, int monitorMode,
                  double interval, double startTime, double finalTime, double maximumStep);
void setcomminterval(double interval);
double getcomminterval(void);
void getintol(double* absoluteTolerance, double* relativeTolerance, double* maximumStep);
// The tolerance pair of an error-test type: every type but 0 (mixed) and 1 (relative) is the
// absolute test.
void kvnErrorTestTolerances(int errorType, double tolerance, double* absoluteTolerance,
                            double* relativeTolerance);
// The absolute tolerance of the run's error test, whatever its type (0 before the run
// parameters are stored), where getintol gives none for a type beyond 2.
double kvnGetAbsoluteTolerance(void);
void limitmaxstep(double* h);
void setintol(const double* tolerance, const int* errorType);
int setmaxstep(const double* h);
double getstarttime(void);
double getfinaltime(void);
void setstarttime(double t);
void setfinaltime(double t);
void adjustnextoutput(double t, double* interval, double* nextOutput, double epsilon);
// Ends the run when the communication interval is not positive.
void kvnRequirePositiveInterval(double interval);
// The output time one interval on. An interval below the spacing of doubles at the output
// time would repeat that output for ever: it ends the run.
double kvnNextOutputTime(double outputTime, double interval);
// Ends a dynamic run whose final time lies before the time it starts at, or after it by a
// span too short to integrate; a final time equal to the start is a run of one record.
void kvnRequireRunSpan(double startTime);
int runparamsfirstcall(void);

void setruntype(int bits);
void setconrun(void);
void clearconrun(void);
void setusefinval(void);
void clearusefinval(void);
void setstabrun(void);
void clearstabrun(void);
void setdynrun(void);
void cleardynrun(void);
void setholdinputs(void);
void clearholdinputs(void);
void setconstartrun(void);
void clearconstartrun(void);
int isconrun(void);
int isusefinval(void);
int isstabrun(void);
int isdynrun(void);
int isconstartrun(void);
int holdinputs(void);
int isbatchrun(void);
int initnec(void);
int staborcs(void);
// A run from old final values that starts at another time than its record's keeps the
// record's states, held outputs and terms, but not its sample clocks: the record's next sample
// times belong to the record's time. Set by the results file; cleared by setruntype.
void kvnSetStartAwayFromRecord(int value);
// 1 when the sample clocks start at this run's start, as in a first run: in a run that needs
// initialisation and in a run from old final values that starts away from its record's time;
// 0 in a continuation, whose clocks go on from the record.
int kvnClocksStartAtStart(void);
[[noreturn]] void notinitialised(const char* name);

int setfixedstepsolver(int v);
int isfixedstepsolver(void);
void setfixedtimestep(double h);
double getfixedtimestep(void);
void setlinearising(int v);
int islinearising(void);
void setiterativesolver(int v);
int isiterativesolver(void);
int getsolverflag(void);

void getcosimrunparams(const int* options, int* ints, const double* values, double* doubles);

// Stored values that other units of the run-time read.
int kvnStatisticsWanted(void);
int kvnGetMonitorMode(void);
int kvnGetOutputAtDiscontinuities(void);
int kvnGetActivityOption(void);
int kvnGetRunTypeBits(void);
double kvnGetMaximumStep(void);

#ifdef __cplusplus
}
#endif

#endif
