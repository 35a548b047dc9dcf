// DRVGVS0A rp[0] the lead time (s) of the gearbox-ratio steps; ip[0] the observed variable.
// rs[0..2] air density, wind speed and ambient temperature (the observed one), rs[3] the time
// of the next ratio step, rs[4] the current ratio; is[0] the index of the next ratio point.
#include "drvgvs0a.h"

#include "globalvariables.h"
#include "submodel.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum Observed {
    kVehicleSpeed = 1,
    kGearRatio = 2,
    kAirDensity = 3,
    kWindSpeed = 4,
    kAmbientTemperature = 5
};

// The cycle's gearbox ratio against time, one table for every instance of the type.
struct RatioTable {
    std::vector<double> x, y;
};

RatioTable table;
bool cleanupRegistered = false;

void forgetTable(int, void*) {
    table = RatioTable();
    cleanupRegistered = false;
}

// Why the times of the table cannot schedule steps, or null when they rise strictly.
const char* orderFault(const std::vector<double>& x) {
    bool unordered = false, rising = false;
    for (size_t k = 0; k + 1 < x.size(); ++k) {
        // A time that is not a number is out of order too.
        if (!(x[k] < x[k + 1])) unordered = true;
        if (x[k] <= x[k + 1]) rising = true;
    }
    if (!unordered) return nullptr;
    return rising ? "monotonic" : "increasing";
}

// Reads the gearbox-ratio file that the mission profile named; a table that cannot schedule
// the steps ends the run.
void readRatioTable(kvn::SubmodelCheck& check) {
    char* name = nullptr;
    getGearRatioFilename(&name);
    const std::string file = name;
    std::free(name);
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(forgetTable, nullptr);
    }
    table = RatioTable();
    if (!kvn::readTable1d(check, file.c_str(), table.x, table.y)) check.finish();
    // These two faults end the run with their own message alone.
    if (table.x.empty()) {
        msgprint(stderr,
                 "\n\nThere must be at least 1 data point in the gearbox ratio data file.Check "
                 "%s datafile.\n\n",
                 file.c_str());
        terminaterun(1);
    }
    if (const char* fault = orderFault(table.x)) {
        msgprint(stderr,
                 "\n\nThe x-values must be strictly %s in the gearbox ratio data file.Check %s "
                 "datafile.\n\n",
                 fault, file.c_str());
        terminaterun(1);
    }
}

// The ratio schedule: steps are taken in initialising evaluations at or after their time, a
// lead time before the time of the file, and each is a time event.
void followRatioSchedule(double lead, double* rs, int* is, int flag, double t) {
    const std::vector<double>& x = table.x;
    const std::vector<double>& y = table.y;
    const int last = static_cast<int>(x.size()) - 1;
    double& next = rs[3];
    double& ratio = rs[4];
    int& k = is[0];
    if (isfirstcall() && t > 0.0) {
        // A run that starts inside the cycle takes the ratio in force; its next step comes at
        // the time of the file, and a start past the last point holds the last ratio.
        while (k < last && x[k + 1] - lead <= t) ++k;
        ratio = y[k];
        next = k < last ? x[k + 1] : x[k];
        if (k < last) ++k;
    }
    if (flag == KVN_EVAL_INITIALISING && t >= next) {
        ratio = y[k];
        if (k < last) {
            next = x[k + 1] - lead;
            ++k;
        }
    }
    RegisterTimeDiscon(&next);
}

} // namespace

extern "C" void drvgvs0a_check(const int* instance, double*, int* ip, double* rs, int* is) {
    kvn::SubmodelCheck check("DRVGVS0A", *instance);
    const int observed = ip[0];
    if (observed == kGearRatio) readRatioTable(check);
    check.range(observed, 1, 5, "index for observed variable in range 1..5 (see Help)");
    check.finish();
    switch (observed) {
    case kGearRatio:
        is[0] = 0;
        rs[3] = table.x[0];
        rs[4] = 0.0;
        break;
    case kAirDensity:
        rs[0] = getAirDensity();
        break;
    case kWindSpeed:
        rs[1] = getWindSpeed();
        break;
    case kAmbientTemperature:
        rs[2] = getAmbientTemperature();
        break;
    default:
        break;
    }
}

extern "C" void drvgvs0a_calc(const int*, double* output, double* rp, int* ip, double* rs, int* is,
                              const int* flag, const double* t) {
    switch (ip[0]) {
    case kVehicleSpeed:
        *output = getSpeed();
        break;
    case kGearRatio:
        followRatioSchedule(rp[0], rs, is, *flag, *t);
        *output = rs[4];
        break;
    case kAirDensity:
        *output = rs[0];
        break;
    case kWindSpeed:
        *output = rs[1];
        break;
    default:
        *output = rs[2];
        break;
    }
}
