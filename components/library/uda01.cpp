// UDA01: data-file signal of time. Its linear spline's axis is the simulation time, so that
// the knots become time events.
#include "uda01.h"
#include "tablesignal.h"

namespace {

constexpr int kLinear = 1;

// Returns the spline handle, negative on failure. Linear and cubic splines come from different
// services, but both are one-dimensional and take their out-of-range mode once for each end of the
// axis.
int buildSpline(const kvn::TableSignalOptions& options, const double* rp,
                const std::vector<double>& x, const std::vector<double>& y) {
    const int dimension = 1;
    const int count = static_cast<int>(x.size());
    const double* axes[] = {x.data()};
    const int check = options.checkFlag();
    if (options.spline == kLinear) {
        const int modes[] = {options.linearMode, options.linearMode};
        int handle = lsplinitnd(&dimension, &count, axes, y.data(), modes, &check);
        // Only a valid handle may be marked; axis 0 is the sole axis.
        if (handle >= 0) {
            const int axis = 0, isTime = 1;
            splxtime(&handle, &axis, &isTime);
        }
        return handle;
    }
    const int conditions[] = {options.boundary, options.boundary};
    // The first entry belongs to the first point, the second to the last.
    const double endValues[] = {rp[0], rp[1]};
    const int modes[] = {options.cubicMode, options.cubicMode};
    return splinitnd(&dimension, &count, axes, y.data(), conditions, endValues, modes, &check);
}

} // namespace

extern "C" void uda01_check(const int* instance, double* rp, int* ip, char** tp, int* is) {
    kvn::SubmodelCheck check("UDA01", *instance);
    const kvn::TableSignalOptions options = kvn::tableSignalOptions(ip);
    // Stays at -1 unless a spline is built, so a failed check leaves no handle that looks valid.
    is[0] = -1;
    kvn::testTableSignalOptions(check, options, options.spline == kLinear, "interpolation type", 2);
    std::vector<double> x, y;
    // Nothing is built from an option out of its range.
    if (check.level() < 2 && kvn::readTableSignal(check, tp[0], options.column, x, y)) {
        is[0] = buildSpline(options, rp, x, y);
        // The spline service has said why it could not build the spline.
        if (is[0] < 0) check.fail("%s", "");
    }
    check.finish();
}

extern "C" void uda01_calc(const int* instance, double* u, const double*, const int* ip, char**,
                           const int* is, const double* t) {
    // All three services return zero when they cannot evaluate, which ends the run below. The
    // check admits outputs 1 to 3, so the last branch is the second derivative.
    int evaluated;
    if (ip[6] == 1) {
        evaluated = spleval(&is[0], t, u);
    } else if (ip[6] == 2) {
        const int direction = 1;
        evaluated = splevald(&is[0], &direction, t, u);
    } else {
        // Both differentiations are along axis 1, the only one, which gives the second derivative
        // in time.
        const int directions[] = {1, 1};
        evaluated = splevald2(&is[0], directions, t, u);
    }
    if (!evaluated) {
        msgprint(stderr, "\nFatal error in UDA01 instance %d.\n", *instance);
        msgprint(stderr, "Terminating the program.\n");
        terminaterun(1);
    }
}
