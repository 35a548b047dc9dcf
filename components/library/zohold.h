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
#endif

#endif
