// DYNMUX2: gathers the items of P input ports (V variables per port, each of dimension D)
// into one output vector of items of dimension D_out. The sizes are the model's generated
// constants, each at least 1; ip[0] the merge method (1 port after port, 2 the ports
// interleaved item by item); is[0] the number of output items.
#ifndef KVN_DYNMUX2_H
#define KVN_DYNMUX2_H

#ifdef __cplusplus
extern "C" {
#endif

void dynmux2_check(const int* instance, const int* ports, const int* variables,
                   const int* dimension, const int* outputDimension, int* ip, int* is);
void dynmux2_calc(const int* instance, const int* ports, const int* variables, const int* dimension,
                  const int* outputDimension, double* output, const double* input, const int* ip,
                  const int* is);

#ifdef __cplusplus
}
#endif

#endif
