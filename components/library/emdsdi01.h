// EMDSDI01: three currents passed through for a star winding, or converted for a delta one.
#ifndef KVN_EMDSDI01_H
#define KVN_EMDSDI01_H

#ifdef __cplusplus
extern "C" {
#endif

void emdsdi01_check(const int* instance, double* rp, int* ip);
void emdsdi01_calc(const int* instance, double* o3, double* o2, double* o1, const double* u1,
                   const double* u2, const double* u3, const double* rp, const int* ip);

#ifdef __cplusplus
}
#endif

#endif
