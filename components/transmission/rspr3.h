// RSPR3: a rotary spring whose torque against deflection angle comes from a 1-D table (angle
// in rad, torque in N m); its state is the spring torque, which it integrates from the
// relative speed with the table's slope. rp[0]: initial deflection (degree); ip[0]: watch the
// table's intervals [0..1]; tp[0]: the table file. is: the spline torque(angle), the inverse
// spline angle(torque), the activity index.
#ifndef KVN_RSPR3_H
#define KVN_RSPR3_H

#ifdef __cplusplus
extern "C" {
#endif

void rspr3_check(const int* instance, double* rp, int* ip, char** tp, int* is, double* torque);
void rspr3_calc(const int* instance, const double* speed1, const double* torque,
                double* torqueDerivative, const double* speed2, double* stored, double* rp, int* ip,
                char** tp, int* is);

#ifdef __cplusplus
}
#endif

#endif
