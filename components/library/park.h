// The power-invariant Park transforms of the electric-drive family: three phase values to
// d, q and zero components and back. Angles are electrical angles in radians.
#ifndef KVN_PARK_H
#define KVN_PARK_H

#ifdef __cplusplus
extern "C" {
#endif

void park_direct(const double* angle, const double* a, const double* b, const double* c, double* d,
                 double* q, double* zero);
void park_reverse(const double* angle, double* a, double* b, double* c, const double* d,
                  const double* q, const double* zero);
// (a - b) / a in per cent; gives the address of result.
double* percent_difference(const double* a, const double* b, double* result);

#ifdef __cplusplus
}
#endif

#endif
