// UDA01: signal u(t) from a table file, interpolated linearly or by a cubic spline, as the
// value or its first or second derivative.
#ifndef KVN_UDA01_H
#define KVN_UDA01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: cubic end-condition values at the first and the last point. ip: interpolation type
// (1 linear, 2 cubic), linear out-of-range mode, discontinuity handling, cubic boundary
// conditions, cubic out-of-range mode, column of a rows-by-columns file, output (1 value,
// 2 first, 3 second derivative). tp[0]: the table file. is[0]: the spline handle.
void uda01_check(const int* instance, double* rp, int* ip, char** tp, int* is);
void uda01_calc(const int* instance, double* u, const double* rp, const int* ip, char** tp,
                const int* is, const double* t);

#ifdef __cplusplus
}
#endif

#endif
