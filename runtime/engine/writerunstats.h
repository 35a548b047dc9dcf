// Run-statistics counters filled by the integrators, and the statistics block.
#ifndef KVN_WRITERUNSTATS_H
#define KVN_WRITERUNSTATS_H

#ifdef __cplusplus
extern "C" {
#endif

void countfunction(void);
// Takes back the count of an evaluation that is no model evaluation of the statistics (the
// reference point of a linearisation by column evaluations).
void uncountfunction(void);
void countjacobian(void);
void getrunstatsptrs(int** discontinuities, int** adamsOrders, int** bdfOrders,
                     double** maximumStep, double** minimumStep);
void setlaststep(double h);
// One step of a fixed-step integrator: a successful step, and its size among the steps used.
void kvnCountFixedStep(double h);
void writerunstats(void);

int getfunctioncount(void);
int getjacobiancount(void);
int getstepcount(void);
int getdiscontinuitycount(void);
void getadamsorders(double* orders);
void getbdforders(double* orders);
double getlogsteplast(void);
double getlogstepmin(void);
double getlogstepmax(void);
void resetrunstats(void);

#ifdef __cplusplus
}
#endif

#endif
