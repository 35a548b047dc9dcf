// GENSUM1: element-by-element sum of N vector inputs of width W, each added or subtracted by
// its character of a sign text.
#ifndef KVN_GENSUM1_H
#define KVN_GENSUM1_H

#ifdef __cplusplus
extern "C" {
#endif

// count (N) and width (W) are the model's constants. ip[0]: sign option (1); tp[0]: the sign
// text of '+' and '-'; is: one entry per input, 1 to add it, 0 to subtract it.
void gensum1_check(const int* instance, const int* count, const int* width, int* ip, char** tp,
                   int* is);
// inputs: N x W values, input i from position i x W.
void gensum1_calc(const int* instance, const int* count, const int* width, double* output,
                  const double* inputs, const int* ip, char** tp, const int* is);

#ifdef __cplusplus
}
#endif

#endif
