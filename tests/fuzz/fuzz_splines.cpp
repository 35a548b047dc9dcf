// Every spline family built from arbitrary points and modes, then evaluated at arbitrary
// points in every evaluation phase, watched or not. The first byte chooses the family; the
// rest is read as small counts, indicators and values (a byte of 200 or more starts a raw
// double, so NaN and infinities turn up).
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the input in order. Once it is used up, byte() and small() give 0 and value() gives -10,
// so every builder gets complete arrays however short the input is.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    int byte() { return empty() ? 0 : data_[at_++]; }
    int small(int limit) { return byte() % limit; }

    double value() {
        int b = byte();
        // A single byte below 200 gives -10.0 to 9.9 in steps of 0.1: byte 150 gives 5.0. A larger
        // byte takes the next 8 bytes as a double; with fewer left it falls back to the same
        // formula, so 255 gives 15.5.
        if (b < 200 || size_ - at_ < sizeof(double)) return (b - 100) / 10.0;
        double raw;
        // Copied rather than cast, because the position in the input need not be aligned for a
        // double.
        std::memcpy(&raw, data_ + at_, sizeof raw);
        at_ += sizeof raw;
        return raw;
    }

    std::vector<double> values(size_t n) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i) v.push_back(value());
        return v;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Sets the phase and first-call flag of the next evaluation, and its check flag.
int nextEvaluation(Bytes& in) {
    // The phase and first-call flag are global settings of the library, so they are set anew
    // before each round and hold for all evaluators of that round.
    int phase = in.small(3);
    SetDisconPhase(&phase);
    kvnSetFirstCall(in.small(2));
    return in.small(3);
}

// Builds from 0 to 6 points, so empty and single-point tables occur, and the points need not
// ascend. A refused spline leaves h negative, and the evaluators are then called with that handle.
void linear1d(Bytes& in) {
    int n = in.small(7), left = in.small(5), right = in.small(5);
    std::vector<double> x = in.values(n), y = in.values(n);
    int h = lsplinit_(&n, x.data(), y.data(), &left, &right);
    int time = in.small(2);
    if (h >= 0) lsplxtime_(&h, &time);
    // Lives outside the loop, so the interval left by one evaluation is handed to the next, which
    // may be at a quite different point.
    int interval = KVN_NO_INTERVAL;
    while (!in.empty()) {
        int check = nextEvaluation(in);
        double at = in.value();
        getlspl_(&h, &at, &check);
        getlspd_(&h, &at, &check);
        getlspi_(&h, &at, &check);
        getlsplh_(&h, &at, &check, &interval);
        if (in.small(4) == 0) intinvbm(&h, &at);
        // Later rounds go on with the released handle, so the evaluators also meet a spline that
        // no longer exists. When the input ends within a round, small() gives 0 and both optional
        // calls are made.
        if (in.small(8) == 0) freelsp(&h);
    }
}

// Each axis has 0 to 4 points, and the table takes nx * ny values: 3 by 4 points read 12.
void linear2d(Bytes& in) {
    int nx = in.small(5), ny = in.small(5);
    int modes[4];
    for (int& m : modes) m = in.small(5);
    std::vector<double> x = in.values(nx), y = in.values(ny);
    std::vector<double> z = in.values(static_cast<size_t>(nx * ny));
    int h = lsplinit2_(&nx, &ny, x.data(), y.data(), z.data(), &modes[0], &modes[1], &modes[2],
                       &modes[3]);
    while (!in.empty()) {
        int check = nextEvaluation(in);
        double a = in.value(), b = in.value();
        getlspl2_(&h, &a, &b, &check);
        getlspdx_(&h, &a, &b, &check);
        getlsp2d_(&h, &a, &b, &check);
        // Indices run from 0 to 4 whatever the size of the table, so points outside it are tried
        // too. Changing points or slopes between rounds lets later evaluations see the altered
        // table.
        if (in.small(8) == 0) setlspl2point_(&h, in.small(5), in.small(5), a);
        if (in.small(8) == 0) ComputeSlopes2d(&h, in.small(4));
    }
}

// Axes are kept to 3 points, so the table never needs more than 27 values and short inputs still
// reach the evaluations. The six modes are passed in the order they were read.
void linear3d(Bytes& in) {
    int counts[3];
    for (int& c : counts) c = in.small(4);
    int modes[6];
    for (int& m : modes) m = in.small(5);
    std::vector<double> x = in.values(counts[0]), y = in.values(counts[1]),
                        z = in.values(counts[2]);
    std::vector<double> t = in.values(static_cast<size_t>(counts[0] * counts[1] * counts[2]));
    int h = lsplinit3_(&counts[0], &counts[1], &counts[2], x.data(), y.data(), z.data(), t.data(),
                       &modes[0], &modes[1], &modes[2], &modes[3], &modes[4], &modes[5]);
    while (!in.empty()) {
        int check = nextEvaluation(in);
        double a = in.value(), b = in.value(), c = in.value();
        getlspl3_(&h, &a, &b, &c, &check);
        getlsp3ddx_(&h, &a, &b, &c, &check);
        getlsp3ddy_(&h, &a, &b, &c, &check);
        getlsp3ddz_(&h, &a, &b, &c, &check);
        if (in.small(8) == 0) ComputeSlopes3d(&h, in.small(5));
    }
}

// The end slopes are read and passed for every end condition, whether or not the chosen one uses
// them.
void cubic(Bytes& in) {
    int n = in.small(7), leftCondition = in.small(5), rightCondition = in.small(4);
    int leftMode = in.small(3), rightMode = in.small(3);
    double leftSlope = in.value(), rightSlope = in.value();
    std::vector<double> x = in.values(n), y = in.values(n);
    int h = splinit_(&n, x.data(), y.data(), &leftCondition, &leftSlope, &rightCondition,
                     &rightSlope, &leftMode, &rightMode);
    int interval = KVN_NO_INTERVAL;
    while (!in.empty()) {
        // Called only for the phase and first-call flag; these evaluators take no check flag.
        nextEvaluation(in);
        double at = in.value();
        getspl(&h, &at);
        getspd(&h, &at);
        getsp2(&h, &at, &interval);
        if (in.small(8) == 0) freespl(&h);
    }
}

// Builds a family of up to 3 curves with 0 to 4 points each, then a second surface one level
// higher from two copies of that family. Both are evaluated at the same points.
void multiple(Bytes& in) {
    int n = in.small(4);
    std::vector<int> counts;
    size_t points = 0;
    for (int i = 0; i < n; ++i) {
        counts.push_back(in.small(5));
        points += static_cast<size_t>(counts.back());
    }
    int settings[7];
    for (int& s : settings) s = in.small(5);
    int type = in.small(3), natural = 1;
    double none = 0.0;
    // x and y hold the points of all curves one after another, divided by counts; z has one value
    // per curve.
    std::vector<double> x = in.values(points), z = in.values(n), y = in.values(points);
    int h = msplinit_(&n, counts.data(), x.data(), z.data(), y.data(), &settings[0], &settings[1],
                      &natural, &none, &natural, &none, &settings[2], &settings[3], &type);
    std::vector<double> groups = in.values(2);
    // Both groups have the same n curves, so each per-curve and per-point array is simply doubled.
    // With counts 3 and 4, curveCounts becomes 3, 4, 3, 4 and xs holds 14 values. Only the two
    // group values are read separately.
    std::vector<int> curves = {n, n};
    std::vector<int> curveCounts = counts;
    curveCounts.insert(curveCounts.end(), counts.begin(), counts.end());
    std::vector<double> xs = x, zs = z, ys = y;
    xs.insert(xs.end(), x.begin(), x.end());
    zs.insert(zs.end(), z.begin(), z.end());
    ys.insert(ys.end(), y.begin(), y.end());
    // The number of groups and the number of curves over both groups.
    int two = 2, total = 2 * n;
    int h3 = m3dsplinit_(&two, &total, curveCounts.data(), curves.data(), xs.data(), zs.data(),
                         groups.data(), ys.data(), &settings[4], &settings[5], &natural, &none,
                         &natural, &none, &settings[2], &settings[3], &type);
    while (!in.empty()) {
        int check = nextEvaluation(in);
        double a = in.value(), b = in.value(), c = in.value();
        getmspl_(&h, &a, &b, &check);
        getmspdx_(&h, &a, &b, &check);
        getmspdy_(&h, &a, &b, &check);
        getm3dspl_(&h3, &a, &b, &c, &check);
        getm3dspdx_(&h3, &a, &b, &c, &check);
        getm3dspdy_(&h3, &a, &b, &c, &check);
        getmspdz_(&h3, &a, &b, &c, &check);
    }
}

} // namespace

// The first byte modulo 5 picks the family. An error that ends the run abandons the rest of the
// input, and the closing runatend is reached either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    Bytes in(data, size);
    try {
        switch (in.small(5)) {
        case 0:
            linear1d(in);
            break;
        case 1:
            linear2d(in);
            break;
        case 2:
            linear3d(in);
            break;
        case 3:
            cubic(in);
            break;
        default:
            multiple(in);
            break;
        }
    } catch (const kvnfuzz::RunEnded&) {
    }
    runatend(0);
    return 0;
}
