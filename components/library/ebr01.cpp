/*
 * Computes a resistor's current from its two port voltages by Ohm's law. The check stores the
 * reference resistance in rs[0], which the calculation divides by, so the check must have run
 * first.
 */
#include "ebr01.h"

#include "resistor.h"
#include "submodel.h"

#include <cmath>

extern "C" void ebr01_check(const int* instance, double* rp, int* ip, double* rs, int*) {
    kvn::SubmodelCheck check("EBR01", *instance);
    // Every reference is tested whatever the type, so a model always gives them all.
    if (rp[0] == 0.0 || std::isnan(rp[0]))
        check.fail("\nResistance must be different from zero in EBRT01.\n");
    if (rp[0] < 0.0) check.warn("%s", kvn::kNegativeResistanceWarning);
    check.positive(rp[1], "\nResistivity must be positive (strictly in EBR01 submodel).\n");
    check.positive(rp[2], "\nConductivity must be strictly positive.\n");
    check.positive(rp[3], "\nResistor length must be positive (strictly in EBR01 submodel).\n");
    check.positive(rp[4], "\nResistor section must be strictly positive.\n");
    check.range(ip[0], 1, 3, "type of reference resistor value");
    check.finish();
    rs[0] = kvn::referenceResistance(rp, ip[0]);
}

// With ua = 2 V, ub = 12 V and 5 ohm, du is 10 V, i is 2 A and iOther is -2 A.
extern "C" void ebr01_calc(const int* instance, double* i, const double* ua, const double* ub,
                           double* activity, double* du, double* iOther, const double*, const int*,
                           const double* rs, int* is) {
    *du = *ub - *ua;
    *i = *du / rs[0];
    *iOther = -*i;
    if (activitywanted()) {
        // Resistance times current squared, so the sign follows the resistance: 5 ohm and 2 A give
        // 20 W.
        const double power = rs[0] * (-*i) * (-*i);
        setactivity(&is[0], activity, &power, "EBR01", instance, "electrical", "R");
    }
}
