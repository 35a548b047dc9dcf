// EMDSDRMS01: an RMS value passed through for a star winding, or converted for a delta one.
#ifndef KVN_EMDSDRMS01_H
#define KVN_EMDSDRMS01_H

#ifdef __cplusplus
extern "C" {
#endif

void emdsdrms01_check(const int* instance, double* rp, int* ip);
void emdsdrms01_calc(const int* instance, const double* u, double* o, const double* rp,
                     const int* ip);

#ifdef __cplusplus
}
#endif

#endif
