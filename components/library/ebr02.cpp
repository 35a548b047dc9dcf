/*
 * Computes the voltage of a resistor's first port from its current and the second port's voltage.
 * The resistance comes from rs[0], which the check fills and the calculation multiplies by, never
 * divides by.
 */
#include "ebr02.h"

#include "resistor.h"
#include "submodel.h"

extern "C" void ebr02_check(const int* instance, double* rp, int* ip, double* rs, int*) {
    kvn::SubmodelCheck check("EBR02", *instance);
    // A zero resistance is allowed: the current drives this resistor.
    if (rp[0] < 0.0) check.warn("%s", kvn::kNegativeResistanceWarning);
    check.nonNegative(rp[1], "\nResistivity must be positive.\n");
    check.positive(rp[2], "\nConductivity must be strictly positive.\n");
    check.nonNegative(rp[3], "\nResistor length must be positive.\n");
    check.positive(rp[4], "\nResistor section must be strictly positive.\n");
    check.range(ip[0], 1, 3, "type of reference resistor value");
    check.finish();
    rs[0] = kvn::referenceResistance(rp, ip[0]);
}

// With i = 2 A, ub = 12 V and 5 ohm, drop is -10 V and ua is 22 V. At zero resistance ua equals
// ub.
extern "C" void ebr02_calc(const int* instance, double* ua, const double* i, const double* ub,
                           double* activity, double* drop, double* iOther, const double*,
                           const int*, const double* rs, int* is) {
    *drop = -*i * rs[0];
    *ua = *ub - *drop;
    *iOther = *i;
    if (activitywanted()) {
        const double power = rs[0] * *i * *i;
        setactivity(&is[0], activity, &power, "EBR02", instance, "electrical", "R");
    }
}
