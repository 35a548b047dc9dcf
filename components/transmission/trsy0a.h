// TRSY0A: a cone synchroniser whose slip is the sum of its port speeds (rev/min); the
// friction torque is added to the torque passed through. rp: friction coefficient, stick
// velocity threshold (rev/min), mean radius (mm), cone half angle (degree); is[0] the
// activity index.
#ifndef KVN_TRSY0A_H
#define KVN_TRSY0A_H

#ifdef __cplusplus
extern "C" {
#endif

void trsy0a_check(const int* instance, double* rp, int* is);
void trsy0a_calc(const int* instance, const double* force, double* torqueOut, const double* speed1,
                 const double* speed2, const double* torqueIn, double* dissipation, double* rp,
                 int* is);

#ifdef __cplusplus
}
#endif

#endif
