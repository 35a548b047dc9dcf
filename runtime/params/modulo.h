// The cyclic wrap of submodels and of the expression function mod: the cycle counter is
// chosen in initialising evaluations and held otherwise, and a held wrap that leaves its
// range is reported as a discontinuity.
#ifndef KVN_MODULO_H
#define KVN_MODULO_H

#ifdef __cplusplus
extern "C" {
#endif

// x + offset - (high - low) * counter; x when high - low <= 0.
double modulo(const double* x, const double* offset, const double* low, const double* high,
              double* counter);

#ifdef __cplusplus
}

namespace kvn {

struct ModuloResult {
    double value;
    bool outside; // the value lies outside [low, high)
    bool refused; // a non-finite operand or count: the value is x, the counter untouched
};

// The wrap itself, in the given evaluation phase and first-call state; reports nothing.
ModuloResult wrapModulo(double x, double offset, double low, double high, double& counter,
                        int phase, bool firstCall);

} // namespace kvn
#endif

#endif
