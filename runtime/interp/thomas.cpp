/*
 * Solves tridiagonal systems in one forward elimination and one back substitution, and treats
 * corner-coupled systems by repeating that solve, each later sweep taking its corner terms from
 * the u left by the sweep before.
 */
#include "interp/thomas.h"

#include "interp/memtablestore.h"

#include <vector>

namespace {

constexpr int kCornerSweeps = 15;

} // namespace

extern "C" void thomas(const int* n, const double* a, double* b, const double* c, double* r,
                       double* u) {
    int count = *n;
    if (count < 1) return;
    for (int i = 1; i < count; ++i) {
        // With b = {2, 2}, a[1] = 1 and c[0] = 1, m is 0.5 and b[1] becomes 1.5.
        double m = a[i] / b[i - 1];
        b[i] -= m * c[i - 1];
        r[i] -= m * r[i - 1];
    }
    u[count - 1] = r[count - 1] / b[count - 1];
    for (int i = count - 2; i >= 0; --i) u[i] = (r[i] - c[i] * u[i + 1]) / b[i];
}

extern "C" void modthomas(const int* n, const double* a, const double* b, const double* c,
                          const double* r, double* u) {
    int count = *n;
    if (count < 1) return;
    std::vector<double> wa, wb, wc, wr;
    kvn::allocating("modthomas", [&] {
        wa.resize(static_cast<size_t>(count));
        wb.resize(static_cast<size_t>(count));
        wc.resize(static_cast<size_t>(count));
        wr.resize(static_cast<size_t>(count));
    });
    int last = count - 1;
    for (int sweep = 1; sweep <= kCornerSweeps; ++sweep) {
        // The solve overwrites b and r, so every sweep starts from fresh copies of the inputs.
        wa.assign(a, a + count);
        wb.assign(b, b + count);
        wc.assign(c, c + count);
        wr.assign(r, r + count);
        wa[0] = 0.0;
        wc[last] = 0.0;
        // A single row has no corners to couple.
        if (count >= 2) {
            if (sweep == 1) {
                wr[0] -= a[0];
                wr[last] -= c[last];
            } else {
                // u still holds the previous sweep's values here; the solve below replaces them.
                wr[0] -= c[count - 2] * u[count - 2];
                wr[last] -= a[1] * u[1];
            }
        }
        thomas(&count, wa.data(), wb.data(), wc.data(), wr.data(), u);
    }
}
