// UD00: staged signal source. Stage boundaries are time events in a single pass; in cyclic
// mode the stage and cycle are held between deciding evaluations and a change is reported.
#include "ud00.h"

#include "submodel.h"

#include <cmath>

namespace {

// Before the start the first start value holds, after the last stage its end value. In between the
// value is linear: from 0 to 10 over 2 s starting at 1 s, t = 1.5 gives 2.5.
double stageValue(const double* rp, const double* rs, int count, int stage, double t) {
    if (stage == 0) return rp[1];
    if (stage > count) return rp[3 * count - 1];
    const double start = rp[3 * stage - 2], end = rp[3 * stage - 1];
    return start + (end - start) * ((t - rs[stage - 1]) / rp[3 * stage]);
}

void singlePass(int instance, double* output, const double* rp, int count, double* rs, int* is,
                int flag, double t) {
    if (flag == KVN_EVAL_INITIALISING) {
        // Counts the boundaries already reached. A time exactly on a boundary belongs to the next
        // stage.
        int stage = 0;
        while (stage <= count && !(t < rs[stage])) ++stage;
        is[0] = stage;
        if (stage > count && count < 8) {
            msgprint(stderr, "\nEntering into stage %d which has not been defined.", count + 1);
            msgprint(stderr, "\nWarning in UD00 instance %d\n", instance);
        }
    }
    const int stage = is[0];
    *output = stageValue(rp, rs, count, stage, t);
    // The held stage has run past its end. Its ramp is extended until an initialising evaluation
    // moves the stage on; after the last stage no boundary is left.
    if (stage <= count && t >= rs[stage]) RegisterTimeDiscon(&rs[stage]);
}

void cyclic(double* output, const double* rp, int count, const double* rs, int* is, int flag,
            double t) {
    // With a start at 1 and a period of 4, t = 10 falls in cycle 2 at local time 2. Times before
    // the start give negative cycles, so the pattern also runs there.
    const double t0 = rs[0], period = rs[count] - t0;
    // The cycle that holds t; the loops only mend the rounding of the first guess.
    int cycle = static_cast<int>(std::floor((t - t0) / period));
    double local = t - cycle * period;
    while (local < t0) {
        --cycle;
        local += period;
    }
    while (local >= rs[count]) {
        ++cycle;
        local -= period;
    }
    if (flag == KVN_EVAL_INITIALISING) is[1] = cycle;
    // Measured from the held cycle, not the new one, so the output does not jump back before the
    // change is decided.
    local = t - is[1] * period;
    int stage = 0;
    while (stage <= count && rs[stage] <= local) ++stage;
    if (flag == KVN_EVAL_INITIALISING) is[0] = stage;
    const int changed = stage != is[0] || cycle != is[1];
    if (changed) RaiseDiscon(&changed);
    *output = stageValue(rp, rs, count, is[0], local);
}

} // namespace

extern "C" void ud00_check(const int* instance, double* rp, int* ip, double* rs, int* is) {
    kvn::SubmodelCheck check("UD00", *instance);
    const int count = ip[0];
    rs[0] = rp[0];
    if (count >= 1 && count <= 8)
        for (int k = 1; k <= count; ++k) {
            rs[k] = rs[k - 1] + rp[3 * k];
            // Also refuses a duration so small that adding it leaves the time unchanged;
            // stageValue divides by the duration.
            if (!(rs[k] > rs[k - 1])) {
                check.fail("Stage %d has duration %g\n", k, rp[3 * k]);
                msgprint(stderr, "This is not possible");
                break;
            }
        }
    check.range(count, 1, 8, "number of stages");
    check.range(ip[1], 1, 2, "cyclic");
    check.finish();
    // The stage in is[0] is set by the first initialising evaluation.
    is[1] = 0;
}

extern "C" void ud00_calc(const int* instance, double* output, double* rp, int* ip, double* rs,
                          int* is, const int* flag, const double* t) {
    if (ip[1] == 2)
        cyclic(output, rp, ip[0], rs, is, *flag, *t);
    else
        singlePass(*instance, output, rp, ip[0], rs, is, *flag, *t);
}
