// The submodel types of the generator's test model: each does little, so that what the
// generated code hands it (slots, the vector buffer, constants, blocks, flag, zero) shows.
#ifndef KVN_TESTS_TPARTS_H
#define KVN_TESTS_TPARTS_H

#ifdef __cplusplus
extern "C" {
#endif

// TRATE: rate = u - rp[0] x, the derivative of x.
void trate_check(const int* instance, double* rp);
void trate_calc(const int* instance, const double* u, const double* x, double* rate, double* dx,
                const double* rp);
// TFAN: element i of the vector is rp[i] x, for the n elements.
void tfan_check(const int* instance, const int* n, double* rp);
void tfan_calc(const int* instance, const int* n, const double* x, double* vector,
               const double* rp);
// TSUM: the sum of (i + 1) times element i, plus an offset when one is connected.
void tsum_check(const int* instance, const int* n);
void tsum_calc(const int* instance, const int* n, const double* vector, const double* offset,
               double* sum);
// TGAIN: returns rp[0] times its input; its last argument must hold 0 when it is called.
void tgain_check(const int* instance, double* rp);
double tgain_outputs(const int* instance, const double* input, const double* rp, int* zero);
// TDOUBLE: z = 2 x.
void tdouble_check(const int* instance);
void tdouble_calc(const int* instance, const double* x, double* z);
// TINT: w' = z.
void tint_check(const int* instance);
void tint_calc(const int* instance, const double* z, double* dw);
// TLATCH: the level is 1 while x lies above rp[0]; it is decided at flag 0 and held
// otherwise, a crossing raised in a check. is[0] counts the calls.
void tlatch_check(const int* instance, double* rp, int* is, double* level);
void tlatch_calc(const int* instance, const double* x, double* level, const double* rp, int* is,
                 int* flag);

#ifdef __cplusplus
}
#endif

#endif
