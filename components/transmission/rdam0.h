// RDAM0: a rotary damper on the relative speed of its ports (rev/min), with a constant
// coefficient or a coefficient table against the relative speed. rp[0]: the coefficient
// (N m per rev/min); ip: rating type [1..2] (1 constant, 2 table), discontinuity handling
// [1..2] (2 watches the table's intervals); tp[0]: the table file. is: the coefficient
// spline, the activity index.
#ifndef KVN_RDAM0_H
#define KVN_RDAM0_H

#ifdef __cplusplus
extern "C" {
#endif

void rdam0_check(const int* instance, double* rp, int* ip, char** tp, int* is);
void rdam0_calc(const int* instance, const double* speed1, double* torque, const double* speed2,
                double* dissipation, double* rp, int* ip, char** tp, int* is);

#ifdef __cplusplus
}
#endif

#endif
