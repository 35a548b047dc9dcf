// DRVMS0A: integrates the CO, HC, NOx and soot masses an engine emits; each mass grows by its
// flow. The four masses are its states, their start values from the data file.
#ifndef KVN_DRVMS0A_H
#define KVN_DRVMS0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvms0a_check(const int* instance, double* co, double* hc, double* nox, double* soot);
// The ports after the eight state arguments are the engine's exhaust outputs in its order:
// gas flow, gas temperature, the four species flows, equivalence ratio.
void drvms0a_calc(const int* instance, const double* co, double* dco, const double* hc, double* dhc,
                  const double* nox, double* dnox, const double* soot, double* dsoot,
                  const double* gasFlow, const double* gasTemperature, const double* coFlow,
                  const double* hcFlow, const double* noxFlow, const double* sootFlow,
                  const double* equivalenceRatio);

#ifdef __cplusplus
}
#endif

#endif
