// The shared words through which the model function, the submodels and the integrators
// exchange discontinuities, time events, sample times and state resets, plus the history of
// the last discontinuity messages and panic step-reduction requests.
#ifndef KVN_DISCON_H
#define KVN_DISCON_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Evaluation flags on entry, and the values a submodel raises.
enum {
    KVN_EVAL_INITIALISING = 0,
    KVN_EVAL_NORMAL = 1,
    KVN_EVAL_CHECK = 2,
    KVN_DISCON = 3,
    KVN_DISCON_SOFT = 4,
    KVN_EVAL_PERTURBATION = 5,
    KVN_DISCON_TIME = 6,
    KVN_DISCON_SMOOTH_TIME = 8,
    KVN_DISCON_INVALID = 9
};

void GetDisconWordPtrs(int** phase, int** flag);
// The word that holds 1 while a panic step reduction is requested: the model function looks
// at it before it has a submodel's flag checked.
const int* GetPanicRequestPtr(void);
int GetDisconPhase(void);
int GetDisconFlag(void);
void SetDisconPhase(const int* value);
int isfirstcall(void);
void kvnSetFirstCall(int value);

void SetEvalTime(double t);
double GetEvalTime(void);
void SetStepStart(double t);
double GetStepStart(void);

void RaiseDiscon(const int* changed);
void RaiseDiscon2(const int* changed, const int* soft);
void SetDisconFromCondition(int* flag, const int* changed, const int* soft);
int CheckDiscreteChange(const int* newValue, int* oldValue);

void RegisterTimeDiscon(const double* t);
void RegisterTimeSmoothDiscon(const double* t);
void SetSmoothAsHard(const int* value);
int GetSmoothAsHard(void);
void BlockSmoothDiscon(void);
double GetTimeDiscon(void);
double GetTimeSmoothDiscon(void);
double GetNextTimeEvent(void);
double TimeEventFraction(double t, double h);
int SmoothDisconIn(double a, double b);

int CheckSampleTime(const double* t);
double GetNextSampleTime(void);
int SampleTimeIn(double a, double b);
void BeginSample(void);
void EndSample(void);
int InSample(void);

void resetstate(double* variable, double value);
void forcereset(void);
void unforcereset(void);
void clearresetflag(void);
int getresetflag(void);
void anystatechanged(const double* values, const double* old, int count, int m, int* result);

void suppressdiscmsgs(void);
void allowdiscmsgs(void);
void dropdiscmsgs(double t);
void undropdiscmsg(void);
double getdiscmsgtime(void);
void adddiscmsg(const char* text);
void printdiscmsgs(int advice);
void printlastdiscmsg(FILE* stream);

void requestpanic(void);
int takepanicrequest(void);
int getnpanic(void);

// After a sample taken inside a step, the check at the step end must not raise anything but a
// time discontinuity exactly at that end; one that does was registered too late, which is
// reported once per run.
void kvnCheckLateDiscontinuity(int flag, double stepEnd, double sampleTime);

void checkdisconflag(int* flag, int* submodelFlag, const int* entryValue, const char* name,
                     int instance, int* panicDone);

#ifdef __cplusplus
}
#endif

#endif
