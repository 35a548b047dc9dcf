// RSPR3: rotary spring from a torque-angle table.
#include "rspr3.h"

#include "submodel.h"

#include <vector>

// The order matters: both splines are built first, then the initial deflection is converted, then
// the starting torque is read from the spline at that deflection.
extern "C" void rspr3_check(const int* instance, double* rp, int* ip, char** tp, int* is,
                            double* torque) {
    kvn::SubmodelCheck check("RSPR3", *instance);
    std::vector<double> angle, moment;
    if (kvn::readTable1d(check, tp[0], angle, moment)) {
        const int n = static_cast<int>(angle.size()), extend = 1;
        is[0] = lsplinit_(&n, angle.data(), moment.data(), &extend, &extend);
        if (is[0] < 0) {
            check.fail("%s", "");
        } else {
            // The state is the torque: the deflection comes back through the inverse.
            is[1] = lsplinit_(&n, moment.data(), angle.data(), &extend, &extend);
            // Here the torques serve as abscissae, so a table that is valid as torque(angle) can
            // still fail, for instance when two angles share one torque.
            if (is[1] < 0)
                check.fail("%s", "\nThe problem occured in the inverse spline X=invf(Y).\n"
                                 "\nPlease check that the data can be inverted.\n");
        }
    }
    check.range(ip[0], 0, 1, "discontinuity handling for linear splines: 0 inactive 1 active");
    check.finish();
    // The table's angles are in rad, so this must precede the lookup. It overwrites the parameter:
    // 90 degrees becomes 1.5708.
    rp[0] *= kvn::kDegreeToRadian;
    const int watch = 0;
    *torque = getlspl_(&is[0], &rp[0], &watch);
}

// On a straight stretch from (0 rad, 0 N m) to (0.1 rad, 50 N m), a state of 25 N m gives angle
// 0.05 and slope 500; at 2 rad/s the torque then grows by 1000 N m/s.
extern "C" void rspr3_calc(const int* instance, const double* speed1, const double* torque,
                           double* torqueDerivative, const double* speed2, double* stored, double*,
                           int* ip, char**, int* is) {
    const double relative = *speed1 * kvn::kRpmToRadPerSecond + *speed2 * kvn::kRpmToRadPerSecond;
    const double angle = getlspl_(&is[1], torque, &ip[0]);
    const double stiffness = getlspd_(&is[0], &angle, &ip[0]);
    *torqueDerivative = stiffness * relative;
    if (activitywanted()) {
        const double power = relative * *torque;
        setactivity(&is[2], stored, &power, "RSPR3", instance, "mechanical", "C");
    }
}
