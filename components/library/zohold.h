// Zero-order hold: samples an input with a fixed period and holds it between the sample
// instants, which it registers as time events so that the integrator stops on each.
#ifndef KVN_ZOHOLD_H
#define KVN_ZOHOLD_H

#ifdef __cplusplus
extern "C" {
#endif

// next is the caller's next sample time, held the sampled value; offset places the first
// sample after the start. 1 at a sample instant, else 0.
int zohold_sample(const double* input, const double* period, const double* offset, const double* t,
                  double* next, double* held);
// As zohold_sample, giving the held value.
double zohold_hold(const double* input, const double* period, const double* offset, const double* t,
                   double* next, double* held);

#ifdef __cplusplus
}

namespace kvn {

// The instant of a sample clock after a sample at t, from due, the instant one period (or the
// offset) on: never within rounding of t. next is the clock's slot and block the words for
// its owner where the model has not made the clock known; a period that cannot move the
// clock ends the run naming them.
double sampleInstantAfter(double t, double period, double due, const double* next,
                          const char* block);

} // namespace kvn
#endif

#endif
