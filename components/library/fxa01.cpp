// FXA01: data-file function of a signal on the 1-D spline services.
#include "fxa01.h"
#include "tablesignal.h"

#include <cstring>

namespace {

bool isLinear(int spline) {
    return spline == 1 || spline == 3;
}

bool isPublished(int spline) {
    return spline == 3 || spline == 4;
}

// Returns the spline's handle, negative on failure. The one boundary kind and the one out-of-range
// mode are each passed twice, while rp[0] and rp[1] give two separate boundary values.
int buildSpline(const kvn::TableSignalOptions& options, const double* rp,
                const std::vector<double>& x, const std::vector<double>& y) {
    const int count = static_cast<int>(x.size());
    if (isLinear(options.spline))
        return lsplinit_(&count, x.data(), y.data(), &options.linearMode, &options.linearMode);
    return splinit_(&count, x.data(), y.data(), &options.boundary, &rp[0], &options.boundary,
                    &rp[1], &options.cubicMode, &options.cubicMode);
}

// The value is filed under instance 0, not the block's own, so the name alone has to tell
// published splines apart.
void publish(const char* name, int value) {
    const int length = static_cast<int>(std::strlen(name));
    const int instance = 0;
    putsip(name, &length, &instance, &value);
}

} // namespace

extern "C" void fxa01_check(const int* instance, double* rp, int* ip, char** tp, int* is) {
    kvn::SubmodelCheck check("FXA01", *instance);
    const kvn::TableSignalOptions options = kvn::tableSignalOptions(ip);
    // Set before any test, so that a check that fails leaves no old handle behind.
    is[0] = -1;
    is[1] = KVN_NO_INTERVAL;
    kvn::testTableSignalOptions(check, options, isLinear(options.spline), "spline type", 4);
    std::vector<double> x, y;
    // Nothing is built from an option out of its range.
    if (check.level() < 2 && kvn::readTableSignal(check, tp[0], options.column, x, y)) {
        is[0] = buildSpline(options, rp, x, y);
        // The spline service has said why it could not build the spline.
        if (is[0] < 0) check.fail("%s", "");
    }
    check.finish();
    if (isPublished(options.spline)) {
        publish(tp[1], is[0]);
        publish(tp[2], options.spline - 3);
        publish(tp[3], options.checkFlag());
    }
}

extern "C" void fxa01_calc(const int*, double* y, const double* x, const double*, const int* ip,
                           char**, int* is) {
    const int output = ip[6];
    // For the cubic types only the second derivative uses the held interval is[1]; the linear
    // calls below all pass it.
    if (!isLinear(ip[0])) {
        if (output == 1)
            *y = getspl(&is[0], x);
        else if (output == 2)
            *y = getspd(&is[0], x);
        else
            *y = getsp2(&is[0], x, &is[1]);
        return;
    }
    // ip[2] counts from 1, the linear services from 0.
    const int check = ip[2] - 1;
    // The second derivative of the linear interpolation is given as 0 everywhere, also at the
    // table points where the slope jumps.
    if (output == 1)
        *y = getlsplh_(&is[0], x, &check, &is[1]);
    else if (output == 2)
        *y = getlspdh_(&is[0], x, &check, &is[1]);
    else
        *y = 0.0;
}
