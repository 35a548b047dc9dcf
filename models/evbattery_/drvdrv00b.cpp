// DRVDRV00B real parameters: the anticipative, proportional and integral gains of the
// acceleration loop, then those of the braking loop, the minimum vehicle velocity, the
// anticipation horizon (s) and the start lead time (s); ip[0] braking when stopped (1 hold, 2
// no holding brake). rs[0] the time of the next gear change, rs[2] the ratio command, rs[19]
// the first start from standstill, rs[31] the next one and rs[32] that less the lead time.
// is[0..3] the driver law's modes, is[4] the next gear point, is[6] the stopped flag, is[8]
// the velocity spline, is[17] where the next start is searched, is[29] and is[30] the
// repetitions of the gear and start schedules, is[31] the first start's search index, is[32]
// the out-of-range mode.
#include "drvdrv00b.h"

#include "driverlaws.h"
#include "globalvariables.h"
#include "submodel.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// No start event is due.
constexpr double kNever = 1e6;
// A velocity at or below this counts as standing.
constexpr double kStanding = 0.01;
// The time constant (s) of the filters whose rates estimate the accelerations.
constexpr double kFilter = 0.01;
// The target deceleration (per second) that, below the minimum velocity, means stopping.
constexpr double kStoppingDeceleration = -0.1;
constexpr double kHoldingBrake = 0.01;
constexpr int kCyclic = 3;

struct Table {
    std::vector<double> x, y;
    bool loaded = false;
};

// The cycle's tables, one for every instance of the type.
Table ratios;
Table velocities;
bool cleanupRegistered = false;

void forgetTables(int, void*) {
    ratios = Table();
    velocities = Table();
    cleanupRegistered = false;
}

// Reads a table of the cycle and tests its times; false when it cannot be used.
bool readCycleTable(kvn::SubmodelCheck& check, const std::string& file, const char* what,
                    Table& table) {
    table = Table();
    if (!kvn::readTable1d(check, file.c_str(), table.x, table.y)) return false;
    const size_t n = table.x.size();
    if (n < 1) {
        check.fail("\n\nThere must be at least 1 data point in the %s data file.", what);
        check.fail("Check %s datafile.\n\n", file.c_str());
        table = Table();
        return false;
    }
    bool falls = false, rises = false;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (table.x[k] >= table.x[k + 1]) falls = true;
        if (table.x[k] <= table.x[k + 1]) rises = true;
    }
    if (falls) {
        check.fail("\n\nThe x-values must be strictly %s in the %s data file.",
                   rises ? "monotonic" : "increasing", what);
        check.fail("Check %s datafile.\n\n", file.c_str());
        return false;
    }
    table.loaded = true;
    return true;
}

double velocityAt(const int* is, double t) {
    const int watch = 0;
    return getlspl_(&is[8], &t, &watch);
}

void firstStart(double lead, double* rs, int* is) {
    const std::vector<double>& v = velocities.y;
    const int count = static_cast<int>(v.size());
    int k = 0;
    while (k + 1 < count && !(v[k] <= kStanding && v[k + 1] != 0.0)) ++k;
    const bool movingBefore =
        std::any_of(v.begin(), v.begin() + k, [](double y) { return y != 0.0; });
    if (movingBefore || count == 1) {
        rs[31] = kNever;
        rs[32] = kNever;
    } else {
        rs[31] = velocities.x[k];
        rs[32] = velocities.x[k] - lead;
    }
    is[17] = k + 1;
    is[31] = k + 1;
    rs[19] = rs[31];
}

void nextStart(double lead, double* rs, int* is) {
    const std::vector<double>& v = velocities.y;
    const std::vector<double>& x = velocities.x;
    const int count = static_cast<int>(v.size());
    const double period = x[count - 1];
    int k = is[17];
    while (k < count - 2 && (v[k] > kStanding || v[k + 1] == 0.0)) ++k;
    double next;
    if (k < count - 2) {
        next = x[k] + (is[30] - 1) * period;
    } else if (is[32] == kCyclic) {
        next = is[30] * period + rs[19];
        ++is[30];
        k = is[31];
    } else {
        next = kNever;
    }
    rs[31] = next;
    rs[32] = next - lead;
    is[17] = k + 1;
}

void nextGear(double* rs, int* is) {
    const int count = static_cast<int>(ratios.x.size());
    const double period = velocities.x.back();
    const int k = is[4];
    rs[2] = ratios.y[k];
    if (k < count - 1) {
        rs[0] = ratios.x[k + 1] + (is[29] - 1) * period;
        is[4] = k + 1;
    } else {
        // A file of one point repeats that point.
        const int second = std::min(1, count - 1);
        rs[0] = is[29] * period + ratios.x[second];
        is[4] = second;
        ++is[29];
    }
}

} // namespace

extern "C" void drvdrv00b_check(const int* instance, double* rp, int* ip, double* rs, int* is,
                                double*, double*, double*, double*) {
    static const char* const kMessages[7] = {
        "\nanticipative gain for acceleration control loop unsuitable.\n",
        "\nproportional gain for acceleration control loop unsuitable.\n",
        "\nintegral gain for acceleration control loop unsuitable.\n",
        "\nanticipative gain for braking control loop unsuitable.\n",
        "\nproportional gain for braking control loop unsuitable.\n",
        "\nintegral gain for braking control loop unsuitable.\n",
        "\nminimum vehicle velocity to avoid engine stalling unsuitable.\n",
    };
    for (int k = 0; k < 7; ++k)
        checkvalue(rp[k], k < 6 ? 0.0 : -10.0, k < 6 ? 1e6 : 10.0, "DRVDRV00B", *instance,
                   kMessages[k], 1);
    kvn::SubmodelCheck check("DRVDRV00B", *instance);
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(forgetTables, nullptr);
    }
    char* name = nullptr;
    getGearRatioFilename(&name);
    const std::string ratioFile = name;
    std::free(name);
    if (!ratios.loaded) readCycleTable(check, ratioFile, "gearbox ratio", ratios);
    getVelocityFilename(&name);
    const std::string velocityFile = name;
    std::free(name);
    if (readCycleTable(check, velocityFile, "velocity", velocities)) {
        is[32] = getDataOutOfRangeMode();
        const int n = static_cast<int>(velocities.x.size());
        is[8] = lsplinit_(&n, velocities.x.data(), velocities.y.data(), &is[32], &is[32]);
        if (is[8] < 0) check.fail("%s", "");
    }
    check.range(ip[0], 1, 2, "braking when vehicle stopped");
    // The anticipated slopes divide by the horizon.
    check.positive(rp[7], "\nanticipation horizon must be > 0.\n");
    check.finish();

    rs[2] = ratios.y[0];
    rs[0] = ratios.x[0];
    is[4] = 0;
    is[17] = 0;
    firstStart(rp[8], rs, is);
}

extern "C" void drvdrv00b_calc(const int*, double* ratioCommand, double* accelerator, double* brake,
                               const double* measured, const double*, double* error,
                               double* filteredVelocity, double* filteredVelocityDerivative,
                               double* acceleration, double* filteredTarget,
                               double* filteredTargetDerivative, double* targetAcceleration,
                               double* accelerationIntegral, double* accelerationIntegralDerivative,
                               double* brakingIntegral, double* brakingIntegralDerivative,
                               double* target, double* rp, int* ip, double* rs, int* is,
                               const int* flag, const double* t) {
    *target = velocityAt(is, *t);
    if (isfirstcall()) {
        *filteredVelocity = *measured;
        *filteredTarget = *target;
        is[29] = 1;
        is[30] = 1;
    }
    *error = *target - *measured;
    *filteredVelocityDerivative = (*measured - *filteredVelocity) / kFilter;
    *acceleration = *filteredVelocityDerivative;
    *filteredTargetDerivative = (*target - *filteredTarget) / kFilter;
    *targetAcceleration = *filteredTargetDerivative;

    const double h = rp[7];
    const double ahead = velocityAt(is, *t + h);
    const double halfAhead = velocityAt(is, *t + 0.5 * h);
    const double horizonSlope = (ahead - *target) / h;
    const double halfHorizonSlope = (halfAhead - *target) / h;

    const bool deciding = *flag == KVN_EVAL_INITIALISING;
    if (deciding && *t >= rs[31]) nextStart(rp[8], rs, is);
    RegisterTimeDiscon(&rs[31]);
    if (deciding && *t >= rs[0]) nextGear(rs, is);
    RegisterTimeDiscon(&rs[0]);

    const int stopping = *measured <= rp[6] && *targetAcceleration <= kStoppingDeceleration;
    if (deciding) is[6] = stopping;
    RegisterTimeDiscon(&rs[0]);
    if (is[6] == 1) rs[2] = 0.0;
    const int changed = stopping != is[6];
    RaiseDiscon(&changed);
    *ratioCommand = rs[2];

    const double band = 0.02, enabled = 1.0;
    driver_law_3(error, target, &halfAhead, targetAcceleration, &halfHorizonSlope, &horizonSlope,
                 &rp[0], &rp[1], &rp[2], &rp[3], &rp[4], &rp[5], &band, &enabled,
                 accelerationIntegralDerivative, accelerationIntegral, brakingIntegralDerivative,
                 brakingIntegral, &is[0], &is[1], &is[2], &is[3], accelerator, brake);
    if (*ratioCommand == 0.0) *accelerator = 0.0;
    if (ip[0] == 1 && *accelerator == 0.0 && *measured < 1.0 && *t <= rs[32])
        *brake = std::max(*brake, kHoldingBrake);
    *accelerator = std::clamp(*accelerator, 0.0, 1.0);
    *brake = std::clamp(*brake, 0.0, 1.0);
}
