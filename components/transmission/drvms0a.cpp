// DRVMS0A: emitted masses.
#include "drvms0a.h"

#include "submodel.h"

// Each start mass is tested in its own call, so that a rejected value is reported under the name
// of its species.
extern "C" void drvms0a_check(const int* instance, double* co, double* hc, double* nox,
                              double* soot) {
    checkvalue(*co, 0.0, 1e6, "DRVMS0A", *instance,
               "\ninitial value for CO mass must be positive.\n", 1);
    checkvalue(*hc, 0.0, 1e6, "DRVMS0A", *instance,
               "\ninitial value for HC mass must be positive.\n", 1);
    checkvalue(*nox, 0.0, 1e6, "DRVMS0A", *instance,
               "\ninitial value for NOx mass must be positive.\n", 1);
    checkvalue(*soot, 0.0, 1e6, "DRVMS0A", *instance,
               "\ninitial value for soot mass must be positive.\n", 1);
}

// Sets only the rates of the four states; the masses stay unnamed because no rate depends on them.
// A CO flow of 0.002 gives a CO rate of 0.002, and a negative flow passes through unchanged.
extern "C" void drvms0a_calc(const int*, const double*, double* dco, const double*, double* dhc,
                             const double*, double* dnox, const double*, double* dsoot,
                             const double*, const double*, const double* coFlow,
                             const double* hcFlow, const double* noxFlow, const double* sootFlow,
                             const double*) {
    // The two tables are paired by index, so both must list the species in the same order.
    double* derivatives[4] = {dco, dhc, dnox, dsoot};
    const double* flows[4] = {coFlow, hcFlow, noxFlow, sootFlow};
    // Masses and flows share the store's unit, so no conversion is needed.
    for (int k = 0; k < 4; ++k) *derivatives[k] = *flows[k];
}
