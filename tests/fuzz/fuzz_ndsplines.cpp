// n-D splines from arbitrary bytes: a table of any shape, knots, values, indicators and
// modes, then evaluations in every mode and the maintenance calls at points from the rest.
//
// Byte 0: kind (bits 0-1: 0 constant, 1 linear, else cubic), check flag (bit 2). Byte 1: the
// dimension (0..9). Per axis a count byte (0..4, at most 3 above four axes), then per point
// a knot step byte (signed, so equal and falling knots occur). Then one value byte per table
// entry, two indicator bytes and two mode bytes per axis, one end slope byte per axis side.
// The rest is read in groups: an operation byte, a phase byte and one byte per coordinate.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool left() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    double signedValue() { return static_cast<int8_t>(next()) / 8.0; }
};

double coordinate(uint8_t byte) {
    if (byte == 0xff) return std::numeric_limits<double>::quiet_NaN();
    if (byte == 0xfe) return std::numeric_limits<double>::infinity();
    return static_cast<int8_t>(byte) / 16.0;
}

void operate(int h, int dim, Bytes& in) {
    uint8_t operation = in.next();
    int phase = in.next() % 3;
    std::vector<double> point(static_cast<size_t>(dim > 0 ? dim : 1));
    for (double& x : point) x = coordinate(in.next());
    std::vector<double> out(point.size() * (point.size() + 1) / 2 + 1);
    int directions[2] = {operation % 11 - 1, (operation / 11) % 11 - 1};
    std::vector<int> index(point.size());
    for (size_t a = 0; a < index.size(); ++a) index[a] = static_cast<int>(operation >> a) % 4;
    std::vector<int> order(point.size());
    for (size_t a = 0; a < order.size(); ++a) order[a] = static_cast<int>(order.size() - 1 - a);
    SetDisconPhase(&phase);
    switch (operation % 10) {
    case 0:
        spleval(&h, point.data(), out.data());
        break;
    case 1:
        splevald(&h, &directions[0], point.data(), out.data());
        break;
    case 2:
        splevald2(&h, directions, point.data(), out.data());
        break;
    case 3:
        splevalalld(&h, point.data(), out.data());
        break;
    case 4:
        splevalalld2(&h, point.data(), out.data());
        break;
    case 5:
        splevali(&h, point.data(), out.data());
        break;
    case 6:
        splsetpt(&h, index.data(), &point[0]);
        break;
    case 7:
        splextrapol(&h, point.data());
        break;
    case 8:
        splxtime(&h, &directions[0], &directions[1]);
        break;
    default:
        splreorder(&h, order.data());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    Bytes in{data, size};
    int kind = in.next();
    int check = (kind >> 2) & 1;
    int dim = in.next() % 10;
    int axes = dim > 0 && dim <= KVN_SPLINE_MAX_DIM ? dim : 1;
    std::vector<int> counts(static_cast<size_t>(axes));
    std::vector<std::vector<double>> knots(static_cast<size_t>(axes));
    size_t total = 1;
    for (int a = 0; a < axes; ++a) {
        counts[static_cast<size_t>(a)] = in.next() % (axes > 4 ? 4 : 5);
        double x = 0.0;
        for (int i = 0; i < counts[static_cast<size_t>(a)]; ++i)
            knots[static_cast<size_t>(a)].push_back(x += in.signedValue());
        total *= static_cast<size_t>(counts[static_cast<size_t>(a)]);
    }
    std::vector<double> values(total + 1);
    for (size_t i = 0; i < total; ++i) values[i] = in.signedValue();
    std::vector<int> indicators(2 * static_cast<size_t>(axes)), modes(indicators.size());
    std::vector<double> slopes(indicators.size());
    for (int& v : indicators) v = in.next() % 5;
    for (int& v : modes) v = in.next() % 4;
    for (double& v : slopes) v = in.signedValue();
    std::vector<const double*> pointers;
    for (const auto& k : knots) pointers.push_back(k.data());
    int h = -1;
    try {
        if ((kind & 3) == 0)
            h = csplinitnd(&dim, counts.data(), pointers.data(), values.data(), indicators.data(),
                           &check);
        else if ((kind & 3) == 1)
            h = lsplinitnd(&dim, counts.data(), pointers.data(), values.data(), indicators.data(),
                           &check);
        else
            h = splinitnd(&dim, counts.data(), pointers.data(), values.data(), indicators.data(),
                          slopes.data(), modes.data(), &check);
        while (in.left()) operate(h, axes, in);
        splfree(&h);
    } catch (const kvnfuzz::RunEnded&) {
    }
    runatend(0);
    return 0;
}
