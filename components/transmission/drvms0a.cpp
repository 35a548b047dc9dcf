// DRVMS0A: emitted masses.
#include "drvms0a.h"

#include "submodel.h"

namespace {

constexpr double kMassScale = 1e-6;
constexpr double kGasFlowScale = 0.001;

} // namespace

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

extern "C" void drvms0a_calc(const int*, double* co, double* dco, double* hc, double* dhc,
                             double* nox, double* dnox, double* soot, double* dsoot,
                             double* gasFlow, const double*, double* coFlow, double* hcFlow,
                             double* noxFlow, double* sootFlow, const double*) {
    double* masses[4] = {co, hc, nox, soot};
    double* derivatives[4] = {dco, dhc, dnox, dsoot};
    double* flows[4] = {coFlow, hcFlow, noxFlow, sootFlow};
    for (int k = 0; k < 4; ++k) {
        *masses[k] *= kMassScale;
        *flows[k] *= kMassScale;
    }
    *gasFlow *= kGasFlowScale;
    for (int k = 0; k < 4; ++k) *derivatives[k] = *flows[k];
    for (int k = 0; k < 4; ++k) {
        *masses[k] /= kMassScale;
        *derivatives[k] /= kMassScale;
        *flows[k] /= kMassScale;
    }
    *gasFlow /= kGasFlowScale;
}
