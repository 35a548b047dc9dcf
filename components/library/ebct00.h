// EBCT00: electrical current sensor. The current passes through; the measured output,
// -gain x (current - offset), is written into the model code.
#ifndef KVN_EBCT00_H
#define KVN_EBCT00_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: offset, gain.
void ebct00_check(const int* instance, double* rp, double* measured);
void ebct00_calc(const int* instance, const double* port1, const double* currentIn,
                 double* currentOut, const double* rp);

#ifdef __cplusplus
}
#endif

#endif
