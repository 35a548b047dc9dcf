// RDAM0: rotary damper, constant or from a table; speeds stay in rev/min.
#include "rdam0.h"

#include "submodel.h"

#include <cmath>
#include <cstdlib>

namespace {

// Reads the damping table and leaves its spline index in is[0]. n starts at -1, so a read that
// never sets it falls into the failure branch and no spline is built from it.
void buildCoefficientSpline(kvn::SubmodelCheck& check, const char* file, int* is) {
    static const char* const units[2] = {"Nm/(rev/min)", "rev/min"};
    int n = -1;
    double* speed = nullptr;
    double* coefficient = nullptr;
    rtable1du(file, &n, &speed, &coefficient, units);
    if (n < 0) {
        check.fail("%s", "");
    } else {
        const int extend = 1;
        is[0] = lsplinit_(&n, speed, coefficient, &extend, &extend);
        if (is[0] < 0) {
            check.fail("%s", "\nPlease check damper data.\n");
        } else {
            // The test is the negation of >= so that a NaN coefficient fails as well as a negative
            // one. The message counts from 1: k = 0 is reported as value number 1.
            for (int k = 0; k < n; ++k)
                if (!(coefficient[k] >= 0.0))
                    check.fail("\n value number %d of the damping coefficient is negative in %s\n",
                               k + 1, file);
        }
    }
    std::free(speed);
    std::free(coefficient);
}

} // namespace

// A rating type other than 1 or 2 takes neither branch, so no table is read for it, and the range
// test below reports it.
extern "C" void rdam0_check(const int* instance, double* rp, int* ip, char** tp, int* is) {
    kvn::SubmodelCheck check("RDAM0", *instance);
    if (ip[0] == 1)
        checkvalue(rp[0], 0.0, 1e30, "RDAM0", *instance, "Damping coefficient cannot be negative",
                   1);
    else if (ip[0] == 2)
        buildCoefficientSpline(check, tp[0], is);
    check.range(ip[0], 1, 2, "damper rating type");
    check.range(ip[1], 1, 2, "discontinuity handling");
    check.finish();
}

extern "C" void rdam0_calc(const int* instance, const double* speed1, double* torque,
                           const double* speed2, double* dissipation, double* rp, int* ip, char**,
                           int* is) {
    // The port speeds add up, so 100 and -100 rev/min give no relative speed and no torque.
    const double relative = *speed1 + *speed2;
    if (ip[0] == 2) {
        // Maps the option 1..2 to the switch 0..1 that the spline evaluation takes.
        const int watch = ip[1] - 1;
        *torque = getlspl_(&is[0], &relative, &watch) * relative;
    } else {
        *torque = rp[0] * relative;
    }
    if (activitywanted()) {
        // The energy account is kept in SI: the relative speed in rad/s.
        const double power = relative * kvn::kRpmToRadPerSecond * *torque;
        // With 0.5 N m per rev/min at 60 rev/min the torque is 30 N m and the power 6.283 * 30,
        // about 188.5 W.
        setactivity(&is[1], dissipation, &power, "RDAM0", instance, "mechanical", "R");
    }
}
