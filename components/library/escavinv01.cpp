#include "escavinv01.h"

#include "edrive.h"
#include "sconv.h"
#include "submodel.h"

#include <cmath>

namespace {

// Integer store.
constexpr int kArmBranches = 3;   // limiter branches under per-arm modulation
constexpr int kClampBranches = 6; // limiter branches under clamped modulation, held decisions
constexpr int kWarned = 9;
constexpr int kSigns = 10; // 1 when the arm current was >= 0
constexpr int kSector = 13;
constexpr int kActivity = 14;

// The sector of clamped modulation for these set points: the first pair of set points of
// one sign names the arm to clamp. When no pair has one sign, or the set points are not
// numbers, the sector stays as it was.
int sectorOf(const double* const set[3], int stored) {
    const double v1 = *set[0], v2 = *set[1], v3 = *set[2];
    const double square = v3 * v3 + v2 * v2 + v1 * v1;
    if (square <= 0.001) return 0;
    if (!(square > 0.001)) return stored;
    if (v1 > 0 && v2 > 0) return -3;
    if (v2 > 0 && v3 > 0) return -1;
    if (v3 > 0 && v1 > 0) return -2;
    if (v1 < 0 && v2 < 0) return 3;
    if (v2 < 0 && v3 < 0) return 1;
    if (v3 < 0 && v1 < 0) return 2;
    return stored;
}

// The band about zero inside which an arm current keeps its held conduction path: the run's
// absolute tolerance. The integrator resolves a current no better than that, and the error
// of each step may flip the sign of one inside it; both paths lose nothing at zero current,
// so there the held path decides nothing. A run without a positive tolerance has no band.
double conductionBand() {
    const double absolute = kvnGetAbsoluteTolerance();
    return absolute > 0.0 ? absolute : 0.0;
}

// The conduction path of a held decision for this current: 1 the path of a positive
// current, 0 that of a negative one. Only a current past zero by more than the band changes
// the held path.
int heldPath(double current, int held, double band) {
    if (current > band) return 1;
    if (current < -band) return 0;
    return held;
}

// The ten outputs of one arm.
struct Arm {
    double *uce, *ud, *esw, *d, *usw, *dmin, *dmax, *ia, *ib, *p;
};

void warnDistortion(int instance, int* is) {
    if (!getmonitorstatus() || is[kWarned] != 0) return;
    msgprint(stderr,
             "\nWarning in ESCAVINV01 instance %d for the first time at %f : Voltage set points "
             "are greater than the maximum output voltage.\n",
             instance, GetEvalTime());
    msgprint(stderr,
             "Output voltage will be distorted. Reduce the modulation depth to fix the problem.\n");
    is[kWarned] = 1;
}

} // namespace

extern "C" void escavinv01_check(const int* instance, double* rp, int* ip, char** tp, int* is) {
    kvn::SubmodelCheck check("ESCAVINV01", *instance);
    check.positive(rp[0], "\nfrequency must be strictly positive\n");
    check.nonNegative(rp[1], "\ndiode forward drop voltage must be positive\n");
    check.nonNegative(rp[2], "\ndiode resistance must be positive\n");
    check.nonNegative(rp[3], "\ntransistor forward drop voltage must be positive\n");
    check.nonNegative(rp[4], "\ntransistor resistance must be positive\n");
    check.nonNegative(rp[5], "\nenergy lost by switching must be positive\n");
    check.positive(rp[6],
                   "\nreference DC voltage for switching losses must be strictly positive\n");
    check.positive(rp[7], "\nreference current for switching losses must be strictly positive\n");
    static const char* const groupTitles[4] = {
        "interpolation type", "linear data out of range mode", "discontinuity handling",
        "cubic data out of range mode"};
    for (int k = 0; k < 12; ++k) check.range(ip[k], 1, 2, groupTitles[k % 4]);
    check.range(ip[12], 1, 2, "transistor characteristic");
    check.range(ip[13], 1, 2, "diode characteristic");
    check.range(ip[14], 1, 2, "switching losses characteristic");
    check.range(ip[15], 1, 2, "modulation");
    check.range(ip[16], 1, 2, "discontinuity handling");
    check.finish();
    // Until the first decision a current of zero takes the path of a positive current.
    for (int k = 0; k < 3; ++k) is[kSigns + k] = 1;

    static const char* const laws[3] = {"transistor drop voltage", "diode drop voltage",
                                        "switching loss energy"};
    for (int law = 0; law < 3; ++law) {
        if (ip[12 + law] != 2) continue;
        const int* group = ip + 4 * law;
        const int interpolation = group[0] + 1;
        // Cubic interpolation takes natural ends in place of the linear out-of-range mode.
        const int indicator = interpolation == 3 ? 1 : group[1];
        is[law] = kvn::initCharacteristic(tp[law], "Temp", "i", interpolation, indicator, group[3],
                                          group[2] - 1);
        if (is[law] == -1)
            kvn::submodelFatal("\nError in ESCAVINV01 instance %d strinit initialisation of %s "
                               "datafile or expression.\n",
                               *instance, laws[law]);
    }
}

extern "C" void escavinv01_calc(
    const int* instance, const double* v1Set, const double* v2Set, const double* v3Set, double* v3,
    const double* i3, double* v2, const double* i2, double* v1, const double* i1, double* losses,
    const double* temperature, double* dcCurrent1, const double* u1, double* dcCurrent2,
    const double* u2, double* uce1, double* ud1, double* esw1, double* d1, double* usw1,
    double* dmin1, double* dmax1, double* ia1, double* ib1, double* p1, double* uce2, double* ud2,
    double* esw2, double* d2, double* usw2, double* dmin2, double* dmax2, double* ia2, double* ib2,
    double* p2, double* uce3, double* ud3, double* esw3, double* d3, double* usw3, double* dmin3,
    double* dmax3, double* ia3, double* ib3, double* p3, double* r1, double* r2, double* r3,
    double* m1, double* m2, double* m3, double* minusDcCurrent1, double* dcVoltage,
    double* activity, const double* rp, const int* ip, char**, int* is, const int* flag) {
    const double* const set[3] = {v1Set, v2Set, v3Set};
    const double* const current[3] = {i1, i2, i3};
    double* const out[3] = {v1, v2, v3};
    double* const r[3] = {r1, r2, r3};
    double* const m[3] = {m1, m2, m3};
    const Arm arms[3] = {{uce1, ud1, esw1, d1, usw1, dmin1, dmax1, ia1, ib1, p1},
                         {uce2, ud2, esw2, d2, usw2, dmin2, dmax2, ia2, ib2, p2},
                         {uce3, ud3, esw3, d3, usw3, dmin3, dmax3, ia3, ib3, p3}};
    const bool clamped = ip[15] == 1;
    const bool heldDecisions = ip[16] == 2;
    const double band = heldDecisions ? conductionBand() : 0.0;

    if (!heldDecisions) {
        for (int k = 0; k < 3; ++k) is[kSigns + k] = *current[k] >= 0.0 ? 1 : 0;
    } else if (*flag == 0) {
        for (int k = 0; k < 3; ++k) is[kSigns + k] = heldPath(*current[k], is[kSigns + k], band);
    }
    if (clamped && (*flag == 0 || !heldDecisions)) is[kSector] = sectorOf(set, is[kSector]);

    // A DC voltage that is not a number ends the run in any evaluation, one that is not
    // positive in an output evaluation. Elsewhere a zero voltage is a point the integrator
    // passes through (a DC link whose voltage is an implicit variable starts at 0): there
    // every quotient by it is taken as 0, so the bridge passes no voltage and no loss.
    const double u = *u1 - *u2;
    const auto per = [u](double x) { return u == 0.0 ? 0.0 : x / u; };
    if ((getmonitorstatus() && u <= 0.0) || std::isnan(u))
        kvn::submodelFatal("Error in ESCAVINV01 instance %d = %f : Diodes short circuit are out "
                           "of model assumptions: DC voltage must be positive.\n",
                           *instance, GetEvalTime());

    for (int k = 0; k < 3; ++k) {
        const Arm& arm = arms[k];
        const int arm1 = k + 1;
        if (!sconv_drop_voltage(&ip[12], &rp[3], &rp[4], temperature, current[k], &is[0], arm.uce))
            kvn::submodelFatal("\nError in ESCAVINV01 instance %d streval evaluation of arm %d "
                               "transistor drop voltage.\n",
                               *instance, arm1);
        if (!sconv_drop_voltage(&ip[13], &rp[1], &rp[2], temperature, current[k], &is[1], arm.ud))
            kvn::submodelFatal("\nError in ESCAVINV01 instance %d streval evaluation of arm %d "
                               "diode drop voltage.\n",
                               *instance, arm1);
        if (!sconv_switching_energy(&ip[14], &rp[5], &rp[6], &rp[7], u1, u2, temperature,
                                    current[k], &is[2], arm.esw))
            kvn::submodelFatal("\nError in ESCAVINV01 instance %d streval evaluation of arm %d "
                               "switching loss energy.\n",
                               *instance, arm1);
        *arm.usw = *current[k] == 0.0 ? 0.0 : rp[0] * *arm.esw / std::fabs(*current[k]);
    }

    if (getmonitorstatus()) {
        for (const Arm& arm : arms) {
            if (u <= *arm.uce + *arm.ud + *arm.usw)
                kvn::submodelFatal(
                    "Error in ESCAVINV01 instance %d = %f : (Vdc1 - Vdc2) <= (Uce + Ud + Usw). "
                    "DC voltage must be greater than losses drop voltage :  \n",
                    *instance, GetEvalTime());
        }
    }

    for (int k = 0; k < 3; ++k) {
        const Arm& arm = arms[k];
        *r[k] = per(*set[k]) + 0.5;
        if (clamped) {
            *arm.dmax = per(u - *arm.uce);
            *arm.dmin = per(*arm.uce);
        } else {
            *arm.dmax = per((u - *arm.uce) - *arm.usw);
            *arm.dmin = per(*arm.uce + *arm.usw);
        }
    }

    if (!clamped) {
        for (int k = 0; k < 3; ++k)
            *arms[k].d = dlimit(r[k], arms[k].dmin, arms[k].dmax, &is[kArmBranches + k]);
        for (int k = 0; k < 3; ++k) {
            if (is[kArmBranches + k] == -1 || is[kArmBranches + k] == 1) {
                warnDistortion(*instance, is);
                break;
            }
        }
    } else {
        double d[3] = {*r[0], *r[1], *r[2]};
        // The clamped arm sits at a limit; the offset it takes is given to every arm.
        switch (is[kSector]) {
        case -3:
            d[2] = *arms[2].dmin;
            break;
        case -1:
            d[0] = *arms[0].dmin;
            break;
        case -2:
            d[1] = *arms[1].dmin;
            break;
        case 3:
            d[2] = *arms[2].dmax;
            break;
        case 1:
            d[0] = *arms[0].dmax;
            break;
        case 2:
            d[1] = *arms[1].dmax;
            break;
        default:
            break;
        }
        double modulated[3];
        modulated[0] = (d[0] - (*r[1] - d[1])) - (*r[2] - d[2]);
        modulated[1] = (d[1] - (*r[0] - d[0])) - (*r[2] - d[2]);
        modulated[2] = (d[2] - (*r[0] - d[0])) - (*r[1] - d[1]);
        bool distorted = false;
        for (int k = 0; k < 3; ++k) {
            const Arm& arm = arms[k];
            if (heldDecisions) {
                *m[k] = modulated[k];
                *arm.d = dlimit(m[k], arm.dmin, arm.dmax, &is[kClampBranches + k]);
            } else {
                double limited = modulated[k];
                if (limited < *arm.dmin) limited = *arm.dmin;
                if (*arm.dmax < limited) limited = *arm.dmax;
                *m[k] = limited;
                *arm.d = limited;
            }
            // Against the duty before limiting: the m slots may hold the limited one.
            if (*arm.d != modulated[k]) distorted = true;
        }
        if (distorted) warnDistortion(*instance, is);
    }

    for (int k = 0; k < 3; ++k) {
        const Arm& arm = arms[k];
        const double i = *current[k];
        const double d = *arm.d;
        // A clamped arm held at a limit does not switch. Under per-arm limiting the limits
        // already leave the switching voltage off, so an arm at one still switches: dropping
        // its switching loss there would move the limit that holds it.
        if (clamped && (d == *arm.dmax || d == *arm.dmin)) {
            *arm.esw = 0.0;
            *arm.usw = 0.0;
        }
        *out[k] = (1.0 - d) * *u2 + *u1 * d;
        // The conduction path of the last decision on the current's sign.
        if (is[kSigns + k] == 0)
            *arm.p = -i * *arm.usw + (1.0 - d) * (-i) * *arm.ud + (-i) * *arm.uce * d;
        else if (is[kSigns + k] == 1)
            *arm.p = *arm.usw * i + (1.0 - d) * *arm.uce * i + *arm.ud * i * d;
        *arm.ib = per(*arm.p) + (1.0 - d) * i;
        *arm.ia = i * d - per(*arm.p);
    }

    *dcCurrent1 = *arms[0].ia + *arms[1].ia + *arms[2].ia;
    *dcCurrent2 = *arms[0].ib + *arms[1].ib + *arms[2].ib;
    *losses = *arms[0].p + *arms[1].p + *arms[2].p;
    *dcVoltage = *u1 - *u2;
    *minusDcCurrent1 = -*dcCurrent1;

    if (heldDecisions) {
        int changed = 0;
        for (int k = 0; k < 3; ++k) {
            if (heldPath(*current[k], is[kSigns + k], band) != is[kSigns + k]) changed = 1;
        }
        if (clamped && sectorOf(set, is[kSector]) != is[kSector]) changed = 1;
        RaiseDiscon(&changed);
    }

    if (activitywanted())
        setactivity(&is[kActivity], activity, losses, "ESCAVINV01", instance, "electrical", "R");
}
