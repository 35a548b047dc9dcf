// DYNDMUX2: spreads one input vector of items of dimension D_in over P output ports (V
// variables per port, each of dimension D), the ports in reverse order. The sizes are the
// model's generated constants, each at least 1; ip[0] the method (1 port after port, 2 the
// ports interleaved item by item); is[0] the number of input items.
#ifndef KVN_DYNDMUX2_H
#define KVN_DYNDMUX2_H

#ifdef __cplusplus
extern "C" {
#endif

void dyndmux2_check(const int* instance, const int* ports, const int* variables,
                    const int* dimension, const int* inputDimension, int* ip, int* is);
void dyndmux2_calc(const int* instance, const int* ports, const int* variables,
                   const int* dimension, const int* inputDimension, double* output,
                   const double* input, const int* ip, const int* is);

#ifdef __cplusplus
}
#endif

#endif
