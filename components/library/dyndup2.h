// DYNDUP2: repeats an input vector of D1 x D2 values K times in its output vector.
#ifndef KVN_DYNDUP2_H
#define KVN_DYNDUP2_H

#ifdef __cplusplus
extern "C" {
#endif

// copies (K), rows (D1) and columns (D2) are the model's constants; ip[0]: icon control (1).
void dyndup2_check(const int* instance, const int* copies, const int* rows, const int* columns,
                   int* ip);
void dyndup2_calc(const int* instance, const int* copies, const int* rows, const int* columns,
                  double* output, const double* input, const int* ip);

#ifdef __cplusplus
}
#endif

#endif
