// TRSY0B: a cone synchroniser whose slip is the difference of its port speeds (rev/min); the
// friction torque is taken from the torque passed through. rp: friction coefficient, mean
// radius (mm), stick velocity threshold (rev/min), cone half angle (degree); is[0] the
// activity index.
#ifndef KVN_TRSY0B_H
#define KVN_TRSY0B_H

#ifdef __cplusplus
extern "C" {
#endif

void trsy0b_check(const int* instance, double* rp, int* is);
void trsy0b_calc(const int* instance, const double* force, const double* torqueIn,
                 const double* speed1, double* torqueOut, const double* speed2, double* dissipation,
                 double* rp, int* is);

#ifdef __cplusplus
}
#endif

#endif
