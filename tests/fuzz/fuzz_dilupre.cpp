// The preconditioner's set-up and solve on arbitrary sparse iteration matrices and every
// valid option set, with work arrays exactly as long as the option check asks for, so that
// any place of the layout used beyond its area shows under the sanitizers.
#include "engine/dmessage.h"
#include "krylov/dilupre.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Input bytes are read in order: the first ones fix the matrix order and the options, and the rest
// fill a dense matrix. The set-up call then yields the work lengths, djacilu_ prepares wp and iwp
// through the residual callback, and dpsolilu_ solves with them; a nonzero code before the solve
// ends the run. The callback sees the matrix only through the globals order and matrix, so both
// must be set before djacilu_ runs.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    // Past the end this yields 0, so a short input still gives a full option set.
    int next() { return pos_ < size_ ? data_[pos_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

int order = 0;
std::vector<double> matrix; // row-major iteration matrix; F(y, y') = M y

void residual(double*, double* y, double*, double*, double* delta, int* ires, double*, int*) {
    for (int i = 0; i < order; ++i) {
        double sum = 0.0;
        for (int j = 0; j < order; ++j) sum += matrix[i * order + j] * y[j];
        delta[i] = sum;
    }
    *ires = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setmsghook(nullptr);
    Bytes in(data, size);
    // Ranges from 2 to 10; at least 2 keeps the divisor n - 1 below from being zero.
    const int n = 2 + in.next() % 9;
    std::vector<int> ipar(30, 0);
    std::vector<double> rpar(4, 0.0);
    ipar[0] = 1 + in.next() % (n - 1);
    ipar[1] = 1 + in.next() % (n - 1);
    ipar[2] = 2 + in.next() % (n - 1);
    ipar[3] = 2 + in.next() % (n - 1);
    ipar[4] = 1 + in.next() % 2;
    ipar[5] = in.next() % (n + 1);
    ipar[6] = in.next() % 2;
    ipar[7] = in.next() % 2;
    ipar[8] = in.next() % 3;
    ipar[10] = in.next() % 2;
    rpar[0] = in.next() / 256.0;
    rpar[1] = in.next() / 64.0;

    order = n;
    matrix.assign(n * n, 0.0);
    while (!in.empty()) {
        const int i = in.next() % n, j = in.next() % n;
        // Byte 128 gives 0, byte 0 gives -16 and byte 255 gives 15.875. A repeated position keeps
        // its last value, and a cut-off last triple reads its missing value as -16.
        matrix[i * n + j] = (in.next() - 128) / 8.0;
    }

    const int plenty = 1 << 24;
    int ierr = 0, lwp = 0, liwp = 0;
    dspsetup_(&n, &plenty, &plenty, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
    if (ierr != 0) return 0;
    // With y all zero the residual M y is zero too, so a zero savr matches it.
    std::vector<double> wp(lwp), y(n, 0.0), yp(n, 0.0), savr(n, 0.0), wk(n), rewt(n), b(n, 1.0);
    std::vector<int> iwp(liwp);
    for (int i = 0; i < n; ++i) rewt[i] = 1.0 + i;
    double t = 0.0, h = 0.01, cj = 100.0;
    int ires = 0, ier = 0;
    djacilu_(residual, &ires, &n, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(), &h,
             &cj, wp.data(), iwp.data(), &ier, rpar.data(), ipar.data());
    if (ier != 0 || ires != 0) return 0;
    std::vector<double> weights(n);
    for (int i = 0; i < n; ++i) weights[i] = rewt[i] / std::sqrt(static_cast<double>(n));
    const double eplin = 0.05;
    dpsolilu_(&n, &t, y.data(), yp.data(), savr.data(), wk.data(), &cj, weights.data(), wp.data(),
              iwp.data(), b.data(), &eplin, &ier, rpar.data(), ipar.data());
    return 0;
}
