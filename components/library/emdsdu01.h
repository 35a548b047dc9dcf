// EMDSDU01: three voltages passed through for a star winding, or converted for a delta one.
#ifndef KVN_EMDSDU01_H
#define KVN_EMDSDU01_H

#ifdef __cplusplus
extern "C" {
#endif

void emdsdu01_check(const int* instance, double* rp, int* ip);
void emdsdu01_calc(const int* instance, double* o3, double* o2, double* o1, const double* u1,
                   const double* u2, const double* u3, const double* rp, const int* ip);

#ifdef __cplusplus
}
#endif

#endif
