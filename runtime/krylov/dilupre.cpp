/*
 * Builds and applies an incomplete LU preconditioner for the Krylov method. djacilu_ forms a
 * banded difference-quotient Jacobian, optionally scales its columns and rows and reorders it,
 * then factorises it into wp and iwp. It leaves the positions of the pieces in ipar(21) to
 * ipar(26), where dpsolilu_ finds them to solve with the factors, so a successful djacilu_ must
 * come first. dspsetup_ checks the options and the lengths of the two work arrays beforehand. All
 * three read the same options from rpar and ipar, which must not change between set-up and solve.
 */
#include "krylov/dilupre.h"

#include "engine/badnum.h"
#include "engine/d_sign.h"
#include "engine/dmessage.h"
#include "engine/writerunstats.h"
#include "krylov/dlinpk.h"
#include "krylov/sparsekit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using kvn::from1;

namespace {

constexpr int kNameLength = 8;
// Blank-padded names of eight characters each, so method 2 starts at offset 8. optionError admits
// just the first two.
constexpr char kMethodNames[] = "ILUT    ILUTP   ILU0    MILU0   ";
constexpr int kIlut = 1;
constexpr int kIlutp = 2;
constexpr int kFailed = -2; // ires of an unrecoverable failure

struct Options {
    int lower, upper, jacobianPerRow, factorsPerRow, method, fill;
    int reorder, rowScale, normType, jacobianOutput, columnScale, outputUnit;
    double dropTolerance, permutationTolerance;
};

// The initialiser relies on the declaration order of the members in Options; moving a member there
// silently changes which ipar or rpar entry it receives.
Options readOptions(const double* rpar, const int* ipar) {
    auto ip = from1(ipar);
    auto rp = from1(rpar);
    return {ip(1), ip(2), ip(3),  ip(4),  ip(5),  ip(6), ip(7),
            ip(8), ip(9), ip(10), ip(11), ip(29), rp(1), rp(2)};
}

// The option tests in order; the code of the first that fails, else 0.
int optionError(const Options& o) {
    // The order of these tests fixes their codes, 7 to 11: normType = 3 fails the third and
    // returns 9.
    const bool flags[] = {o.reorder == 0 || o.reorder == 1, o.rowScale == 0 || o.rowScale == 1,
                          o.normType >= 0 && o.normType <= 2,
                          o.jacobianOutput == 0 || o.jacobianOutput == 1,
                          o.columnScale == 0 || o.columnScale == 1};
    if (o.lower <= 0) return 1;
    if (o.upper <= 0) return 2;
    // At least two entries per row are also needed because DJCAL parks y and y' in the first 2n
    // places of the Jacobian values.
    if (o.jacobianPerRow <= 1) return 3;
    // The minimum of two leaves 2n places behind the copied indices in the factor storage, where
    // dreorder_ puts its levels and mask.
    if (o.factorsPerRow <= 1) return 4;
    if (o.method != kIlut && o.method != kIlutp) return 5;
    if (o.fill < 0) return 6;
    for (int k = 0; k < 5; ++k)
        if (!flags[k]) return 7 + k;
    if (o.jacobianOutput == 1 && o.outputUnit < 1) return 12;
    // Written as a negated comparison so that a NaN tolerance is rejected as well.
    if (!(o.dropTolerance >= 0.0)) return 21;
    if (o.method == kIlutp && !(o.permutationTolerance >= 0.0)) return 22;
    return 0;
}

// Where the set-up keeps everything in the two work arrays, positions from 1.
struct Layout {
    int jacobianLength, factorLength;
    int rowNorms, factorValues, realWork;
    int uStart, factorIndices, permutation, reverseOrder, integerWork, columnPermutation;
};

// With n = 3, jacobianPerRow = 4, factorsPerRow = 2 and row scaling, the real array has the
// Jacobian at 1, the row norms at 13, the factors at 16 and scratch at 34. In the integer array
// uStart is 17, factorIndices 21 and, without reordering, integerWork 39.
Layout layoutFor(int n, const Options& o) {
    Layout l{};
    l.jacobianLength = o.jacobianPerRow * n;
    l.factorLength = l.jacobianLength + o.factorsPerRow * n;
    l.rowNorms = l.jacobianLength + 1;
    l.factorValues = l.rowNorms + (o.rowScale == 1 ? n : 0);
    l.realWork = l.factorValues + l.factorLength;
    l.uStart = n + 2 + l.jacobianLength;
    l.factorIndices = l.uStart + n + 1;
    l.integerWork = l.factorIndices + l.factorLength;
    if (o.reorder == 1) {
        l.permutation = l.integerWork;
        l.reverseOrder = l.permutation + n;
        l.integerWork = l.reverseOrder + n;
    }
    // ILUTP's permutation follows the 2n scratch integers. Without ILUTP this position stays 0, as
    // do the two reordering positions without reordering.
    if (o.method == kIlutp) l.columnPermutation = l.integerWork + 2 * n;
    return l;
}

// Difference-quotient Jacobian by column groups of the band, into coordinate form in
// (rcoo, icoo, jcoo) and then compressed rows in (jac, ja, ia). The first 2n places of jac
// keep the unperturbed y and y' of the group meanwhile.
void DJCAL(KrylovResidual res, int n, double* t, double* y0, double* yp0, const double* r00,
           int lower, int upper, double* wk0, const double* rewt0, double h, double* cj, int nnzmx,
           double* jac0, int* ja, int* ia, double* rcoo0, int* jcoo0, int* icoo0, int* ipar0,
           double* rpar, int* ires, int* nre, int* ier) {
    auto y = from1(y0);
    auto yp = from1(yp0);
    auto r0 = from1(r00);
    auto wk = from1(wk0);
    auto jac = from1(jac0);
    auto rcoo = from1(rcoo0);
    auto jcoo = from1(jcoo0);
    auto icoo = from1(icoo0);
    auto ipar = from1(ipar0);
    countjacobian();
    int nnz = 1;
    *ier = 0;
    *ires = 0;
    // Columns mband apart touch no common row, so one residual call serves a whole group. With
    // lower = upper = 1 and n = 7, group 1 perturbs columns 1, 4 and 7, which affect rows 1-2, 3-5
    // and 6-7, and three calls cover the matrix.
    const int mband = lower + upper + 1, groups = std::min(mband, n);
    const int roundoffSelector = 4;
    const double root = std::sqrt(d1mach_(&roundoffSelector));
    auto rewt = from1(rewt0);
    // The increment of y(j), rounded so that y(j) + increment - y(j) is exact.
    auto increment = [&](int j) {
        const double hyp = h * yp(j);
        // rewt holds reciprocal weights, so its inverse puts a floor under the increment when y
        // and h y' are both zero. The sign follows h y'.
        double del = root * std::max({std::fabs(y(j)), std::fabs(hyp), std::fabs(1.0 / rewt(j))});
        del = d_sign(&del, &hyp);
        return (y(j) + del) - y(j);
    };

    for (int g = 1; g <= groups; ++g) {
        for (int j = g; j <= n; j += mband) {
            jac(j) = y(j);
            jac(j + n) = yp(j);
            // Must be computed before y(j) and yp(j) move. The loop after the call computes it
            // again from the restored values and so divides by the identical increment.
            const double del = increment(j);
            y(j) += del;
            // Moving y' by cj times the increment makes the quotient dF/dy + cj dF/dy' in one
            // evaluation.
            yp(j) += *cj * del;
        }
        ipar(20) = 1;
        // ipar(21) carries the group number during the evaluations; djacilu_ later reuses the
        // entry for the position of the factors.
        ipar(21) = g;
        res(t, y0, yp0, cj, wk0, ires, rpar, ipar0);
        ipar(20) = 1;
        // Every return from here leaves y and y' as they were handed in.
        for (int j = g; j <= n; j += mband) {
            y(j) = jac(j);
            yp(j) = jac(j + n);
        }
        if (*ires < 0) return;
        ++*nre;
        for (int j = g; j <= n; j += mband) {
            const double del = increment(j);
            for (int i = std::max(1, j - upper); i <= std::min(n, j + lower); ++i) {
                const double q = (wk(i) - r0(i)) / del;
                if (badnum(q)) {
                    msgerr("At t=%g an invalid number has been generated.\n", *t);
                    msgerr("This is usually the result of an invalid operation like a division "
                           "by zero.\n\n");
                    *ier = KVN_ILU_INVALID_QUOTIENT;
                    return;
                }
                // Zero quotients take no storage, so the limit nnzmx applies to the nonzero
                // entries alone.
                if (q == 0.0) continue;
                if (nnz > nnzmx) {
                    msgerr("\nDJCAL -- More storage neeeded for Jacobian\n");
                    msgerr("\nIncrease LENPFAC\n");
                    msgerr("\nStorage exceeded at (i,j)=(%d,%d)\n\n", i, j);
                    *ier = KVN_ILU_STORAGE_OR_OUTPUT;
                    *ires = kFailed;
                    return;
                }
                rcoo(nnz) = q;
                jcoo(nnz) = j;
                icoo(nnz) = i;
                ++nnz;
            }
        }
    }
    // nnz was the next free position and now becomes the count. The conversion may overwrite the
    // saved y and y' in jac, since the last group has been restored.
    --nnz;
    coocsr_(&n, &nnz, rcoo0, icoo0, jcoo0, jac0, ja, ia);
}

// Symmetric reverse breadth-first reordering of the Jacobian in place, through a copy in
// (b, jb, ib). levels and mask lie side by side: the traversal's last level pointer may
// fall on the first mask entry, which it resets afterwards.
void dreorder_(int n, double* a, int* ja, int* ia, double* b, int* jb, int* ib, int* perm0,
               int* order0, int* levels, int* mask0) {
    auto perm = from1(perm0);
    auto order = from1(order0);
    auto mask = from1(mask0);
    // The permutation reads from this copy and writes back into a, ja and ia.
    atob_(&n, a, ja, ia, b, jb, ib);
    for (int i = 1; i <= n; ++i) mask(i) = 1;
    const int maskval = 1, nfirst = 1, job = 1;
    order(1) = 1;
    // A zero first entry tells the traversal that no preferred node order is supplied; it starts
    // from node 1, given in order(1).
    perm(1) = 0;
    int nlev = 0;
    bfs_(&n, jb, ib, &nfirst, perm0, mask0, &maskval, order0, levels, &nlev);
    rversp_(&n, order0);
    // perm is the inverse of order: for order 3, 1, 2 it becomes 2, 3, 1. Passing it for both rows
    // and columns keeps the diagonal on the diagonal.
    for (int k = 1; k <= n; ++k) perm(order(k)) = k;
    dperm_(&n, b, jb, ib, a, ja, ia, perm0, perm0, &job);
}

void explainFactorError(int ierr) {
    if (ierr > 0) {
        msgerr("ierr>0 --> Zero pivot encoutered at step number ierr\n\n");
    } else if (ierr == -1) {
        msgerr("ierr=-1 --> Error. input matrix may be wrong.\n");
        msgerr("(The elimination process has generated a\n");
        msgerr("row in L or U with length > NEQ.\n");
    } else if (ierr == -2 || ierr == -3) {
        msgerr(ierr == -2 ? "ierr=-2 --> Matrix L overflows.\n"
                          : "ierr=-3 --> Matrix U overflows.\n");
        msgerr("Increase value of LENPLUFAC if possible.\n");
        msgerr("Otherwhise decrease the value of LFILILUT.\n");
    } else if (ierr == -4) {
        msgerr("ierr=-4 --> Illegal value for LFILILUT.\n");
    } else if (ierr == -5) {
        msgerr("ierr=-5 --> Zero row encountered.\n");
    }
}

// The factorisation named by the method, with its error report; returns its error code.
int DJILU(int n, double* a, int* ja, int* ia, int* ju, double* alu, int* jlu, double* rwork,
          int* iwork, int lenplumx, double droptol, int lfil, double permtol, const char* name,
          int* columnPerm) {
    int ierr = 0;
    // The comparison ignores trailing blanks, so the padded name matches ILUT while ILUTP does
    // not.
    if (s_cmp(name, "ILUT", kNameLength, 4) == 0) {
        ILUT(&n, a, ja, ia, &lfil, &droptol, alu, jlu, ju, &lenplumx, rwork, iwork, &ierr);
        if (ierr != 0) msgerr("\n\nDJILU -- Error return from ILUT:ierr=%d\n\n", ierr);
    } else if (s_cmp(name, "ILUTP", kNameLength, 5) == 0) {
        // Pivoting may pick any later column of the row.
        const int block = n;
        ILUTP(&n, a, ja, ia, &lfil, &droptol, &permtol, &block, alu, jlu, ju, &lenplumx, rwork,
              iwork, columnPerm, &ierr);
        if (ierr != 0) msgerr("\n\nDJILU -- Error return from ILUTP:ierr=%d\n\n", ierr);
    }
    if (ierr != 0) explainFactorError(ierr);
    return ierr;
}

} // namespace

extern "C" void djacilu_(KrylovResidual res, int* ires, const int* neq, double* t, double* y,
                         double* yprime, const double* rewt, double* savr, double* wk,
                         const double* h, double* cj, double* wp0, int* iwp0, int* ier,
                         double* rpar, int* ipar0) {
    const int n = *neq;
    const Options o = readOptions(rpar, ipar0);
    if (const int code = optionError(o)) {
        *ier = code;
        *ires = kFailed;
        return;
    }
    char method[kNameLength];
    // The copy has no terminating null, so the name must be handled with its length, as s_cmp
    // does.
    s_copy(method, kMethodNames + (o.method - 1) * kNameLength, kNameLength, kNameLength);
    const Layout l = layoutFor(n, o);
    auto wp = from1(wp0);
    auto iwp = from1(iwp0);
    auto ipar = from1(ipar0);
    double* jacobian = wp.at(1);
    int* columns = iwp.at(n + 2);
    int* rows = iwp.at(1);

    *ier = 0;
    int evaluations = 0;
    // The coordinate form borrows the space of the factors and of the integer scratch, which is
    // free until the factorisation. The row indices fit before the column indices because
    // factorLength is larger than jacobianLength.
    DJCAL(res, n, t, y, yprime, savr, o.lower, o.upper, wk, rewt, *h, cj, l.jacobianLength,
          jacobian, columns, rows, wp.at(l.factorValues), iwp.at(l.uStart + l.factorLength),
          iwp.at(l.uStart), ipar0, rpar, ires, &evaluations, ier);
    if (*ires < 0 || *ier != 0) return;
    ipar(30) += evaluations;

    const int indicesUnchanged = 0;
    if (o.columnScale == 1) {
        auto work = from1(wk);
        auto weight = from1(rewt);
        const double root = std::sqrt(static_cast<double>(n));
        // Column i is multiplied by sqrt(n) / rewt(i): n = 4 and rewt(i) = 2 give a factor of 1.
        // Under the same option dpsolilu_ divides the solution by its weight argument.
        for (int i = 1; i <= n; ++i) work(i) = root / weight(i);
        amudia_(neq, &indicesUnchanged, jacobian, columns, rows, wk, jacobian, columns, rows);
    }
    if (o.rowScale == 1) {
        // Works on the matrix after column scaling and stores the row factors, by which dpsolilu_
        // must multiply each right-hand side.
        roscal_(neq, &indicesUnchanged, &o.normType, jacobian, columns, rows, wp.at(l.rowNorms),
                jacobian, columns, rows, ier);
        if (*ier != 0) return;
    }
    if (o.reorder == 1)
        dreorder_(n, jacobian, columns, rows, wp.at(l.factorValues), iwp.at(l.factorIndices),
                  iwp.at(l.uStart), iwp.at(l.permutation), iwp.at(l.reverseOrder),
                  iwp.at(l.factorIndices + l.jacobianLength),
                  iwp.at(l.factorIndices + l.jacobianLength + n));

    if (o.jacobianOutput != 1) {
        *ier = DJILU(n, jacobian, columns, rows, iwp.at(l.uStart), wp.at(l.factorValues),
                     iwp.at(l.factorIndices), wp.at(l.realWork), iwp.at(l.integerWork),
                     l.factorLength, o.dropTolerance, o.fill, o.permutationTolerance, method,
                     o.method == kIlutp ? iwp.at(l.columnPermutation) : nullptr);
        // Overflow of L or U is marked unrecoverable; other factorisation errors are reported
        // through ier alone.
        if (*ier == -2 || *ier == -3) *ires = kFailed;
        ipar(21) = l.factorValues;
        ipar(22) = l.uStart;
        ipar(23) = l.factorIndices;
        ipar(24) = l.rowNorms;
        ipar(25) = l.permutation;
        ipar(26) = l.reverseOrder;
        return;
    }

    // Without a factorisation, the residual gets the same row scaling and reordering as the
    // matrix, and the call then ends with the unrecoverable code.
    auto saved = from1(savr);
    if (o.rowScale == 1)
        for (int i = 1; i <= n; ++i) saved(i) *= wp(l.rowNorms + i - 1);
    if (o.reorder == 1) dvperm_(neq, savr, iwp.at(l.permutation));
    *ier = KVN_ILU_STORAGE_OR_OUTPUT;
    *ires = kFailed;
}

extern "C" void dpsolilu_(const int* neq, const double*, const double*, const double*,
                          const double*, double* wk, const double*, const double* wght,
                          const double* wp0, int* iwp0, double* b0, const double*, int* ier,
                          const double* rpar, const int* ipar0) {
    const int n = *neq;
    const Options o = readOptions(rpar, ipar0);
    auto ipar = from1(ipar0);
    auto wp = from1(wp0);
    auto iwp = from1(iwp0);
    auto b = from1(b0);
    auto work = from1(wk);
    // The solve follows the set-up order: scale the rows, permute, solve, undo the permutations,
    // then scale by columns. The result replaces b, and wk is scratch.
    if (o.rowScale == 1)
        for (int i = 1; i <= n; ++i) b(i) *= wp(ipar(24) + i - 1);
    if (o.method == kIlut || o.method == kIlutp) {
        if (o.reorder == 1) dvperm_(neq, b0, iwp.at(ipar(25)));
        lusol_(neq, b0, wk, wp.at(ipar(21)), iwp.at(ipar(23)), iwp.at(ipar(22)));
        // ILUTP factorised the matrix with its columns exchanged: undo the exchange.
        if (o.method == kIlutp) dvperm_(neq, wk, iwp.at(layoutFor(n, o).columnPermutation));
        if (o.reorder == 1) dvperm_(neq, wk, iwp.at(ipar(26)));
    } else {
        // With no known method the preconditioner reduces to the identity, apart from the
        // scalings.
        std::copy(b0, b0 + std::max(n, 0), wk);
    }
    auto weight = from1(wght);
    for (int i = 1; i <= n; ++i) b(i) = o.columnScale == 1 ? work(i) / weight(i) : work(i);
    *ier = 0;
}

extern "C" void dspsetup_(const int* neq, const int* lwp, const int* liwp, const double* rpar,
                          const int* ipar, int* ierr, int* lwpMin, int* liwpMin) {
    const int n = *neq;
    const Options o = readOptions(rpar, ipar);
    *ierr = optionError(o);
    if (*ierr != 0) return;
    const int nnzmx = o.jacobianPerRow * n, lenplumx = nnzmx + o.factorsPerRow * n;
    *lwpMin = nnzmx + (o.rowScale == 1 ? n : 0) + lenplumx + n;
    // A real array that is too short ends the check before liwpMin is set; code 31 reports the
    // integer array.
    if (*lwp < *lwpMin) {
        *ierr = 30;
        return;
    }
    *liwpMin = (n + 1) + nnzmx + std::max(lenplumx, n + 1) + lenplumx +
               (o.reorder == 1 ? 2 * n : 0) + 2 * n + (o.method == kIlutp ? 2 * n : 0);
    // The total covers the coordinate indices DJCAL keeps there temporarily as well as the final
    // layout, so it can exceed the last position layoutFor assigns.
    if (*liwp < *liwpMin) *ierr = 31;
}

// Compares as if the shorter string were padded with blanks, so "ILUT" equals "ILUT    ".
// Otherwise the sign of the result gives the order, with characters taken as signed; negative
// lengths count as zero.
extern "C" int s_cmp(const char* a, const char* b, int la, int lb) {
    la = std::max(la, 0);
    lb = std::max(lb, 0);
    auto code = [](char c) { return static_cast<int>(static_cast<signed char>(c)); };
    const int common = std::min(la, lb);
    for (int i = 0; i < common; ++i)
        if (a[i] != b[i]) return code(a[i]) - code(b[i]);
    for (int i = common; i < la; ++i)
        if (a[i] != ' ') return code(a[i]) - code(' ');
    for (int i = common; i < lb; ++i)
        if (b[i] != ' ') return code(' ') - code(b[i]);
    return 0;
}

// Fills exactly la characters, cutting a longer source or padding a shorter one with blanks, and
// adds no terminating null. The two ranges may overlap.
extern "C" void s_copy(char* a, const char* b, int la, int lb) {
    la = std::max(la, 0);
    const int copied = std::min(la, std::max(lb, 0));
    std::memmove(a, b, copied);
    std::fill(a + copied, a + la, ' ');
}
