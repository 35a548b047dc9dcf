/*
 * Checks sparse-matrix routines that take by-pointer arguments and 1-based index arrays: format
 * conversions, arithmetic, permutations, graph partitioning, a partial sort and incomplete LU. The
 * usual path is that fromDense turns a small dense literal into a Csr, the routine fills arrays
 * sized by the test, and toDense turns the result back for comparison with a dense reference.
 * Going through dense form hides the order of entries within a row, so tests that care about order
 * compare the raw arrays instead. Factors does the same job for the LU tests, holding the packed
 * output and unpacking it into L and U. kSample and kPerm are shared constants, so routines that
 * write in place are given a local Csr or a copy.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;

// A matrix in compressed rows, arrays from 1 as the kit wants them.
struct Csr {
    // Row and column counts. The row count also locates the end pointer ia[n], so it must agree
    // with the length of ia.
    int n = 0, ncol = 0;
    std::vector<double> a;
    // Row i (from 0) occupies the 1-based positions ia[i] to ia[i + 1] - 1 of a and ja, and ja
    // holds 1-based columns. Equal neighbouring pointers mean an empty row.
    std::vector<int> ja, ia;
    // The last pointer is one past the final entry, hence the subtraction. It needs ia filled with
    // n + 1 entries; a default-constructed Csr has none.
    int nnz() const { return ia[n] - 1; }
};

// Rows with their non-zero entries; columns in decreasing order when asked, to show that
// nothing relies on sorted rows.
Csr fromDense(const Dense& d, bool reversedRows = false) {
    Csr m;
    m.n = static_cast<int>(d.size());
    // A matrix without rows has no d[0] to measure, so its width is taken as 0.
    m.ncol = m.n ? static_cast<int>(d[0].size()) : 0;
    m.ia.push_back(1);
    for (const auto& row : d) {
        std::vector<int> columns;
        // Exact zeros are not stored, so a zero diagonal becomes a missing entry and a zero row an
        // empty one. The shift, scaling and zero-pivot tests depend on this.
        for (int j = 0; j < m.ncol; ++j)
            if (row[j] != 0.0) columns.push_back(j);
        if (reversedRows) std::reverse(columns.begin(), columns.end());
        for (int j : columns) {
            m.a.push_back(row[j]);
            m.ja.push_back(j + 1);
        }
        // Pushed after the row's entries, so it is the 1-based position where the next row starts.
        // Rows of 3 and 2 entries give the pointers 1, 4, 6.
        m.ia.push_back(static_cast<int>(m.a.size()) + 1);
    }
    return m;
}

// Entries are added rather than assigned, so a position stored twice shows up as a sum instead of
// being hidden. Column indices are not checked here and must lie in 1 to ncol.
Dense toDense(int n, int ncol, const double* a, const int* ja, const int* ia) {
    Dense d(n, std::vector<double>(ncol, 0.0));
    for (int i = 0; i < n; ++i)
        for (int k = ia[i]; k < ia[i + 1]; ++k) d[i][ja[k - 1] - 1] += a[k - 1];
    return d;
}

Dense toDense(const Csr& m) {
    return toDense(m.n, m.ncol, m.a.data(), m.ja.data(), m.ia.data());
}

// Plain triple loop as the reference product. It reads y[0] for the width, so y needs at least one
// row.
Dense multiply(const Dense& x, const Dense& y) {
    Dense r(x.size(), std::vector<double>(y[0].size(), 0.0));
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < y.size(); ++k)
            for (size_t j = 0; j < y[0].size(); ++j) r[i][j] += x[i][k] * y[k][j];
    return r;
}

// The size assertion leaves only this helper when it fails; the calling test goes on. Row lengths
// are not compared, so expected must be at least as wide as actual.
void expectNear(const Dense& actual, const Dense& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        for (size_t j = 0; j < actual[i].size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance)
                << "(" << i + 1 << "," << j + 1 << ")";
}

// Each diagonal entry exceeds the sum of the other magnitudes in its row (row 3: 6 against 2 + 1 +
// 1), so elimination without pivoting works. The pattern is not symmetric, which makes a mix-up of
// rows and columns visible. It has 20 non-zeros.
const Dense kSample = {{4, -1, 0, 0, 2, 0}, {-1, 5, 1, 0, 0, 0}, {0, 2, 6, -1, 0, 1},
                       {1, 0, -1, 7, 0, 0}, {0, 0, 0, 2, 8, -3}, {2, 0, 1, 0, -1, 9}};

// ---------------------------------------------------------------- conversions

TEST(Conversion, CoordinatesKeepTheirOrderWithinRowsAndTheirDuplicates) {
    const int n = 3, nnz = 5;
    const double a[] = {1, 2, 3, 4, 5};
    // Position (2, 3) occurs twice, with the values 1 and 5. Row 2 must come out as 1, 3, 5 in
    // columns 3, 1, 3: input order kept, nothing sorted and nothing summed.
    const int ir[] = {2, 1, 2, 3, 2}, jc[] = {3, 2, 1, 3, 3};
    double ao[nnz];
    int jao[nnz], iao[n + 1];
    coocsr_(&n, &nnz, a, ir, jc, ao, jao, iao);
    EXPECT_EQ(std::vector<int>(iao, iao + n + 1), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(std::vector<int>(jao, jao + nnz), (std::vector<int>{2, 3, 1, 3, 3}));
    EXPECT_EQ(std::vector<double>(ao, ao + nnz), (std::vector<double>{2, 1, 3, 5, 4}));
}

TEST(Conversion, CompressedRowsToCoordinatesAndBack) {
    const Csr m = fromDense(kSample, true);
    // The job value 3 asks for all three outputs: values, columns and rows. nnz0 is passed as the
    // capacity of the output arrays.
    const int n = m.n, nnz0 = m.nnz(), everything = 3;
    std::vector<double> ao(nnz0);
    std::vector<int> ir(nnz0), jc(nnz0);
    int nnz = 0, ierr = -1;
    csrcoo_(&n, &everything, &nnz0, m.a.data(), m.ja.data(), m.ia.data(), &nnz, ao.data(),
            ir.data(), jc.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    ASSERT_EQ(nnz, nnz0);

    std::vector<double> back(nnz);
    std::vector<int> jback(nnz), iback(n + 1);
    coocsr_(&n, &nnz, ao.data(), ir.data(), jc.data(), back.data(), jback.data(), iback.data());
    // The raw arrays can be compared although the rows run in decreasing column order, because
    // both conversions keep the order of entries within a row.
    EXPECT_EQ(back, m.a);
    EXPECT_EQ(jback, m.ja);
    EXPECT_EQ(iback, m.ia);

    // In place, from coordinates given in scrambled order.
    std::vector<int> order(nnz);
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    // Reversing and then rotating by 5 makes the list start in the middle of the matrix and wrap
    // round, so the rows no longer arrive in order.
    std::rotate(order.begin(), order.begin() + 5, order.end());
    std::vector<double> a(nnz);
    // ia serves two purposes: on entry it holds nnz row indices, on return n + 1 row pointers. It
    // therefore has to be as long as the larger of the two.
    std::vector<int> ja(nnz), ia(std::max(nnz, n + 1)), work(n + 1);
    for (int k = 0; k < nnz; ++k) {
        a[k] = ao[order[k]];
        ja[k] = jc[order[k]];
        ia[k] = ir[order[k]];
    }
    const int withValues = 1;
    coicsr_(&n, &nnz, &withValues, a.data(), ja.data(), ia.data(), work.data());
    EXPECT_EQ(ia[n], nnz + 1);
    // Compared in dense form, since the order of the entries within a row is not part of what is
    // checked for the in-place conversion.
    EXPECT_EQ(toDense(n, n, a.data(), ja.data(), ia.data()), kSample);

    // One slot less than needed must be reported through ierr. The capacity argument is all that
    // protects the output arrays.
    const int tooSmall = nnz0 - 1;
    csrcoo_(&n, &everything, &tooSmall, m.a.data(), m.ja.data(), m.ia.data(), &nnz, ao.data(),
            ir.data(), jc.data(), &ierr);
    EXPECT_EQ(ierr, 1);
}

TEST(Conversion, EmptyCoordinateListInPlace) {
    const int n = 2, nnz = 0, withValues = 1;
    double a[1] = {0};
    // The pointers start at 7 so that the test fails if the routine returns early on an empty list
    // without writing them. The one-element arrays only supply valid addresses.
    int ja[1] = {0}, ia[3] = {7, 7, 7}, work[3];
    coicsr_(&n, &nnz, &withValues, a, ja, ia, work);
    EXPECT_EQ(std::vector<int>(ia, ia + 3), (std::vector<int>{1, 1, 1}));
}

TEST(Conversion, DoubleTransposeGivesBackTheMatrix) {
    // Built with increasing columns on purpose: transposing twice yields sorted rows, so the raw
    // arrays can match only if the input was sorted as well.
    const Csr m = fromDense(kSample);
    const int n = m.n, nnz = m.nnz(), values = 1, first = 1;
    std::vector<double> t(nnz), back(nnz);
    std::vector<int> jt(nnz), it(n + 1), jback(nnz), iback(n + 1);
    csrcsc_(&n, &values, &first, m.a.data(), m.ja.data(), m.ia.data(), t.data(), jt.data(),
            it.data());
    Dense transposed(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) transposed[i][j] = kSample[j][i];
    EXPECT_EQ(toDense(n, n, t.data(), jt.data(), it.data()), transposed);
    csrcsc_(&n, &values, &first, t.data(), jt.data(), it.data(), back.data(), jback.data(),
            iback.data());
    EXPECT_EQ(back, m.a);
    EXPECT_EQ(jback, m.ja);
    EXPECT_EQ(iback, m.ia);
}

TEST(Conversion, RectangularTransposeFromAnOffset) {
    const Dense d = {{1, 0, 2, 0, 3}, {0, 4, 0, 0, 5}, {6, 0, 0, 7, 0}};
    const Csr m = fromDense(d);
    // The output starts at position 4, so the arrays need three unused slots in front. With 7
    // non-zeros the pointers run from 4 to 11.
    const int n = 3, n2 = 5, values = 1, ipos = 4, nnz = m.nnz();
    std::vector<double> t(ipos - 1 + nnz);
    std::vector<int> jt(ipos - 1 + nnz), it(n2 + 1);
    csrcsc2_(&n, &n2, &values, &ipos, m.a.data(), m.ja.data(), m.ia.data(), t.data(), jt.data(),
             it.data());
    EXPECT_EQ(it[0], ipos);
    EXPECT_EQ(it[n2], ipos + nnz);
    // Row j of the transpose is column j of d, and jt holds the original row numbers.
    for (int j = 0; j < n2; ++j)
        for (int k = it[j]; k < it[j + 1]; ++k) EXPECT_EQ(t[k - 1], d[jt[k - 1] - 1][j]);
}

TEST(Conversion, DenseArrayAndBadColumn) {
    Csr m = fromDense(kSample);
    // The leading dimension is one larger than the order, so a routine that steps by n instead of
    // ld puts its columns in the wrong place. The fill value 5 shows that zeros are really
    // written.
    const int n = m.n, ld = n + 1;
    std::vector<double> dns(ld * n, 5.0);
    int ierr = -1;
    csrdns_(&n, &n, m.a.data(), m.ja.data(), m.ia.data(), dns.data(), &ld, &ierr);
    EXPECT_EQ(ierr, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(dns[i + j * ld], kSample[i][j]);
    // Both sides of the valid range 1 to n are tried on the same entry. The error code is the
    // number of the row holding the bad column, hence 4.
    for (int bad : {0, n + 1}) {
        m.ja[m.ia[3] - 1] = bad; // first entry of row 4
        csrdns_(&n, &n, m.a.data(), m.ja.data(), m.ia.data(), dns.data(), &ld, &ierr);
        EXPECT_EQ(ierr, 4) << bad;
    }
}

TEST(Conversion, BandStorageSolvesWithTheBandedLu) {
    // Pentadiagonal-ish: two sub-diagonals, one super-diagonal.
    const int n = 6;
    Dense d(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 1); ++j)
            d[i][j] = i == j ? 0.1 + i : 1.0 + i - 0.5 * j;
    const Csr m = fromDense(d, true);
    int ml = 0, mu = 0;
    getbwd_(&n, m.a.data(), m.ja.data(), m.ia.data(), &ml, &mu);
    EXPECT_EQ(ml, 2);
    EXPECT_EQ(mu, 1);

    // Band storage of 2 ml + mu + 1 = 6 rows: four for the band itself and ml = 2 more for the
    // fill that row exchanges create in the factorisation.
    const int findBandwidths = 1, nabd = 2 * 2 + 1 + 1;
    int lowd = 2 * 2 + 1 + 1, ierr = -1;
    std::vector<double> abd(nabd * n, 9.0);
    // Impossible widths, so the factorisation below can only work if csrbnd_ has determined them
    // itself.
    ml = mu = -7;
    csrbnd_(&n, m.a.data(), m.ja.data(), m.ia.data(), &findBandwidths, abd.data(), &nabd, &lowd,
            &ml, &mu, &ierr);
    ASSERT_EQ(ierr, 0);
    std::vector<int> ipvt(n);
    int info = -1;
    dgbfa_(abd.data(), &nabd, &n, &ml, &mu, ipvt.data(), &info);
    EXPECT_EQ(info, 0);
    const std::vector<double> x = {1, -2, 0.5, 3, -1, 2};
    std::vector<double> b(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) b[i] += d[i][j] * x[j];
    const int plain = 0;
    dgbsl_(abd.data(), &nabd, &n, &ml, &mu, ipvt.data(), b.data(), &plain);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-12);

    struct Case {
        int lowd, ml, mu, expected;
    } cases[] = {{nabd + 1, 2, 1, -1}, {-1, 2, 1, -1}, {3, 2, 1, -2}, {5, 1, 1, -3}};
    const int given = 0;
    for (const auto& c : cases) {
        // Passed by pointer to parameters that can also be outputs, so each case works on copies.
        int l = c.lowd, lower = c.ml, upper = c.mu;
        csrbnd_(&n, m.a.data(), m.ja.data(), m.ia.data(), &given, abd.data(), &nabd, &l, &lower,
                &upper, &ierr);
        EXPECT_EQ(ierr, c.expected) << c.lowd << " " << c.ml;
    }
}

TEST(Conversion, DiagonalStorageWithAndWithoutTheRest) {
    const Dense d = {
        {4, 1, 0, 0, 7}, {2, 5, 1, 0, 0}, {0, 2, 6, 1, 0}, {0, 0, 2, 7, 1}, {3, 0, 0, 2, 8}};
    const Csr m = fromDense(d);
    const int n = 5;
    // One counter for each of the 2n - 1 diagonals, with offset k at index n - 1 + k. The two
    // corner entries 7 and 3 are the diagonals of offset 4 and -4.
    std::vector<int> ind(2 * n - 1);
    int nonEmpty = 0;
    infdia_(&n, m.ja.data(), m.ia.data(), ind.data(), &nonEmpty);
    EXPECT_EQ(nonEmpty, 5);
    EXPECT_EQ(ind[n - 1], 5); // main diagonal
    EXPECT_EQ(ind[n], 4);     // first super-diagonal
    EXPECT_EQ(ind[n - 2], 4); // first sub-diagonal
    EXPECT_EQ(ind[2 * n - 2], 1);

    for (int keepRest : {0, 1}) {
        // The units digit of job asks for the entries outside the extracted diagonals to be
        // returned in ao, jao and iao.
        const int job = 10 + keepRest, ndiag = n;
        int idiag = 3;
        std::vector<double> diag(ndiag * 3, 9.0), ao(m.nnz());
        std::vector<int> ioff(3), jao(m.nnz()), iao(n + 1), work(2 * n - 1);
        csrdia_(&n, &idiag, &job, m.a.data(), m.ja.data(), m.ia.data(), &ndiag, diag.data(),
                ioff.data(), ao.data(), jao.data(), iao.data(), work.data());
        ASSERT_EQ(idiag, 3);
        EXPECT_EQ(ioff, (std::vector<int>{0, -1, 1})); // fullest first, leftmost of equals first
        Dense rebuilt(n, std::vector<double>(n, 0.0));
        for (int l = 0; l < idiag; ++l)
            for (int i = 0; i < n; ++i) {
                // Column l of diag holds one diagonal indexed by row, so entry i belongs to column
                // i + ioff[l]. Slots that fall outside the matrix must be 0 and not the initial 9:
                // for offset -1 that is the slot of row 0.
                const int j = i + ioff[l];
                if (j >= 0 && j < n)
                    rebuilt[i][j] = diag[i + l * ndiag];
                else
                    EXPECT_EQ(diag[i + l * ndiag], 0.0);
            }
        if (keepRest) {
            // Only the two corners remain after the three central diagonals are taken out.
            EXPECT_EQ(iao[n] - 1, 2);
            const Dense rest = toDense(n, n, ao.data(), jao.data(), iao.data());
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) rebuilt[i][j] += rest[i][j];
            EXPECT_EQ(rebuilt, d);
        } else {
            // Without the remainder the corners are lost, so they are put back by hand before the
            // comparison.
            rebuilt[0][4] = 7;
            rebuilt[4][0] = 3;
            EXPECT_EQ(rebuilt, d);
        }
    }
}

// ---------------------------------------------------------------- arithmetic

TEST(Arithmetic, ProductAndSums) {
    const Csr m = fromDense(kSample, true);
    const int n = m.n;
    const std::vector<double> x = {1, 2, -1, 0.5, 3, -2};
    std::vector<double> y(n);
    amux_(&n, x.data(), y.data(), m.a.data(), m.ja.data(), m.ia.data());
    // Exact equality holds because the inputs are small integers and halves, whose products and
    // sums have no rounding error. The same goes for the sums below.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(y[i], std::inner_product(x.begin(), x.end(), kSample[i].begin(), 0.0));

    Dense other = kSample;
    for (int i = 0; i < n; ++i) other[i][(i + 2) % n] += 10.0 + i; // a new entry in every row
    const Csr b = fromDense(other);
    // aplb1_ and aplsb_ merge two rows in step and need increasing columns, whereas aplb_ finds
    // matching columns through its work array iw and can take the reversed rows of m.
    const Csr sortedA = fromDense(kSample);
    // Room for the sum even if the two matrices shared no position.
    const int nzmax = m.nnz() + b.nnz(), values = 1;
    std::vector<double> c(nzmax);
    std::vector<int> jc(nzmax), ic(n + 1), iw(n);
    int ierr = -1;
    Dense sum(n, std::vector<double>(n)), scaledSum = sum;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            sum[i][j] = kSample[i][j] + other[i][j];
            scaledSum[i][j] = kSample[i][j] - 0.5 * other[i][j];
        }
    aplb_(&n, &n, &values, m.a.data(), m.ja.data(), m.ia.data(), b.a.data(), b.ja.data(),
          b.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, iw.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(toDense(n, n, c.data(), jc.data(), ic.data()), sum);
    aplb1_(&n, &n, &values, sortedA.a.data(), sortedA.ja.data(), sortedA.ia.data(), b.a.data(),
           b.ja.data(), b.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(toDense(n, n, c.data(), jc.data(), ic.data()), sum);
    const double s = -0.5;
    aplsb_(&n, &n, sortedA.a.data(), sortedA.ja.data(), sortedA.ia.data(), &s, b.a.data(),
           b.ja.data(), b.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(toDense(n, n, c.data(), jc.data(), ic.data()), scaledSum);

    // The first two rows of the sum have four entries each, so the fifth slot is used up within
    // row 2. The error code names that row.
    const int small = 5;
    aplb_(&n, &n, &values, m.a.data(), m.ja.data(), m.ia.data(), b.a.data(), b.ja.data(),
          b.ia.data(), c.data(), jc.data(), ic.data(), &small, iw.data(), &ierr);
    EXPECT_EQ(ierr, 2);
    aplb1_(&n, &n, &values, sortedA.a.data(), sortedA.ja.data(), sortedA.ia.data(), b.a.data(),
           b.ja.data(), b.ia.data(), c.data(), jc.data(), ic.data(), &small, &ierr);
    EXPECT_EQ(ierr, 2);
}

TEST(Arithmetic, MergedSumsLeaveRowsEmptyInBothEmpty) {
    const Dense a = {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}}, b = {{0, 0, 3}, {0, 0, 0}, {0, 0, 0}};
    const Csr ma = fromDense(a), mb = fromDense(b);
    // The capacity is exactly the three entries of the sum, which must be accepted.
    const int n = 3, values = 1, nzmax = 3;
    std::vector<double> c(nzmax);
    std::vector<int> jc(nzmax), ic(n + 1);
    int ierr = -1;
    aplb1_(&n, &n, &values, ma.a.data(), ma.ja.data(), ma.ia.data(), mb.a.data(), mb.ja.data(),
           mb.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    EXPECT_EQ(ierr, 0);
    // Row 2 is empty in both matrices, so its start and end pointers are equal, and the merge must
    // step over it without adding an entry.
    EXPECT_EQ(ic, (std::vector<int>{1, 3, 3, 4}));
    const double s = 2.0;
    aplsb_(&n, &n, ma.a.data(), ma.ja.data(), ma.ia.data(), &s, mb.a.data(), mb.ja.data(),
           mb.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(ic, (std::vector<int>{1, 3, 3, 4}));
    EXPECT_EQ(c, (std::vector<double>{1, 6, 2}));
}

TEST(Arithmetic, ShiftInsertsMissingDiagonals) {
    const Dense d = {{0, 1, 0, 2}, {3, 4, 0, 0}, {0, 5, 0, 6}, {7, 0, 0, 0}};
    Csr m = fromDense(d);
    const int n = 4, missing = 3;
    std::vector<int> positions(n);
    diapos_(&n, m.ja.data(), m.ia.data(), positions.data());
    // The only stored diagonal is the 4 in row 2, the fourth entry overall; 0 marks a row without
    // one.
    EXPECT_EQ(positions, (std::vector<int>{0, 4, 0, 0}));
    // The shift is made in place and adds the three absent diagonals, so the arrays must grow from
    // 7 to 10 entries before the call.
    m.a.resize(m.a.size() + missing);
    m.ja.resize(m.ja.size() + missing);
    const double s = 10.0;
    aplsca_(&n, m.a.data(), m.ja.data(), m.ia.data(), &s, positions.data());
    EXPECT_EQ(m.ia[0], 1);
    Dense shifted = d;
    for (int i = 0; i < n; ++i) shifted[i][i] += s;
    EXPECT_EQ(toDense(m), shifted);
}

TEST(Arithmetic, RowAndColumnScaling) {
    const Csr m = fromDense(kSample, true);
    const int n = m.n, copyIndices = 1;
    const std::vector<double> d = {1, 2, 3, 0.5, -1, 4};
    std::vector<double> b(m.nnz());
    std::vector<int> jb(m.nnz()), ib(n + 1);
    Dense right = kSample, left = kSample;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // amudia_ multiplies by the diagonal matrix from the right and so scales columns;
            // diamua_ multiplies from the left and scales rows.
            right[i][j] *= d[j];
            left[i][j] *= d[i];
        }
    amudia_(&n, &copyIndices, m.a.data(), m.ja.data(), m.ia.data(), d.data(), b.data(), jb.data(),
            ib.data());
    EXPECT_EQ(toDense(n, n, b.data(), jb.data(), ib.data()), right);
    diamua_(&n, &copyIndices, m.a.data(), m.ja.data(), m.ia.data(), d.data(), b.data(), jb.data(),
            ib.data());
    EXPECT_EQ(toDense(n, n, b.data(), jb.data(), ib.data()), left);

    struct Case {
        int type;
        double row1;
    } cases[] = {{0, 4}, {1, 7}, {2, std::sqrt(21.0)}, {3, 21}};
    for (const auto& c : cases) {
        std::vector<double> norms(n);
        rnrms_(&n, &c.type, m.a.data(), m.ja.data(), m.ia.data(), norms.data());
        EXPECT_EQ(norms[0], c.row1) << c.type;
    }

    const int sum = 1, inPlace = 0;
    Csr scaled = m;
    std::vector<double> inverse(n);
    int ierr = -1;
    // The same arrays are passed as input and output. inverse receives the reciprocals of the row
    // norms, so row 1 with its sum of 7 gives 1/7.
    roscal_(&n, &inPlace, &sum, scaled.a.data(), scaled.ja.data(), scaled.ia.data(), inverse.data(),
            scaled.a.data(), scaled.ja.data(), scaled.ia.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(inverse[0], 1.0 / 7.0);
    for (int i = 0; i < n; ++i) {
        double rowSum = 0.0;
        for (int k = scaled.ia[i]; k < scaled.ia[i + 1]; ++k) rowSum += std::fabs(scaled.a[k - 1]);
        EXPECT_NEAR(rowSum, 1.0, 1e-15);
    }

    Dense withZeroRow = kSample;
    // A row without entries has norm 0 and cannot be scaled; the error code is its number, 4.
    withZeroRow[3].assign(n, 0.0);
    Csr z = fromDense(withZeroRow);
    roscal_(&n, &inPlace, &sum, z.a.data(), z.ja.data(), z.ia.data(), inverse.data(), z.a.data(),
            z.ja.data(), z.ia.data(), &ierr);
    EXPECT_EQ(ierr, 4);
}

// ---------------------------------------------------------------- permutations

const std::vector<int> kPerm = {3, 6, 1, 5, 2, 4};

TEST(Permutation, RowsColumnsAndBoth) {
    const Csr m = fromDense(kSample, true);
    const int n = m.n, nnz = m.nnz(), values = 1;
    Dense rows(n, std::vector<double>(n)), columns = rows, both = rows;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // kPerm[i] is the new 1-based position of old row or column i + 1, so old row 1
            // becomes row 3. Reading it the other way round gives the inverse permutation and a
            // different matrix.
            rows[kPerm[i] - 1][j] = kSample[i][j];
            columns[i][kPerm[j] - 1] = kSample[i][j];
            both[kPerm[i] - 1][kPerm[j] - 1] = kSample[i][j];
        }
    std::vector<double> ao(nnz);
    std::vector<int> jao(nnz), iao(n + 1);
    rperm_(&n, m.a.data(), m.ja.data(), m.ia.data(), ao.data(), jao.data(), iao.data(),
           kPerm.data(), &values);
    EXPECT_EQ(toDense(n, n, ao.data(), jao.data(), iao.data()), rows);
    cperm_(&n, m.a.data(), m.ja.data(), m.ia.data(), ao.data(), jao.data(), iao.data(),
           kPerm.data(), &values);
    EXPECT_EQ(toDense(n, n, ao.data(), jao.data(), iao.data()), columns);
    // Job 1 applies the first permutation to rows and columns alike, so the second one is passed
    // as zeros. Job 3 takes the columns from the second, and with kPerm in both places the results
    // must agree.
    const std::vector<int> unused(n, 0);
    dperm_(&n, m.a.data(), m.ja.data(), m.ia.data(), ao.data(), jao.data(), iao.data(),
           kPerm.data(), unused.data(), &values);
    EXPECT_EQ(toDense(n, n, ao.data(), jao.data(), iao.data()), both);
    const int byQ = 3;
    dperm_(&n, m.a.data(), m.ja.data(), m.ia.data(), ao.data(), jao.data(), iao.data(),
           kPerm.data(), kPerm.data(), &byQ);
    EXPECT_EQ(toDense(n, n, ao.data(), jao.data(), iao.data()), both);
}

TEST(Permutation, VectorPermutationAndItsInverse) {
    const int n = static_cast<int>(kPerm.size());
    std::vector<int> perm = kPerm, inverse(n);
    for (int i = 0; i < n; ++i) inverse[kPerm[i] - 1] = i + 1;
    const std::vector<double> x0 = {10, 20, 30, 40, 50, 60};
    auto x = x0;
    dvperm_(&n, x.data(), perm.data());
    // Element j moves to position kPerm[j]: 10 goes to place 3 and the whole vector becomes 30,
    // 50, 10, 60, 20, 40.
    for (int j = 0; j < n; ++j) EXPECT_EQ(x[kPerm[j] - 1], x0[j]);
    // The permutation must come back unchanged, since the same array is used again further down.
    EXPECT_EQ(perm, kPerm);
    dvperm_(&n, x.data(), inverse.data());
    EXPECT_EQ(x, x0);

    std::vector<int> ix = {1, 2, 3, 4, 5, 6};
    ivperm_(&n, ix.data(), perm.data());
    // Permuting 1 to n records at each new place the old index that went there, which is the
    // inverse permutation 3, 5, 1, 6, 2, 4.
    EXPECT_EQ(ix, inverse);
    EXPECT_EQ(perm, kPerm);

    std::vector<int> identity = {1, 2, 3};
    std::vector<double> y = {1, 2, 3};
    const int three = 3, none = 0;
    dvperm_(&three, y.data(), identity.data());
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    // A length of zero must return without reading the arrays as a cycle.
    dvperm_(&none, y.data(), identity.data());

    std::vector<int> order = {1, 2, 3, 4};
    const int four = 4;
    rversp_(&four, order.data());
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));
}

// ---------------------------------------------------------------- graphs

// Symmetric pattern of an undirected graph on n nodes.
Csr graph(int n, const std::vector<std::pair<int, int>>& edges) {
    Dense d(n, std::vector<double>(n, 0.0));
    // Each node gets a diagonal entry and so counts as its own neighbour, which matters for the
    // masked degree.
    for (int i = 0; i < n; ++i) d[i][i] = 1.0;
    // Edges are 1-based and each is stored in both directions, so callers list it once.
    for (auto [i, j] : edges) d[i - 1][j - 1] = d[j - 1][i - 1] = 1.0;
    return fromDense(d);
}

TEST(Graph, BreadthFirstVisitsTheSecondComponentFromItsLowestNode) {
    const Csr g = graph(5, {{1, 3}, {1, 5}, {2, 4}});
    const int n = 5, nfirst = 1, maskval = 1;
    // A leading 0 in the ordering argument selects the natural order when the search has to start
    // again in a new component.
    std::vector<int> mask(n, 1), riord(n), levels(n + 1), natural = {0};
    riord[0] = 1;
    int nlev = 0;
    bfs_(&n, g.ja.data(), g.ia.data(), &nfirst, natural.data(), mask.data(), &maskval, riord.data(),
         levels.data(), &nlev);
    EXPECT_EQ(nlev, 4);
    EXPECT_EQ(riord, (std::vector<int>{1, 3, 5, 2, 4}));
    // The levels are {1}, {3, 5}, {2} and {4}; the restart at node 2 opens a level of its own.
    // Four levels need five pointers, so the sixth slot keeps its initial 0.
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 4, 5, 6, 0}));
    // Visited nodes are marked in the mask during the search and must be restored, as the second
    // search uses the same mask.
    EXPECT_EQ(mask, std::vector<int>(n, 1));

    std::vector<int> order = {1, 4, 2, 3, 5};
    riord.assign(n, 0);
    riord[0] = 1;
    bfs_(&n, g.ja.data(), g.ia.data(), &nfirst, order.data(), mask.data(), &maskval, riord.data(),
         levels.data(), &nlev);
    // With an explicit order the restart takes the first unvisited node of that order, 4, ahead of
    // 2.
    EXPECT_EQ(riord, (std::vector<int>{1, 3, 5, 4, 2}));
}

TEST(Graph, MaskedDegreeAndPeripheralNode) {
    // A path 1 - 2 - 3 - 4 - 5 - 6 with node 6 masked out.
    const Csr g = graph(6, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
    const int n = 6, maskval = 1, node = 5;
    std::vector<int> mask = {1, 1, 1, 1, 1, 0}, riord(n), levels(n + 1);
    EXPECT_EQ(maskdeg_(g.ja.data(), g.ia.data(), &node, mask.data(), &maskval), 2); // 4 and 5
    // On entry the starting node, on return the node found. From the middle of the remaining path
    // 1 to 5 either end is correct, and each gives five levels.
    int init = 3, nlev = 0;
    perphn_(&n, g.ja.data(), g.ia.data(), &init, mask.data(), &maskval, &nlev, riord.data(),
            levels.data());
    EXPECT_TRUE(init == 1 || init == 5) << init;
    EXPECT_EQ(nlev, 5);
    EXPECT_EQ(riord[0], init);
}

TEST(Graph, DoubleStripesPartitionEveryNodeOnce) {
    // A 4 x 4 grid numbered by rows.
    std::vector<std::pair<int, int>> edges;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int node = 4 * r + c + 1;
            // Only the right and lower neighbours are listed, so each grid edge appears once;
            // graph adds the reverse direction.
            if (c < 3) edges.push_back({node, node + 1});
            if (r < 3) edges.push_back({node, node + 4});
        }
    const Csr g = graph(16, edges);
    const int n = 16, ip1 = 2, ip2 = 2, nfirst = 1;
    std::vector<int> riord(n), map(n), mapptr(n + 1), mask(n), levels(n + 1), iwk(2 * n + 1);
    riord[0] = 1;
    int ndom = 0;
    dblstr_(&n, g.ja.data(), g.ia.data(), &ip1, &ip2, &nfirst, riord.data(), &ndom, map.data(),
            mapptr.data(), mask.data(), levels.data(), iwk.data());
    ASSERT_EQ(ndom, 4);
    EXPECT_EQ(mapptr[0], 1);
    for (int d = 0; d < ndom; ++d) EXPECT_EQ(mapptr[d + 1] - mapptr[d], 4) << d;
    std::vector<int> nodes(map.begin(), map.end());
    std::sort(nodes.begin(), nodes.end());
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 1);
    // Sorting the map and finding exactly 1 to 16 proves that no node is lost or assigned to two
    // domains.
    EXPECT_EQ(nodes, all);

    const int single = 1;
    // The starting node is read from riord, which the previous call has overwritten.
    riord[0] = 1;
    dblstr_(&n, g.ja.data(), g.ia.data(), &ip1, &single, &nfirst, riord.data(), &ndom, map.data(),
            mapptr.data(), mask.data(), levels.data(), iwk.data());
    EXPECT_EQ(ndom, 2);
    EXPECT_EQ(mapptr[1], 9);
}

TEST(Graph, StripesOfALevelStructure) {
    // Levels of 1, 3, 4 and 2 nodes. Ten nodes in three parts give sizes 4, 3 and 3; the second
    // cut, after node 7, falls inside the third level, so parts need not end at level boundaries.
    const std::vector<int> riord = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, levels = {1, 2, 5, 9, 11};
    const int nlev = 4, ip = 3;
    std::vector<int> map(10), mapptr(11);
    int ndom = 0;
    stripes_(&nlev, riord.data(), levels.data(), &ip, map.data(), mapptr.data(), &ndom);
    EXPECT_EQ(ndom, 3);
    EXPECT_EQ(std::vector<int>(mapptr.begin(), mapptr.begin() + 4),
              (std::vector<int>{1, 5, 8, 11}));
    EXPECT_EQ(map, riord);
}

// ---------------------------------------------------------------- partial sort

TEST(PartialSort, SplitsAboutTheCutAndIgnoresCutsOutOfRange) {
    const std::vector<double> a0 = {0.5, -7, 3, 0, -2, 9, 1, -4, 6};
    const int n = static_cast<int>(a0.size());
    for (int cut : {0, n + 1}) {
        auto a = a0;
        std::vector<int> ind(n);
        std::iota(ind.begin(), ind.end(), 1);
        qsplit_(a.data(), ind.data(), &n, &cut);
        EXPECT_EQ(a, a0) << cut;
    }
    for (int cut = 1; cut <= n; ++cut) {
        auto a = a0;
        std::vector<int> ind(n);
        std::iota(ind.begin(), ind.end(), 1);
        qsplit_(a.data(), ind.data(), &n, &cut);
        // Only the element at the cut has its final rank by magnitude; the two sides stay
        // unordered. For cut 3 the magnitudes 9 and 7 come first in either order and the third
        // place holds 6.
        const double key = std::fabs(a[cut - 1]);
        for (int i = 0; i < n; ++i) {
            if (i < cut - 1) {
                EXPECT_GE(std::fabs(a[i]), key) << cut;
            } else if (i > cut - 1) {
                EXPECT_LE(std::fabs(a[i]), key) << cut;
            }
            // ind must follow each exchange, so that every value can still be traced to its
            // original position.
            EXPECT_EQ(a[i], a0[ind[i] - 1]);
        }
    }
}

// ---------------------------------------------------------------- incomplete LU

// Dense LU without pivoting: L unit lower, U upper.
void denseLu(const Dense& a, Dense& l, Dense& u) {
    // Reference factorisation. It divides by u[k][k] unchecked, so callers must supply matrices
    // whose pivots stay non-zero without row exchanges.
    const size_t n = a.size();
    u = a;
    l.assign(n, std::vector<double>(n, 0.0));
    for (size_t k = 0; k < n; ++k) {
        l[k][k] = 1.0;
        for (size_t i = k + 1; i < n; ++i) {
            const double f = u[i][k] / u[k][k];
            l[i][k] = f;
            for (size_t j = k; j < n; ++j) u[i][j] -= f * u[k][j];
        }
    }
}

// Output and work arrays of ILUT and ILUTP. The first n slots of alu hold the inverted diagonal of
// U and the first n + 1 slots of jlu the row pointers; off-diagonal entries follow. In row i, L
// runs from jlu[i] to ju[i] - 1 and U from ju[i] to jlu[i + 1] - 1, all 1-based. iwk is the length
// of alu and jlu given to the routines as their limit.
struct Factors {
    int n, iwk;
    std::vector<double> alu, w;
    std::vector<int> jlu, ju, jw, iperm;
    Factors(int order, int storage)
        : n(order), iwk(storage), alu(storage), w(order), jlu(storage), ju(order), jw(2 * order),
          iperm(2 * order) {}

    void dense(Dense& l, Dense& u) const {
        l.assign(n, std::vector<double>(n, 0.0));
        u = l;
        for (int i = 0; i < n; ++i) {
            l[i][i] = 1.0;
            // The stored value is the reciprocal of the pivot, so it is inverted back; the unit
            // diagonal of L is not stored at all.
            u[i][i] = 1.0 / alu[i];
            for (int k = jlu[i]; k < ju[i]; ++k) l[i][jlu[k - 1] - 1] += alu[k - 1];
            for (int k = ju[i]; k < jlu[i + 1]; ++k) u[i][jlu[k - 1] - 1] += alu[k - 1];
        }
    }
    int ilut(const Csr& m, int lfil, double droptol) {
        // 99 is not a code the tests expect, so a routine that leaves ierr unset cannot pass for a
        // success.
        int ierr = 99;
        ILUT(&n, m.a.data(), m.ja.data(), m.ia.data(), &lfil, &droptol, alu.data(), jlu.data(),
             ju.data(), &iwk, w.data(), jw.data(), &ierr);
        return ierr;
    }
    // m is not const because the column indices are renumbered in place to match the exchanges.
    // Callers that still need the original order pass a copy.
    int ilutp(Csr& m, int lfil, double droptol, double permtol, int mbloc) {
        int ierr = 99;
        ILUTP(&n, m.a.data(), m.ja.data(), m.ia.data(), &lfil, &droptol, &permtol, &mbloc,
              alu.data(), jlu.data(), ju.data(), &iwk, w.data(), jw.data(), iperm.data(), &ierr);
        return ierr;
    }
};

// Enough for factors with no entry dropped: n + 1 slots for the diagonal and the end pointer, then
// n * n for at most n (n - 1) off-diagonal entries. For n = 4 that is 21.
int fullStorage(int n) {
    return n + 1 + n * n;
}

TEST(IncompleteLu, WithoutDroppingAndFullFillBothEqualTheExactLu) {
    const Csr m = fromDense(kSample, true);
    const int n = m.n;
    Dense l, u, expectedL, expectedU;
    denseLu(kSample, expectedL, expectedU);

    Factors f(n, fullStorage(n));
    ASSERT_EQ(f.ilut(m, n, 0.0), 0);
    f.dense(l, u);
    expectNear(l, expectedL, 1e-14);
    expectNear(u, expectedU, 1e-13);

    // Diagonally dominant: ILUTP exchanges no column.
    Csr copy = m;
    Factors p(n, fullStorage(n));
    ASSERT_EQ(p.ilutp(copy, n, 0.0, 0.05, n), 0);
    std::vector<int> identity(2 * n);
    // iperm holds the permutation in its first n places and the inverse in the next n; without
    // exchanges both are the identity.
    for (int i = 0; i < n; ++i) identity[i] = identity[n + i] = i + 1;
    EXPECT_EQ(p.iperm, identity);
    EXPECT_EQ(copy.ja, m.ja);
    p.dense(l, u);
    expectNear(l, expectedL, 1e-14);
    expectNear(u, expectedU, 1e-13);

    // The factors solve the system.
    const std::vector<double> x = {1, -1, 2, 0.5, -2, 3};
    std::vector<double> b(n), solution(n);
    amux_(&n, x.data(), b.data(), m.a.data(), m.ja.data(), m.ia.data());
    lusol_(&n, b.data(), solution.data(), f.alu.data(), f.jlu.data(), f.ju.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(solution[i], x[i], 1e-13);
}

TEST(IncompleteLu, PivotingFactorsTheMatrixWithItsColumnsExchanged) {
    // Small diagonals force exchanges. In row 1 the 3 in column 2 times the tolerance 0.05 is
    // 0.15, more than the diagonal 0.01, so the columns are exchanged.
    const Dense d = {{0.01, 3, 0, 1}, {2, 0.02, 1, 0}, {0, 1, 0.5, 4}, {1, 0, 2, 0.03}};
    const Csr original = fromDense(d, true);
    Csr m = original;
    const int n = 4;
    Factors f(n, fullStorage(n));
    ASSERT_EQ(f.ilutp(m, n, 0.0, 0.05, n), 0);
    std::vector<int> identity(n);
    std::iota(identity.begin(), identity.end(), 1);
    EXPECT_NE(std::vector<int>(f.iperm.begin(), f.iperm.begin() + n), identity);
    for (int j = 1; j <= n; ++j) EXPECT_EQ(f.iperm[f.iperm[n + j - 1] - 1], j);

    // The input now holds A with its columns renumbered, and L U equals it exactly.
    const Dense exchanged = toDense(m);
    // The second half of iperm gives the new place of original column j + 1, so the renumbered
    // matrix is looked up there.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(exchanged[i][f.iperm[n + j] - 1], d[i][j]);
    Dense l, u, expectedL, expectedU;
    f.dense(l, u);
    denseLu(exchanged, expectedL, expectedU);
    expectNear(l, expectedL, 1e-13);
    expectNear(u, expectedU, 1e-12);
    expectNear(multiply(l, u), exchanged, 1e-13);

    // Solving in the new column order and mapping back gives the solution of A x = b.
    const std::vector<double> x = {1, 2, -1, 0.5};
    std::vector<double> b(n), z(n);
    amux_(&n, x.data(), b.data(), original.a.data(), original.ja.data(), original.ia.data());
    lusol_(&n, b.data(), z.data(), f.alu.data(), f.jlu.data(), f.ju.data());
    // lusol_ returns the unknowns in the exchanged column order. The first half of iperm gives the
    // original column of each, so this step is needed before comparing with x.
    dvperm_(&n, z.data(), f.iperm.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(z[i], x[i], 1e-12);
}

TEST(IncompleteLu, ZeroPivotIsReplaced) {
    // Row 1 has no stored diagonal, so its pivot is 0. It is replaced by about 1e-4, which makes
    // the stored reciprocal about 1e4.
    const Dense d = {{0, 1}, {1, 1}};
    const Csr m = fromDense(d);
    Factors f(2, fullStorage(2));
    ASSERT_EQ(f.ilut(m, 2, 0.0), 0);
    EXPECT_EQ(f.alu[0], 1.0 / 9.999999747378752e-05); // the shift in single precision
    Csr copy = m;
    Factors p(2, fullStorage(2));
    ASSERT_EQ(p.ilutp(copy, 2, 0.0, 0.0, 2), 0); // no exchange with a zero tolerance
    EXPECT_EQ(p.alu[0], 1.0 / 0.0001);
}

TEST(IncompleteLu, ErrorCodes) {
    const int n = 4;
    Dense zeroRow(n, std::vector<double>(n, 0.0)), lowerArrow = zeroRow, upperArrow = zeroRow;
    for (int i = 0; i < n; ++i) {
        zeroRow[i][i] = lowerArrow[i][i] = upperArrow[i][i] = 4.0;
        // Runs after the diagonal is set, so the upper arrow has 1 in its corner while the lower
        // arrow keeps 4.
        lowerArrow[n - 1][i] = upperArrow[0][i] = 1.0 + i;
    }
    zeroRow[2].assign(n, 0.0);

    // The negative fill is given with the zero-row matrix and must still return -4, so the
    // arguments are checked first. Off-diagonal slots start at n + 2 = 6. With n + 3 = 7 slots,
    // only two of the three L entries of the last row fit. With n + 5 = 9, the three U entries of
    // row 1 would fit in slots 6 to 9 but must still be refused: the bound on U is stricter than
    // the entry count.
    struct Case {
        const char* name;
        Dense d;
        int lfil, iwk, expected;
    } cases[] = {
        {"zero row", zeroRow, n, fullStorage(n), -5},
        {"negative fill", zeroRow, -1, fullStorage(n), -4},
        {"L overflow", lowerArrow, n, n + 3, -2},
        {"U overflow", upperArrow, n, n + 5, -3},
    };
    for (const auto& c : cases) {
        const Csr m = fromDense(c.d);
        Factors f(n, c.iwk);
        EXPECT_EQ(f.ilut(m, c.lfil, 0.0), c.expected) << "ILUT " << c.name;
        Csr copy = m;
        Factors p(n, c.iwk);
        EXPECT_EQ(p.ilutp(copy, c.lfil, 0.0, 0.05, n), c.expected) << "ILUTP " << c.name;
    }
}

TEST(IncompleteLu, MalformedRowsAreRefusedNotOverrun) {
    // Row 1 names column 2 three times: more U entries than the row has room for.
    Csr duplicates;
    duplicates.n = duplicates.ncol = 3;
    duplicates.a = {1, 1, 1, 1, 1, 1};
    duplicates.ja = {2, 2, 2, 2, 1, 3};
    duplicates.ia = {1, 4, 6, 7};
    Csr outOfRange = fromDense(kSample);
    // Replaces the third entry of row 1, column 5, by column 7 of a matrix of order 6.
    outOfRange.ja[2] = outOfRange.n + 1;
    Csr zeroColumn = fromDense(kSample);
    zeroColumn.ja[0] = 0;
    for (const Csr* m : {&duplicates, &outOfRange, &zeroColumn}) {
        Factors f(m->n, fullStorage(m->n));
        EXPECT_EQ(f.ilut(*m, m->n, 0.0), -1);
        Csr copy = *m;
        Factors p(m->n, fullStorage(m->n));
        EXPECT_EQ(p.ilutp(copy, m->n, 0.0, 0.05, m->n), -1);
    }
}

TEST(IncompleteLu, DroppingKeepsTheLargestEntries) {
    // With lfil = 2 a row of U keeps one off-diagonal entry: the largest.
    const Dense d = {{10, 1, 3, 2}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 10}};
    const Csr m = fromDense(d);
    Factors f(4, fullStorage(4));
    // The fill limit of 2 for U counts the diagonal, which leaves one place for the 3; the smaller
    // 1 and 2 are dropped although the drop tolerance is zero.
    ASSERT_EQ(f.ilut(m, 2, 0.0), 0);
    Dense l, u;
    f.dense(l, u);
    EXPECT_EQ(u[0], (std::vector<double>{10, 0, 3, 0}));

    // A drop tolerance removes U entries below it times the row's mean magnitude.
    Factors g(4, fullStorage(4));
    ASSERT_EQ(g.ilut(m, 4, 0.5), 0); // mean 4: drops 1 and 2 (<= 2), keeps 3
    g.dense(l, u);
    EXPECT_EQ(u[0], (std::vector<double>{10, 0, 3, 0}));
}

} // namespace
