// DRVBAT01C real parameters: the rated capacity (A.h, A.s after the check) and the voltage
// time constant (s); ip[0] cells in series per bank, ip[1] banks in parallel, ip[2] banks in
// series, ip[3] discontinuity handling (1 off, 2 on); tp[0] and tp[1] the cell's open-circuit
// voltage and resistance against the depth of discharge (percent). rs[0] the cell's
// open-circuit voltage; is[0] and is[1] the two splines, is[2] the charge region, is[3] the
// stored collapse test, is[4] 1 once the empty pack was warned of.
#include "drvbat01c.h"

#include "submodel.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

enum Region { kPartial = 0, kFull = 1, kEmpty = 2 };

// How far the state of charge must come back from a limit (percent) to leave it.
constexpr double kLimitBand = 1e-4;
// A terminal voltage at or below this (V) means the battery has collapsed.
constexpr double kCollapsedVoltage = 1e-4;

struct TableTexts {
    const char* value;
    const char* fault;
};
const TableTexts kOpenCircuit = {"open circuit voltage", "\nCheck open circuit voltage data.\n"};
const TableTexts kResistance = {"resistance", "\nCheck resistance data.\n"};

void readTable(kvn::SubmodelCheck& check, const char* file, const TableTexts& texts, int* handle) {
    int n = -1;
    double *x = nullptr, *y = nullptr;
    rtable1d(file, &n, &x, &y);
    if (n == -1) {
        check.fail("%s", "");
        return;
    }
    for (int k = 0; k < n; ++k)
        if (!(y[k] > 0.0))
            check.fail("\nA negative (or zero) value of %s has been detected during the datafile "
                       "reading. Check the point n\u00b0%d in the %s file.\n",
                       texts.value, k + 1, file);
    if (check.level() != 2) {
        const int hold = 2;
        *handle = lsplinit_(&n, x, y, &hold, &hold);
        if (*handle < 0) check.fail("%s", texts.fault);
    }
    std::free(x);
    std::free(y);
}

// The value as the data file may have written it: a value just past a limit does not show as
// the limit.
std::string shortest(double value) {
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// An empty pack goes on delivering current, which a run should not do unsaid.
void warnEmpty(int instance, int* is) {
    if (is[4] != 0) return;
    msgprint(stderr, "\nWarning in DRVBAT01C instance %d for the first time at %f:\n", instance,
             GetEvalTime());
    msgprint(stderr, "The battery is empty: the state of charge is held at 0 while it goes on "
                     "delivering current, at the open circuit voltage and resistance of 100 %% "
                     "depth of discharge.\n");
    msgprint(stderr,
             "So as not to slow down the simulation, this warning will be issued only once.\n");
    is[4] = 1;
}

} // namespace

extern "C" void drvbat01c_check(const int* instance, double* rp, int* ip, char** tp, double*,
                                int* is, double*, double* terminalVoltage, double* stateOfCharge,
                                double*) {
    kvn::SubmodelCheck check("DRVBAT01C", *instance);
    checkvalue(*terminalVoltage, 0.0, 1e6, "DRVBAT01C", *instance,
               "\nThe initial value of the battery terminal voltage (+) must be positive.\n", 1);
    // Both divide in every evaluation, so zero is refused as the messages say.
    const double smallest = std::numeric_limits<double>::denorm_min();
    checkvalue(rp[0], smallest, 1e6, "DRVBAT01C", *instance,
               "\nThe rated capacity value must be positive.\n", 1);
    checkvalue(rp[1], smallest, 1e6, "DRVBAT01C", *instance,
               "\nThe voltage time constant value must be positive.\n", 1);
    // A start outside the pack's range would be put back on a limit unsaid.
    if (!(*stateOfCharge >= 0.0 && *stateOfCharge <= 100.0))
        check.fail("\nThe initial value of the state of charge must be in range [0, 100]: it is "
                   "%s.\n",
                   shortest(*stateOfCharge).c_str());
    check.range(ip[0], 1, 1000000, "number of cells in series per battery bank");
    check.range(ip[1], 1, 1000000, "number of battery banks in parallel");
    check.range(ip[2], 1, 1000000, "number of battery banks in series");
    check.range(ip[3], 1, 2, "discontinuity handling");
    check.finish();
    rp[0] *= 3600.0;
    is[0] = -1;
    is[1] = -1;
    is[2] = kPartial;
    is[3] = 0;
    is[4] = 0;
    readTable(check, tp[0], kOpenCircuit, &is[0]);
    readTable(check, tp[1], kResistance, &is[1]);
    check.finish();
}

extern "C" double drvbat01c_outputs(const int*, const double* stateOfCharge, double*, int* ip,
                                    char**, double* rs, int* is, const int*) {
    const double depth = 100.0 - *stateOfCharge;
    const int watch = ip[3] - 1;
    rs[0] = getlspl_(&is[0], &depth, &watch);
    return ip[0] * rs[0] * ip[2];
}

extern "C" void drvbat01c_calc(const int* instance, const double* terminalVoltage,
                               double* terminalVoltageDerivative, const double* current,
                               const double*, double* stateOfCharge,
                               double* stateOfChargeDerivative, double* depthOfDischarge,
                               const double*, double* chargeDerivative, double* rp, int* ip, char**,
                               double* rs, int* is, const int* flag) {
    const double i = *current;
    *depthOfDischarge = 100.0 - *stateOfCharge;
    // The charge is counted in A.s and reported in A.h.
    *chargeDerivative = -i / 3600.0;
    *stateOfChargeDerivative = i / rp[0] * 100.0;

    if (*flag == KVN_EVAL_INITIALISING) {
        if (*stateOfCharge >= 100.0) {
            *stateOfCharge = 100.0;
            is[2] = kFull;
        } else if (*stateOfCharge <= 0.0) {
            *stateOfCharge = 0.0;
            is[2] = kEmpty;
            warnEmpty(*instance, is);
        } else {
            is[2] = kPartial;
        }
    }
    int leaves = 0;
    if (is[2] == kFull) {
        if (*stateOfChargeDerivative > 0.0) *stateOfChargeDerivative = 0.0;
        leaves = *stateOfCharge < 100.0 - kLimitBand;
    } else if (is[2] == kEmpty) {
        if (*stateOfChargeDerivative < 0.0) *stateOfChargeDerivative = 0.0;
        leaves = *stateOfCharge > kLimitBand;
    } else {
        leaves = *stateOfCharge >= 100.0 || *stateOfCharge <= 0.0;
    }
    RaiseDiscon(&leaves);

    const int watch = ip[3] - 1;
    const double resistance = getlspl_(&is[1], depthOfDischarge, &watch);
    const double cellVoltage = rs[0] + resistance * i / ip[1];
    const double target = ip[0] * ip[2] * cellVoltage;
    *terminalVoltageDerivative = (target - *terminalVoltage) / rp[1];

    const int collapsed = *terminalVoltage <= kCollapsedVoltage;
    if (CheckDiscreteChange(&collapsed, &is[3]) != 0) {
        msgprint(stderr, "\nThe battery voltage is null.\n");
        msgprint(stderr, "\nThe battery is not able to supply the requested current.\n");
        msgprint(stderr,
                 "\nCheck the battery parameters and the current request to solve the problem.\n");
        msgprint(stderr, "\nFatal error in DRVBAT01C instance %d.\n", *instance);
        msgprint(stderr, "\nTerminating the program.\n");
        terminaterun(1);
    }
}
