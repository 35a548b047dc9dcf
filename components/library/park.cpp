// The transforms keep the power: va ia + vb ib + vc ic = vd id + vq iq + v0 i0, so the d-q
// quantities have sqrt(3) times the magnitude of the phase RMS value.
#include "park.h"

#include "edrive.h"

#include <bit>
#include <cmath>
#include <cstdint>

using kvn::kThirdOfTurn;

namespace {

// The cosines and sines of the three phases at one angle. The direct and the reverse transform
// of an evaluation, each at its own angle, and the Jacobian columns that leave the rotor angle
// alone, transform at the same angles again and again: the values of the last two angles are
// kept, bit for bit what the functions give.
struct PhaseTrig {
    uint64_t angleBits = 0;
    bool valid = false;
    double cos0 = 0.0, cosLag = 0.0, cosLead = 0.0;
    double sin0 = 0.0, sinLag = 0.0, sinLead = 0.0;
};
PhaseTrig kept[2];
int older = 0;

const PhaseTrig& phaseTrig(double th) {
    const uint64_t bits = std::bit_cast<uint64_t>(th);
    for (const PhaseTrig& p : kept)
        if (p.valid && p.angleBits == bits) return p;
    PhaseTrig& p = kept[older];
    older = 1 - older;
    p.cos0 = std::cos(th);
    p.cosLag = std::cos(th - kThirdOfTurn);
    p.cosLead = std::cos(th + kThirdOfTurn);
    p.sin0 = std::sin(th);
    p.sinLag = std::sin(th - kThirdOfTurn);
    p.sinLead = std::sin(th + kThirdOfTurn);
    // A NaN angle is transformed afresh each time.
    p.valid = !std::isnan(th);
    p.angleBits = bits;
    return p;
}

} // namespace

extern "C" void park_direct(const double* angle, const double* a, const double* b, const double* c,
                            double* d, double* q, double* zero) {
    const double k = std::sqrt(2.0 / 3.0);
    const double z = std::sqrt(1.0 / 3.0);
    const PhaseTrig& p = phaseTrig(*angle);
    *d = k * (*a * p.cos0 + *b * p.cosLag + *c * p.cosLead);
    *q = k * (-*a * p.sin0 - *b * p.sinLag - *c * p.sinLead);
    *zero = z * (*a + *b + *c);
}

extern "C" void park_reverse(const double* angle, double* a, double* b, double* c, const double* d,
                             const double* q, const double* zero) {
    const double k = std::sqrt(2.0 / 3.0);
    const double h = std::sqrt(1.0 / 2.0);
    const PhaseTrig& p = phaseTrig(*angle);
    *a = k * (*d * p.cos0 - *q * p.sin0 + h * *zero);
    *b = k * (*d * p.cosLag - *q * p.sinLag + h * *zero);
    *c = k * (*d * p.cosLead - *q * p.sinLead + h * *zero);
}

extern "C" double* percent_difference(const double* a, const double* b, double* result) {
    *result = (*a - *b) / *a * 100.0;
    return result;
}
