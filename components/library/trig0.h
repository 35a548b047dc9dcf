// TRIG0: hysteresis trigger. The output goes to the high value once the input reaches the high
// threshold and back to the low value once it reaches the low threshold; the output is a
// discrete variable of the model and is itself the held state.
#ifndef KVN_TRIG0_H
#define KVN_TRIG0_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: low input threshold, high input threshold, output below the low threshold, output above
// the high threshold; ip[0]: initial output, 1 the low output, 2 the high output.
void trig0_check(const int* instance, double* rp, int* ip, double* output);
void trig0_calc(const int* instance, double* output, const double* input, const double* rp,
                const int* ip, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
