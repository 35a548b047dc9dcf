// Threshold factorisations on arbitrary compressed rows: duplicates, columns out of range,
// empty rows, any fill limit, tolerance and storage. Every array is exactly as long as the
// routines are told, so a write past a limit shows at once under the sanitizers.
#include "krylov/sparsekit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    int next() { return pos_ < size_ ? data_[pos_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void factorAndSolve(int n, const std::vector<double>& a, const std::vector<int>& ja,
                    const std::vector<int>& ia, int lfil, double droptol, double permtol, int mbloc,
                    int iwk, bool pivoting) {
    std::vector<double> alu(iwk), w(n), x(n), b(n, 1.0);
    std::vector<int> jlu(iwk), ju(n), jw(2 * n), iperm(2 * n), columns = ja;
    int ierr = 0;
    if (pivoting)
        ILUTP(&n, a.data(), columns.data(), ia.data(), &lfil, &droptol, &permtol, &mbloc,
              alu.data(), jlu.data(), ju.data(), &iwk, w.data(), jw.data(), iperm.data(), &ierr);
    else
        ILUT(&n, a.data(), ja.data(), ia.data(), &lfil, &droptol, alu.data(), jlu.data(), ju.data(),
             &iwk, w.data(), jw.data(), &ierr);
    if (ierr != 0) return;
    lusol_(&n, b.data(), x.data(), alu.data(), jlu.data(), ju.data());
    if (pivoting) dvperm_(&n, x.data(), iperm.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const int n = 1 + in.next() % 12;
    const int lfil = in.next() % (n + 3) - 1;
    const double droptol = in.next() / 64.0;
    const double permtol = in.next() / 32.0;
    const int mbloc = in.next() % (n + 2) - 1;
    const int iwk = 1 + in.next() % (n * n + n + 4);

    std::vector<double> values;
    std::vector<int> rows, columns;
    while (!in.empty() && values.size() < 200) {
        rows.push_back(1 + in.next() % n);
        columns.push_back(in.next() % (n + 2)); // 0 and n + 1 are out of range
        values.push_back((in.next() - 128) / 16.0);
    }
    const int nnz = static_cast<int>(values.size());
    std::vector<double> a(nnz + 1);
    std::vector<int> ja(nnz + 1), ia(n + 1);
    coocsr_(&n, &nnz, values.data(), rows.data(), columns.data(), a.data(), ja.data(), ia.data());
    for (bool pivoting : {false, true})
        factorAndSolve(n, a, ja, ia, lfil, droptol, permtol, mbloc, iwk, pivoting);
    return 0;
}
