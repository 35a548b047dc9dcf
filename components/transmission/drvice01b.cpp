/*
 * Computes the torque, fuel flow, gas flow, exhaust temperature, emissions and wall heat of a
 * combustion engine from measured maps, separately for each combustion mode. drvice01b_check
 * validates the parameters, derives the unit factors in rs and turns the data files into spline
 * handles in is; drvice01b_calc depends on both, so the check has to come first. The calculation
 * forms a target mean effective pressure, passes its lagged rate to the integrator through
 * first_order_lag_rate, and enters the fuel and emission maps with the integrated value. The
 * stopped state and the temperature zone are held in is between initialising evaluations, and
 * leaving either one is reported as a discontinuity.
 */
#include "drvice01b.h"

#include "enginemaps.h"
#include "globalvariables.h"
#include "submodel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Positions in rp. The idle values are indexed kIdleValues + 10 * kind + mode - 1, so NOx (kind 3)
// of mode 2 is at 7 + 30 + 1 = 38. Blocks keep ten places even when fewer modes are used.
enum Real {
    kSweptVolume = 0,
    kHeatingValue = 1,
    kAirFuelRatio = 2,
    kHotTemperature = 3,
    kLowTemperature = 4,
    kHighTemperature = 5,
    kIdleSpeed = 6,
    kIdleValues = 7, // five blocks of ten modes: fuel, CO, HC, NOx, soot
    kIdleAirFlow = 57,
    kIdleExhaustTemperature = 58,
    kColdFactors = 59, // consumption, equivalence ratio, CO, HC, NOx, soot
    kLagAcceleration = 65,
    kLagDecrease = 66,
    kLagCollector = 67
};

enum Option {
    kIndicator = 0,
    kModes = 1,
    kUnits = 2,
    kDynamic = 3,
    kEngineType = 4,
    kStrokes = 5,
    kTorqueFile = 6,
    kFrictionTemperature = 7
};

// Factors derived once in drvice01b_check and kept in rs, except kZeroLoad, which the calculation
// writes while regulating idle.
enum Store { kFlowFactor = 0, kHourly = 1, kTorqueFactor = 2, kMaximumFactor = 3, kZeroLoad = 4 };

// Positions in is. Entries 1 to 80 hold the handles of up to ten modes, eight each, between the
// maximum map at 0 and the friction map at 150. kStopped and kZone are held states, not handles.
enum Integer {
    kMaximumMap = 0,
    kFrictionMap = 150,
    kLagSpline = 151,
    kAtmosphericSpline = 152,
    kStopped = 153,
    kZone = 154
};

// Per mode, from 8 (m - 1) + 1 on.
enum ModeMap { kExhaust = 1, kWallHeat, kEquivalence, kConsumption, kCo, kHc, kNox, kSoot };

// The order must match ModeMap: name k is loaded into entry k + 1 of the mode's block. The first
// three maps are used as read, the last five are converted to flows.
const char* const kModeBases[] = {"/Texhaust", "/heatwall", "/eq_ratio", "/conshot",
                                  "/COhot",    "/HChot",    "/NOxhot",   "/parthot"};

const char* const kIdleMessages[] = {
    "\nfuel consumption for hot engine at idle speed unsuitable.\n",
    "\nCO emissions for hot engine at idle speed unsuitable.\n",
    "\nHC emissions for hot engine at idle speed unsuitable.\n",
    "\nNOx emissions for hot engine at idle speed unsuitable.\n",
    "\nsoot emissions for hot engine at idle speed unsuitable.\n"};

// Same order as the factors from kColdFactors on, which coldFactor in the calculation also indexes
// by number.
const char* const kColdMessages[] = {
    "\ncold consumption factor unsuitable.\n",     "\ncold equivalence ratio factor unsuitable.\n",
    "\ncold emissions factor (CO) unsuitable.\n",  "\ncold emissions factor (HC) unsuitable.\n",
    "\ncold emissions factor (NOx) unsuitable.\n", "\ncold emissions factor (soot) unsuitable.\n"};

// Density at which positive torque passes uncorrected; the calculation scales it by the actual
// density over this one.
constexpr double kStandardAirDensity = 1.205;

// Runs before the option ranges are checked, so it must cope with option values that are still out
// of range.
void checkReals(const double* rp, const int* ip, int instance) {
    auto in = [&](double value, double low, double high, const char* message) {
        checkvalue(value, low, high, "DRVICE01B", instance, message, 1);
    };
    const int modes = ip[kModes], units = ip[kUnits], type = ip[kEngineType];
    const int dynamic = ip[kDynamic];
    in(rp[kSweptVolume], 0.1, 1e6, "\nswept volume unsuitable.\n");
    in(rp[kHeatingValue], 0.0, 1e6, "\nfuel specific heating value unsuitable.\n");
    in(rp[kAirFuelRatio], 1.0, 100.0, "\nstoechiometric air fuel ratio value unsuitable.\n");
    in(rp[kHotTemperature], -200.0, 1000.0, "\nhot engine temperature unsuitable.\n");
    // Each threshold is the limit of the other, so a low threshold above the high one violates
    // both checks.
    in(rp[kLowTemperature], -200.0, rp[kHighTemperature],
       "\nlow threshold for engine temperature unsuitable.\n");
    in(rp[kHighTemperature], rp[kLowTemperature], 1000.0,
       "\nhigh threshold for engine temperature unsuitable.\n");
    // The idle speed divides the idle air flow and the idle values spread over low speeds.
    const double lowestIdle = (type == 2 || units == 1) ? DBL_MIN : 0.0;
    in(rp[kIdleSpeed], lowestIdle, 1e6,
       "\nengine speed for hot engine at idle speed unsuitable.\n");
    // The mode count has not been range-checked yet; without this guard a large count would index
    // past the ten places of a block.
    if (units == 1 && modes >= 1 && modes <= 10)
        for (int kind = 0; kind < 5; ++kind)
            for (int m = 0; m < modes; ++m)
                in(rp[kIdleValues + 10 * kind + m], 0.0, 1e6, kIdleMessages[kind]);
    if (type == 2)
        in(rp[kIdleAirFlow], 0.0, 1e6, "\nair flow for hot engine at idle speed unsuitable.\n");
    in(rp[kIdleExhaustTemperature], 0.0, 1e6, "\nexhaust gas temperature at idle unsuitable.\n");
    for (int k = 0; k < 6; ++k) in(rp[kColdFactors + k], 0.0, 1e6, kColdMessages[k]);
    // Option 3 replaces the lag times by a fixed millisecond, so they need not be valid there. The
    // collector lag below is read by option 1 alone.
    if (dynamic != 3) {
        in(rp[kLagAcceleration], 0.0, 1e6, "\nlag time for atmospheric acceleration unsuitable.\n");
        in(rp[kLagDecrease], 0.0, 1e6, "\nlag time for torque decrease unsuitable.\n");
    }
    if (dynamic == 1)
        in(rp[kLagCollector], 0.0, 1e6, "\nlag time for collector emptying unsuitable.\n");
}

// Directory "d", base "/COhot" and mode 3 give "d/COhot_3.data".
std::string modeFile(const std::string& directory, const char* base, int mode) {
    return directory + base + "_" + std::to_string(mode) + ".data";
}

// A 1-D table of non-negative values as a linear spline; -1 after the messages.
int readPositiveCurve(kvn::SubmodelCheck& check, const std::string& file, const char* negative,
                      int indicator) {
    std::vector<double> x, y;
    if (!kvn::readTable1d(check, file.c_str(), x, y)) return -1;
    // The negated comparison also rejects NaN. The loop goes on after a bad point so that each one
    // is reported, numbered from 1.
    for (size_t k = 0; k < y.size(); ++k)
        if (!(y[k] >= 0.0)) check.fail(negative, static_cast<int>(k + 1), file.c_str());
    if (check.level() == 2) return -1;
    const int n = static_cast<int>(x.size());
    const int handle = lsplinit_(&n, x.data(), y.data(), &indicator, &indicator);
    if (handle < 0) check.fail("%s", "");
    return handle;
}

// The idle value of a specific-unit map at zero load and idle speed, spread over the curves
// of low speeds; false after the messages.
bool insertIdlePoint(kvn::SubmodelCheck& check, kvn::CurveMap& map, double idleValue,
                     double idleSpeed, int firstHandle, const std::string& base, int mode) {
    const int curves = static_cast<int>(map.curves.size());
    int found = -1;
    // Looks first for a curve at exactly the idle speed, then for the first one above it. With
    // curves at 800, 1000 and 2000, an idle speed of 1000 gives index 1 and exact, while 900 gives
    // index 1 and not exact. The curves are taken to be in ascending order.
    for (int c = 0; c < curves && found < 0; ++c)
        if (map.curves[c] == idleSpeed) found = c;
    const bool exact = found >= 0;
    for (int c = 0; c < curves && found < 0; ++c)
        if (!(map.curves[c] < idleSpeed)) found = c;
    if (found < 0) {
        check.fail("\nIdle speed is too high compared to the values provided in '%s_%d.data' "
                   "file.\n",
                   base.c_str(), mode);
        return false;
    }
    // The points of all curves lie one after another in x and values, so the start of a curve is
    // the sum of the point counts before it.
    int before = 0;
    for (int c = 0; c < found; ++c) before += map.points[c];
    const int watch = 0;
    const double zero = 0.0;
    // An idle value of 0 is replaced by what the map built without idle points gives at zero load
    // and idle speed.
    if (idleValue == 0.0) idleValue = getmspl_(&firstHandle, &zero, &idleSpeed, &watch);
    if (exact) {
        map.x.insert(map.x.begin() + before, 0.0);
        map.values.insert(map.values.begin() + before, idleValue);
        ++map.points[found];
    } else {
        // No curve lies at the idle speed, so a new one is made: the zero-load point, followed by
        // the loads of the next higher curve with values interpolated at the idle speed from the
        // first map.
        std::vector<double> x = {0.0}, values = {idleValue};
        for (int k = 0; k < map.points[found]; ++k) {
            const double at = map.x[before + k];
            x.push_back(at);
            values.push_back(getmspl_(&firstHandle, &at, &idleSpeed, &watch));
        }
        map.x.insert(map.x.begin() + before, x.begin(), x.end());
        map.values.insert(map.values.begin() + before, values.begin(), values.end());
        map.curves.insert(map.curves.begin() + found, idleSpeed);
        map.points.insert(map.points.begin() + found, static_cast<int>(x.size()));
    }
    int start = before + map.points[found];
    // The following curves up to speed 1000 get a zero-load point in proportion to speed: an idle
    // value of 200 at 800 gives 250 at 1000. start has to move on by the enlarged count, because
    // each insertion shifts the points behind it.
    for (size_t c = found + 1; c < map.curves.size(); ++c) {
        if (map.curves[c] > 1000.0) break;
        map.x.insert(map.x.begin() + start, 0.0);
        map.values.insert(map.values.begin() + start, idleValue * map.curves[c] / idleSpeed);
        ++map.points[c];
        start += map.points[c];
    }
    return true;
}

// Fills is with handles and needs the factors in rs beforehand. A file that fails is noted in
// check and the loop moves on to the next one.
void readMaps(kvn::SubmodelCheck& check, const std::string& directory, double* rp, const int* ip,
              const double* rs, int* is) {
    const int indicator = ip[kIndicator], units = ip[kUnits], modes = ip[kModes];
    auto build = [&](const std::string& file, int entry) {
        kvn::CurveMap map;
        if (!kvn::readCurveMap(file.c_str(), map)) {
            check.fail("%s", "");
            return;
        }
        is[entry] = kvn::buildCurveMap(map, indicator);
        if (is[entry] < 0) check.fail("%s", "");
    };
    build(directory + (ip[kTorqueFile] == 2 ? "/BMEP.data" : "/torque.data"), kMaximumMap);
    build(directory + "/FMEP.data", kFrictionMap);
    // These two splines exist for dynamic option 2 only, and the calculation reads them under the
    // same condition.
    if (ip[kDynamic] == 2) {
        is[kLagSpline] = readPositiveCurve(
            check, directory + "/LagEngSpeed.data",
            "\nA negative value of time lag has been detected during the datafile reading. "
            "Check the point n\xB0%d in the %s file.\n",
            indicator);
        is[kAtmosphericSpline] = readPositiveCurve(
            check, directory + "/BMEPAtmomax.data",
            "\nA negative value of maximum BMEP has been detected during the datafile reading. "
            "Check the point n\xB0%d in the %s file.\n",
            indicator);
    }
    for (int m = 1; m <= modes; ++m) {
        const int base = 8 * (m - 1);
        for (int k = 0; k < 3; ++k) build(modeFile(directory, kModeBases[k], m), base + 1 + k);
        // Converts the idle values in place, before insertIdlePoint reads them. Running this twice
        // on the same rp would apply the factor twice.
        if (units == 1)
            for (int kind = 0; kind < 5; ++kind) rp[kIdleValues + 10 * kind + m - 1] *= rs[kHourly];
        for (int kind = 0; kind < 5; ++kind) {
            const std::string file = modeFile(directory, kModeBases[3 + kind], m);
            const int entry = base + kConsumption + kind;
            kvn::CurveMap map;
            if (!kvn::readCurveMap(file.c_str(), map)) {
                check.fail("%s", "");
                continue;
            }
            size_t point = 0;
            // With specific units the value is multiplied by load, speed and the flow factor. For
            // a swept volume of 2 and stroke option 1 the factor is 2 / 4320, so 250 at load 5 and
            // speed 2000 becomes about 1157. Otherwise the hourly value is only divided by 3.6.
            for (size_t c = 0; c < map.curves.size(); ++c)
                for (int k = 0; k < map.points[c]; ++k, ++point)
                    map.values[point] *=
                        units == 1 ? map.x[point] * map.curves[c] * rs[kFlowFactor] : rs[kHourly];
            // For specific units this first map serves to interpolate the idle points, hence the
            // fixed indicator 1; the final map below uses the chosen indicator.
            is[entry] = kvn::buildCurveMap(map, units == 1 ? 1 : indicator);
            if (is[entry] < 0) {
                check.fail("%s", "");
                continue;
            }
            if (units == 2) continue;
            const std::string name = directory + kModeBases[3 + kind];
            if (!insertIdlePoint(check, map, rp[kIdleValues + 10 * kind + m - 1], rp[kIdleSpeed],
                                 is[entry], name, m))
                continue;
            is[entry] = kvn::buildCurveMap(map, indicator);
            if (is[entry] < 0)
                check.fail("Integration/extrapolation of idle values failed in '%s_%d.data' "
                           "file.\n'%s_%d.data' format and corresponding idle value should be "
                           "checked (see HTML doc section 'Parameter settings - Fuel "
                           "consumption & emissions').\n",
                           name.c_str(), m, name.c_str(), m);
        }
    }
}

// x is the position along a curve and z the value that selects the curve: speed and temperature
// for friction, speed and load percentage for the maximum map, mean effective pressure and speed
// for the mode maps.
double map(const int* is, int entry, double x, double z) {
    const int watch = 0;
    return getmspl_(&is[entry], &x, &z, &watch);
}

void raise(bool condition) {
    int changed = condition ? 1 : 0;
    RaiseDiscon(&changed);
}

} // namespace

// Picks the time constant by direction. A rising value uses tauA, or tauB in mode 2 once x is
// above the threshold; a falling one uses tauC, or tauD in mode 1 while x is negative. With u = 2,
// x = 1 and tau = 0.5 the rate is 2.
extern "C" void first_order_lag_rate(double* rate, const double* x, const int* mode,
                                     const double* u, const double* threshold, const double* tauA,
                                     const double* tauB, const double* tauC, const double* tauD) {
    double tau;
    if (*mode == 3)
        tau = 0.001;
    else if (*u >= *x)
        tau = *mode == 2 && *x > *threshold ? *tauB : *tauA;
    else
        tau = *mode == 1 && *x < 0.0 ? *tauD : *tauC;
    // A lag shorter than a millisecond is no lag the integrator could follow.
    tau = std::max(tau, 0.001);
    *rate = (*u - *x) / tau;
}

// Inserts k values before position and returns the array, which may have moved: the caller must
// drop the old pointer and raise its own count. The array must come from the malloc family,
// position must lie in 0 to count, and values must not point into the array. {1, 2, 3} with {9, 8}
// at position 1 becomes {1, 9, 8, 2, 3}.
extern "C" double* insert_value_double_(double* array, const int* count, const double* values,
                                        const int* k, const int* position) {
    auto* grown = static_cast<double*>(std::realloc(array, sizeof(double) * (*count + *k)));
    if (!grown) memoryerror("insert_value_double_");
    // The tail has to move before the new values are written over its old place, and memmove is
    // needed because the two ranges can overlap.
    std::memmove(grown + *position + *k, grown + *position, sizeof(double) * (*count - *position));
    std::memcpy(grown + *position, values, sizeof(double) * *k);
    return grown;
}

extern "C" int* insert_value_int_(int* array, const int* count, const int* values, const int* k,
                                  const int* position) {
    auto* grown = static_cast<int*>(std::realloc(array, sizeof(int) * (*count + *k)));
    if (!grown) memoryerror("insert_value_int_");
    std::memmove(grown + *position + *k, grown + *position, sizeof(int) * (*count - *position));
    std::memcpy(grown + *position, values, sizeof(int) * *k);
    return grown;
}

extern "C" void drvice01b_check(const int* instance, double* rp, int* ip, char** tp, double* rs,
                                int* is, double*, double*, double*) {
    checkReals(rp, ip, *instance);
    kvn::SubmodelCheck check("DRVICE01B", *instance);
    check.range(ip[kIndicator], 1, 3, "input data out of range");
    // Ten modes is what the idle blocks in rp and the handle layout in is have room for.
    check.range(ip[kModes], 1, 10, "number of combustion modes");
    check.range(ip[kUnits], 1, 2, "units for fuel consumption/emissions tables");
    check.range(ip[kDynamic], 1, 3, "engine dynamic");
    check.range(ip[kEngineType], 1, 2, "engine type");
    check.range(ip[kStrokes], 1, 2, "number of strokes");
    check.range(ip[kTorqueFile], 1, 2, "data file type to define maximum torque");
    check.range(ip[kFrictionTemperature], 1, 2, "temperature used for FMEP table");
    check.finish();
    const double strokes = ip[kStrokes] == 2 ? 2.0 : 1.0;
    // With litres, bar and rev/min, a specific value per kWh becomes a flow per second in
    // thousandths of its unit, which is why the calculation multiplies fuel flow by 0.001 for the
    // gas flow. Stroke option 2 doubles the work per revolution.
    rs[kFlowFactor] = rp[kSweptVolume] / 120.0 / 36.0 * strokes;
    rs[kHourly] = 1.0 / 3.6;
    // Torque per unit of mean effective pressure: 2 litres give about 15.9 N m per bar, or 31.8
    // with stroke option 2.
    rs[kTorqueFactor] = rp[kSweptVolume] / 4.0 / M_PI * 100.0 * strokes;
    rs[kMaximumFactor] = ip[kTorqueFile] == 2 ? rs[kTorqueFactor] : 1.0;
    readMaps(check, tp[0], rp, ip, rs, is);
    check.finish();
}

extern "C" void
drvice01b_calc(const int* instance, double* torque, const double* portSpeed, double* gasFlow,
               double* exhaustTemperature, double* co, double* hc, double* nox, double* soot,
               double* equivalenceRatio, double* bmep, double* bmepDerivative, double* coldFriction,
               double* coldFrictionDerivative, double* demand, const double* modeCommand,
               const double* wallHeatFactor, const double* idleSpeedCommand, double* wallHeat,
               const double*, const double* engineTemperature, double* frictionPower,
               const double* secondTemperature, double* speed, double* mode, double* load,
               double* fuelFlow, const double*, double* fuelDerivative, double* power,
               double* lambda, double* bmepOut, double* efficiency, double* imep, double* fmep,
               double* lagTime, double* rp, int* ip, char**, double* rs, int* is, const int* flag,
               const double* time) {
    const double kt = rs[kTorqueFactor];
    const double afr = rp[kAirFuelRatio], hu = rp[kHeatingValue];
    const double idle = rp[kIdleSpeed], idleCommand = *idleSpeedCommand;
    const int type = ip[kEngineType];

    // A command above the number of modes falls back to the last mode, and one that rounds below 1
    // means a stopped engine. Mode 3 gives base 16, so its consumption map is entry 20; the lower
    // limit of 0 keeps the index valid when stopped.
    const double whole = std::min(roundhalfup(modeCommand), static_cast<double>(ip[kModes]));
    const int base = std::max(8 * (static_cast<int>(whole) - 1), 0);
    const double rho = getAirDensity();
    // Only the upper side is limited, and the caller's value is changed. Negative demand is kept
    // because it selects engine braking and, from -0.1 down, fuel cut.
    if (*demand > 1.0) *demand = 1.0;
    const double N = -*portSpeed, absN = std::fabs(N);
    const double tEngine = *engineTemperature;
    const double tLow = rp[kLowTemperature], tHigh = rp[kHighTemperature];

    // The states change only here, so the equations stay smooth between events. With equal
    // thresholds a numeric temperature lands in zone 0 or 1, which keeps the interpolation from
    // dividing by zero.
    if (*flag == KVN_EVAL_INITIALISING) {
        is[kStopped] = whole < 1.0 ? 1 : 0;
        is[kZone] = tEngine <= tLow ? 0 : tEngine >= tHigh ? 1 : 2;
    }
    double hot = 0.0;
    switch (is[kZone]) {
    case 0:
        raise(!(tEngine <= tLow));
        break;
    case 1:
        hot = 1.0;
        raise(!(tEngine >= tHigh));
        break;
    default:
        hot = (tEngine - tLow) / (tHigh - tLow);
        raise(!(tEngine > tLow && tEngine < tHigh));
        break;
    }
    const double cold = 1.0 - hot;
    // Blends a cold factor towards 1 as the engine warms up. With thresholds 20 and 80, a
    // temperature of 50 gives hot = 0.5, and a factor of 1.4 then acts as 1.2.
    auto coldFactor = [&](int k) { return cold * rp[kColdFactors + k] + hot; };

    // The torque maps apply at the hot temperature, so only the difference between hot and present
    // friction is added to the torque.
    const double frictionHot = map(is, kFrictionMap, absN, rp[kHotTemperature]) * kt;
    const double frictionTemperature = ip[kFrictionTemperature] == 1 ? tEngine : *secondTemperature;
    const double friction = map(is, kFrictionMap, absN, frictionTemperature) * kt;
    *frictionPower = friction * absN * M_PI / 30.0;
    *fmep = friction / kt;
    const double maximum = map(is, kMaximumMap, absN, 100.0) * rs[kMaximumFactor];
    const double bmepMaximum = maximum / kt;
    const double zeroLoad = map(is, kMaximumMap, absN, 0.0) * rs[kMaximumFactor];

    const bool stopped = is[kStopped] == 1;
    double target, indicated;
    if (stopped) {
        *load = 0.0;
        indicated = zeroLoad / kt;
        double t = zeroLoad + frictionHot - friction;
        if (N < 0.0) t = -t;
        target = t / kt;
    } else {
        *load = *demand;
        // Negative load scales the zero-load torque and reaches it at -0.1: with -30 there, a load
        // of -0.05 gives -15. Both branches give 0 at zero load, so the torque has no jump.
        const double t = *load >= 0.0 ? maximum * *load : -zeroLoad * *load / 0.1;
        indicated = t / kt;
        target = (t + frictionHot - friction) / kt;
    }

    double threshold = 0.0, lag = 0.0;
    if (ip[kDynamic] == 2) {
        const int watch = 0;
        threshold = getlspl_(&is[kAtmosphericSpline], &N, &watch);
        lag = getlspl_(&is[kLagSpline], &N, &watch);
    }
    // Starting the state on its target avoids a false transient at the beginning of the run.
    if (isfirstcall()) *bmep = target;
    *lagTime = lag;
    first_order_lag_rate(bmepDerivative, bmep, &ip[kDynamic], &target, &threshold,
                         &rp[kLagAcceleration], &lag, &rp[kLagDecrease], &rp[kLagCollector]);

    const double lagged = *bmep;
    // Takes the friction correction back out, because the mode maps are entered with the hot
    // engine's pressure. Once the lag has settled this equals the requested torque over kt.
    const double effective = lagged - (frictionHot - friction) / kt;
    // Air density corrects driving torque only; braking torque is passed on unscaled.
    const double t = lagged >= 0.0 ? lagged * kt * rho / kStandardAirDensity : lagged * kt;
    *torque = t;

    double qf = 0.0, phi = 0.0, pollutants[4] = {0.0, 0.0, 0.0, 0.0};
    // The gas flows divide by terms of the equivalence ratio, which a map value or a cold
    // factor of 0 can make 0: the run ends where such a division is reached.
    auto gasDivisor = [&](double divisor) {
        if (divisor == 0.0)
            kvn::submodelFatal("\nThe gas flow cannot be computed at time %g: the equivalence "
                               "ratio %g makes its divisor 0.\n"
                               "\nFatal error in DRVICE01B instance %d.\n",
                               *time, phi, *instance);
        return divisor;
    };
    if (stopped) {
        *exhaustTemperature = tEngine;
        *gasFlow = type == 1 ? map(is, kConsumption, 0.0, idle) * coldFactor(0) * 0.001 *
                                   (afr + 1.0) * N / idleCommand
                             : rp[kIdleAirFlow] / 3600.0 * N / idle;
        *wallHeat = 0.0;
        raise(whole >= 1.0);
    } else {
        *imep = lagged + friction / kt;
        const double l = *load;
        // Idle holds near the commanded speed with almost no pressure, and also for any negative
        // load or non-positive effective pressure. It switches the maps from the operating point
        // to zero load at idle speed.
        const bool idling = (0.99 * idleCommand < N && N < 1.01 * idleCommand && -0.001 < lagged &&
                             lagged < 0.001) ||
                            l < 0.0 || effective <= 0.0;
        phi = map(is, base + kEquivalence, indicated, absN) * coldFactor(1);
        if (!idling) {
            qf = map(is, base + kConsumption, effective, absN) * coldFactor(0);
            for (int k = 0; k < 4; ++k)
                pollutants[k] = map(is, base + kCo + k, effective, absN) * coldFactor(2 + k);
            *gasFlow = qf * 0.001 * (afr / gasDivisor(0.001 + phi) + 1.0);
            *exhaustTemperature = map(is, base + kExhaust, effective, absN);
        } else {
            qf = map(is, base + kConsumption, 0.0, idle) * coldFactor(0);
            for (int k = 0; k < 4; ++k)
                pollutants[k] = map(is, base + kCo + k, 0.0, idle) * coldFactor(2 + k);
            *exhaustTemperature = rp[kIdleExhaustTemperature];
            // Regulating and fuel cut exclude each other at a load of -0.1. Idling with neither,
            // for example near idle speed with a small positive load, keeps the plain idle values.
            const bool regulating = (effective <= 0.0 || l < 0.0005) && l > -0.1;
            const bool fuelCut = l <= -0.1;
            // Fuel cut and the idle regulation of engine type 2 set their own gas flows.
            if (!fuelCut && (type == 1 || !regulating))
                *gasFlow = qf * 0.001 * (afr / gasDivisor(phi) + 1.0);
            if (regulating) {
                rs[kZeroLoad] = zeroLoad;
                double ratio;
                if (type == 1) {
                    const double f0 = *gasFlow;
                    if (f0 == 0.0)
                        kvn::submodelFatal("\nFatal error in DRVICE01B instance %d: idle fuel "
                                           "consumption equal to 0.\n",
                                           *instance);
                    // The factor is 1 at the commanded speed, 0.8 * 1.25, and 0.84 at 1.05 times
                    // that speed, where the extra term has faded to 0 and b can switch without a
                    // jump.
                    const double b = N < 1.05 * idleCommand ? 1.0 : 0.0;
                    *gasFlow = f0 * N / idleCommand * 0.8 *
                               (1.0 + b * (1.05 * idleCommand - N) * 0.25 / 0.05 / idleCommand);
                    ratio = *gasFlow / f0;
                    // Inverts the gas flow formula above, so fuel and gas flow stay consistent
                    // with the same equivalence ratio.
                    qf = *gasFlow * 1000.0 / gasDivisor(afr + phi) * phi;
                } else {
                    if (zeroLoad == 0.0)
                        kvn::submodelFatal("\nFatal error in DRVICE01B instance %d: zero-load "
                                           "torque equal to 0.\n",
                                           *instance);
                    *gasFlow = rp[kIdleAirFlow] / 3600.0 * N / idle;
                    // Fuel falls linearly with braking torque: the ratio is 1 at zero torque and
                    // commanded speed, and 0 when the torque reaches the zero-load torque.
                    ratio = (zeroLoad - t) / zeroLoad / idleCommand * N;
                    qf *= ratio;
                }
                for (double& p : pollutants) p *= ratio;
            }
            if (fuelCut) {
                const double full = map(is, base + kConsumption, bmepMaximum, absN) * coldFactor(0);
                if (type == 1) {
                    // The second term adds flow while the lagged pressure is still above its
                    // target, growing to the full-load consumption at maximum pressure and
                    // vanishing once the lag has settled. The fuel value is needed here, so it may
                    // be cleared only afterwards.
                    qf = qf * N / idleCommand * 0.8 +
                         (lagged - target) * full / (bmepMaximum - target);
                    *gasFlow = qf * 0.001 * afr / gasDivisor(phi);
                } else {
                    *gasFlow = rp[kIdleAirFlow] / 3600.0 * N / idle;
                }
                qf = 0.0;
                for (double& p : pollutants) p = 0.0;
                phi = 0.0;
                *exhaustTemperature = tEngine;
            }
        }
        // Interpolated or extrapolated map values can fall below zero. The limit must come before
        // the wall heat, which is proportional to the fuel flow.
        qf = std::max(qf, 0.0);
        for (double& p : pollutants) p = std::max(p, 0.0);
        *gasFlow = std::max(*gasFlow, 0.0);
        *wallHeat = *wallHeatFactor * qf * hu * 0.001 * map(is, base + kWallHeat, effective, absN);
        raise(whole < 1.0);
    }
    *co = pollutants[0];
    *hc = pollutants[1];
    *nox = pollutants[2];
    *soot = pollutants[3];
    *equivalenceRatio = phi;

    if (maximum > 0.0) {
        // The extra friction as a share of maximum torque, followed with a one-millisecond lag.
        // The first call puts the state on its value, and the enclosing test keeps a maximum of
        // zero out of the division.
        const double x = (friction - frictionHot) / maximum;
        if (isfirstcall()) *coldFriction = x;
        *coldFrictionDerivative = (x - *coldFriction) / 0.001;
    } else {
        *coldFrictionDerivative = 0.0;
    }

    *speed = N;
    *mode = whole;
    *fuelFlow = qf;
    *bmepOut = t / kt;
    *power = t * N * M_PI / 30.0 / 1000.0;
    *fuelDerivative = qf / 1000.0;
    *lambda = phi > 0.01 ? 1.0 / phi : 100.0;
    // A heating value of 0 gives no efficiency rather than a division by zero.
    *efficiency = t > 0.0 && N != 0.0 && qf > 0.0 && hu > 0.0 ? *power * 1e6 / (hu * qf) : 0.0;
}
