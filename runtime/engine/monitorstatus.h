// The output-evaluation flag and the tests that decide whether an output record repeats
// the previous one.
#ifndef KVN_MONITORSTATUS_H
#define KVN_MONITORSTATUS_H

#ifdef __cplusplus
extern "C" {
#endif

void setmonitorstatus(void);
void clearmonitorstatus(void);
int getmonitorstatus(void);

int timenotadvanced(double t, double t0, int n);
int valuesunchanged(const double* values, const double* previous, const int* flags, int count);
int valuesequal(const double* a, const double* b, const int* flags, int count);

#ifdef __cplusplus
}
#endif

#endif
