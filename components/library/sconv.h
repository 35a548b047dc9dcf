// Static-converter routines: the drop voltage of a transistor or a diode, the energy lost
// by one switching, and the sector of a three-phase set in the space-vector plane.
#ifndef KVN_SCONV_H
#define KVN_SCONV_H

#ifdef __cplusplus
extern "C" {
#endif

// option 1: V0 + R |i|; option 2: the characteristic of (Temp, |i|) behind handle. Status 1,
// or 0 when the characteristic cannot be evaluated.
int sconv_drop_voltage(const int* option, const double* V0, const double* R, const double* Temp,
                       const double* i, const int* handle, double* result);
// option 1: E at the reference voltage Vref and current Iref, scaled by |i| / Iref and by
// (U1 - U2) / Vref; option 2: the characteristic of (Temp, |i|), scaled by (U1 - U2) / Vref.
int sconv_switching_energy(const int* option, const double* E, const double* Vref,
                           const double* Iref, const double* U1, const double* U2,
                           const double* Temp, const double* i, const int* handle, double* result);
// The alpha-beta components of (a, b, c), the sector (1 to 12, 0 at the origin) and the two
// components along the sector's edges. A set that is not a number leaves them as they were.
void sconv_svm_sector(const double* a, const double* b, const double* c, double* alpha,
                      double* beta, double* first, double* second, int* sector);

#ifdef __cplusplus
}
#endif

#endif
