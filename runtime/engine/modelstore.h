// The model's arrays as the run-time sees them, bound by the main-program template, and the
// services through which the run-time reaches them (variable access by index, pointer
// lookups, the save area).
#ifndef KVN_MODELSTORE_H
#define KVN_MODELSTORE_H

#ifdef __cplusplus
extern "C" {
#endif

/* One model evaluation at (t, y, yp) writing the residuals (implicit models) into out; the
   flag is the evaluation flag of the discontinuity services. */
typedef void (*KvnEvaluateFunction)(double t, double* y, double* yp, double* out, int* flag);

typedef struct KvnModelArrays {
    int nstates;   /* explicit states, then implicit variables */
    int nexplicit; /* explicit states */
    int nvars;     /* size of the model variable store */
    double* vars;
    double* states;
    double* derivatives;
    double* residuals;
    double* scratchResiduals;
    const int* stateSlots; /* variable slot of each state, implicit variables included */
    int ndiscrete;
    double* discrete;
    const int* discreteSlots;
    const int* perturbList;       /* a count, then that many variable numbers; may be null */
    KvnEvaluateFunction evaluate; /* the evaluation made for each output record */
} KvnModelArrays;

void kvnBindModelArrays(const KvnModelArrays* arrays);
const KvnModelArrays* kvnModelArrays(void);

int getnumstates(void);
int ptrindex(const double* array, int length, const double* address);
int stateindex(const double* address);
int varindex(const double* address);
double getvar(int i);
void setvar(int i, double value);
int isperturbvar(int i);
void savevars(void);
void restorevars(void);
int varschanged(void);
void setprerun(const int* flag);
int getprerun(void);
int getprerunphase(void);
void kvnSetPrerunPhase(int phase);

#ifdef __cplusplus
}
#endif

#endif
