// The cone synchronisers' shared check and friction law.
#include "synchroniser.h"

#include "submodel.h"

#include <cmath>

namespace kvn {

void checkSynchroniser(const char* type, int instance, double* rp, ConeLayout layout) {
    SubmodelCheck check(type, instance);
    check.nonNegative(rp[0], "\nfriction coefficient must be >= 0");
    check.positive(rp[layout.radius], "\nmean radius must be > 0");
    check.positive(rp[layout.threshold], "\nStick velocity threshold must be > 0");
    // A flat or inverted cone has no wedge to multiply the axial force.
    if (!(rp[3] > 0.0 && rp[3] < 180.0))
        check.fail("%s", "\ncone half angle must be > 0 and < 180");
    check.finish();
    rp[layout.threshold] *= kRpmToRadPerSecond;
    rp[layout.radius] *= kMillimetreToMetre;
    rp[3] *= kDegreeToRadian;
}

double coneTorque(const double* rp, ConeLayout layout, double force, double slip) {
    return rp[0] * rp[layout.radius] * force / std::sin(rp[3]) *
           std::tanh(2.0 * slip / rp[layout.threshold]);
}

} // namespace kvn
