// DRVELMT0A real parameters: the torque time constant (s), and for data type 2 the maximum
// power (W), maximum torque (N.m), mean efficiency and maximum speed (rev/min, rad/s after the
// check); ip[0] the data type, ip[1] discontinuity handling (1 off, 2 on), ip[2] the tables'
// out-of-range mode; tp[0..2] the maximum-torque, minimum-torque and lost-power tables.
// is[0..2], is[3..5] and is[6..8] their point counts and splines, is[13] the limiter's branch,
// is[14] the supply-voltage region.
#include "drvelmt0a.h"

#include "submodel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979;
// Below this supply voltage (V) the current divides by this voltage instead.
constexpr double kSmallVoltage = 0.001;
// Below this mechanical power (W) the efficiency of the tables is 1.
constexpr double kSmallPower = 0.01;

enum Region { kNormal = 0, kSmallNegative = 1, kSmallPositive = 2 };

enum Table { kMaximumTorque, kMinimumTorque, kLostPower };

void readTable(kvn::SubmodelCheck& check, const char* file, Table table, int mode, int* is) {
    int* slots = &is[3 * table];
    int nx = -1, ny = -1;
    double *x = nullptr, *y = nullptr, *z = nullptr;
    rtable2d(file, &nx, &ny, &x, &y, &z);
    if (nx == -1) {
        check.fail("%s", "");
        return;
    }
    const long values = static_cast<long>(nx) * ny;
    for (long k = 0; k < values; ++k) {
        if (table == kMaximumTorque && z[k] < 0.0)
            check.fail("\nA negative value of maximum torque has been detected during the "
                       "datafile reading. All values must be positive.\n");
        if (table == kMinimumTorque && z[k] > 0.0)
            check.fail("\nA positive value of minimum torque has been detected during the "
                       "datafile reading. All values must be negative.\n");
    }
    if (check.level() != 2) {
        slots[0] = nx;
        slots[1] = ny;
        slots[2] = lsplinit2_(&nx, &ny, x, y, z, &mode, &mode, &mode, &mode);
        static const char* const faults[] = {"\nCheck maximum torque data.\n",
                                             "\nCheck minimum torque data.\n",
                                             "\nCheck lost power data.\n"};
        if (slots[2] < 0) check.fail("%s", faults[table]);
    }
    std::free(x);
    std::free(y);
    std::free(z);
}

// The analytic envelope at w rad/s: constant torque, constant power up to the maximum speed,
// then a linear fall to 0 at 1 % above it.
double analyticMaximum(const double* rp, double w) {
    const double pmax = rp[1], tmax = rp[2], wmax = rp[4];
    if (w <= wmax) return tmax * w <= pmax ? tmax : pmax / w;
    if (w < 1.01 * wmax) return pmax / wmax * (101.0 - 100.0 * w / wmax);
    return 0.0;
}

bool regionFits(int region, double u) {
    switch (region) {
    case kNormal:
        return !(u >= -kSmallVoltage && u <= kSmallVoltage);
    case kSmallNegative:
        return u >= -kSmallVoltage && u < 0.0;
    default:
        return u >= 0.0 && u <= kSmallVoltage;
    }
}

} // namespace

extern "C" void drvelmt0a_check(const int* instance, double* rp, int* ip, char** tp, int* is,
                                double*) {
    kvn::SubmodelCheck check("DRVELMT0A", *instance);
    check.positive(rp[0], "\ntime constant must be > 0");
    if (ip[0] == 2) {
        checkvalue(rp[1], 0.0, 1e9, "DRVELMT0A", *instance, "\nmaximum power value unsuitable.\n",
                   1);
        checkvalue(rp[2], 0.0, 1e6, "DRVELMT0A", *instance, "\nmaximum torque value unsuitable.\n",
                   1);
        checkvalue(rp[3], 0.0, 1.0, "DRVELMT0A", *instance, "\nmean efficiency value unsuitable.\n",
                   1);
        checkvalue(rp[4], 0.0, 1e6, "DRVELMT0A", *instance,
                   "\nmaximum rotary velocity value unsuitable.\n", 1);
    }
    check.range(ip[0], 1, 2, "data type for electric motor modeling");
    check.range(ip[1], 1, 2, "discontinuity handling");
    check.range(ip[2], 1, 3, "data out of range mode");
    check.finish();
    rp[4] *= kvn::kRpmToRadPerSecond;
    is[13] = 0;
    is[14] = kNormal;
    if (ip[0] != 1) return;
    readTable(check, tp[0], kMaximumTorque, ip[2], is);
    readTable(check, tp[1], kMinimumTorque, ip[2], is);
    readTable(check, tp[2], kLostPower, ip[2], is);
    check.finish();
}

extern "C" void drvelmt0a_calc(const int*, double* lostPower, double*, const double* torque,
                               double* torqueDerivative, const double* speed,
                               const double* torqueCommand, double* current,
                               const double* potential1, const double* potential2,
                               double* limitedCommand, double* maximumTorque, double* minimumTorque,
                               double* efficiency, double* rp, int* ip, char**, int* is,
                               const int* flag) {
    const double speedSI = *speed * kvn::kRpmToRadPerSecond;
    const double w = std::fabs(speedSI);
    const double n = w / kPi * 30.0;
    const double u = *potential1 - *potential2;
    const double magnitude = std::fabs(u);
    const int watch = ip[1] - 1;
    if (ip[0] == 1) {
        *minimumTorque = getlspl2_(&is[5], &magnitude, &n, &watch);
        *maximumTorque = getlspl2_(&is[2], &magnitude, &n, &watch);
    } else {
        *maximumTorque = analyticMaximum(rp, w);
        *minimumTorque = -*maximumTorque;
    }
    *limitedCommand = dlimit(torqueCommand, minimumTorque, maximumTorque, &is[13]);
    *torqueDerivative = (*limitedCommand - *torque) / rp[0];
    const double power = std::fabs(*torque) * w;
    if (ip[0] == 1)
        *lostPower = getlspl2_(&is[8], torque, &n, &watch);
    else
        *lostPower = (1.0 - rp[3]) * power;

    if (*flag == KVN_EVAL_INITIALISING) {
        if (magnitude > kSmallVoltage)
            is[14] = kNormal;
        else
            is[14] = u < 0.0 ? kSmallNegative : kSmallPositive;
    }
    // A held normal region can meet a voltage near 0 before the integrator stops at the
    // crossing: the divisor keeps its sign and stays at least the small voltage.
    double divisor =
        u < 0.0 ? -std::max(magnitude, kSmallVoltage) : std::max(magnitude, kSmallVoltage);
    if (is[14] == kSmallNegative) divisor = -kSmallVoltage;
    if (is[14] == kSmallPositive) divisor = kSmallVoltage;
    *current = (*torque * speedSI - *lostPower) / divisor;
    const int changed = regionFits(is[14], u) ? 0 : 1;
    RaiseDiscon(&changed);

    if (ip[0] == 1)
        *efficiency = power > kSmallPower ? std::max(0.0, 1.0 - *lostPower / power) : 1.0;
    else
        *efficiency = rp[3];
}
