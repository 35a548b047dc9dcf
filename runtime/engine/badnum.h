/*
 * Declares C-callable tests that answer 1 for non-finite values, otherwise 0.
 */
#ifndef KVN_BADNUM_H
#define KVN_BADNUM_H

#ifdef __cplusplus
extern "C" {
#endif

int badnum(double x);
int anybadnum(int n, const double* values);

#ifdef __cplusplus
}
#endif

#endif
