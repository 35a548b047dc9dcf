// The signed square root with a linear zone around 0 (its zone held between initialising
// evaluations), and rounding half up.
#ifndef KVN_LSQRTA_H
#define KVN_LSQRTA_H

#ifdef __cplusplus
extern "C" {
#endif

// sqrt(x) from xcrit up, x / sqrt(xcrit) on [-xcrit, xcrit), -sqrt(-x) below; region 1, 0
// or -1 names the zone. A xcrit that is not positive ends the run.
double lsqrta(const double* x, const double* xcrit, int* region);

// The nearest whole number, halves rounded upward: 2.5 gives 3, -2.5 gives -2.
double roundhalfup(const double* x);

#ifdef __cplusplus
}

namespace kvn {

// lsqrta in the given evaluation phase; changed tells that the held zone no longer holds x.
double signedRootInPhase(double x, double xcrit, int& region, int phase, bool& changed);

} // namespace kvn
#endif

#endif
