/*
 * Converts, permutes, scales, adds, orders and factorises sparse matrices stored by rows, where
 * row i takes places ia(i) to ia(i + 1) - 1 of a and ja, all counted from 1. The functions work in
 * arrays supplied by the caller, allocate nothing and keep no state between calls. ILUT and ILUTP
 * share one factorisation whose packed result lusol_ then solves with. The graph functions stack
 * up in the same way: dblstr_ uses perphn_ and stripes_, and both it and perphn_ rely on bfs_,
 * which restores its mask so that searches can be repeated.
 */
#include "krylov/sparsekit.h"

#include <algorithm>
#include <cmath>
#include <utility>

using kvn::from1;

namespace {

// Follows the cycles of perm, marking visited entries negative, then restores the marks.
template <typename T> void permuteVector(int n, T* x0, int* perm0) {
    // Element i ends at place perm(i): with perm = 2 3 1 the vector a b c becomes c a b. perm must
    // be a permutation of 1 to n with no zero entry, since the sign serves as the mark.
    if (n < 1) return;
    auto x = from1(x0);
    auto perm = from1(perm0);
    int init = 1;
    T carried = x(init);
    int ii = perm(init);
    perm(init) = -perm(init);
    for (int placed = 1;; ++placed) {
        // The value in the target place must be saved before it is overwritten, as it is the next
        // one to be moved along the cycle.
        T displaced = x(ii);
        x(ii) = carried;
        const int next = perm(ii);
        if (next < 0) {
            // A negative entry closes the cycle; the search for the next unvisited start resumes
            // after init, so the scan over all cycles stays linear.
            do ++init;
            while (init <= n && perm(init) < 0);
            if (init > n) break;
            carried = x(init);
            ii = perm(init);
            perm(init) = -perm(init);
            continue;
        }
        // A valid permutation finishes within n stores, so this bound stops a chain that does not
        // close.
        if (placed > n) break;
        carried = displaced;
        perm(ii) = -perm(ii);
        ii = next;
    }
    for (int j = 1; j <= n; ++j) perm(j) = -perm(j);
}

// Sorted merge of two rows per row: C = A + s B (B's values scaled by s).
int mergeRows(int nrow, int ncol, bool values, const double* a0, const int* ja0, const int* ia0,
              double s, const double* b0, const int* jb0, const int* ib0, double* c0, int* jc0,
              int* ic0, int nzmax) {
    // Both inputs need their columns in ascending order within each row. The result is 0, or the
    // number of the row in which nzmax places ran out; the rows before it are complete by then.
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto b = from1(b0);
    auto jb = from1(jb0);
    auto ib = from1(ib0);
    auto c = from1(c0);
    auto jc = from1(jc0);
    auto ic = from1(ic0);
    int kc = 1;
    ic(1) = kc;
    for (int i = 1; i <= nrow; ++i) {
        int ka = ia(i), kb = ib(i);
        const int kamax = ia(i + 1) - 1, kbmax = ib(i + 1) - 1;
        while (ka <= kamax || kb <= kbmax) {
            // An exhausted row reports column ncol + 1, which loses to any real column. Rows with
            // columns 1 4 and 2 4 therefore merge to 1 2 4.
            const int j1 = ka <= kamax ? ja(ka) : ncol + 1;
            const int j2 = kb <= kbmax ? jb(kb) : ncol + 1;
            if (kc > nzmax) return i;
            if (j1 == j2) {
                // Entries that cancel to zero keep their place, so the pattern is the union of
                // both patterns whatever the values are.
                if (values) c(kc) = a(ka) + s * b(kb);
                jc(kc) = j1;
                ++ka;
                ++kb;
            } else if (j1 < j2) {
                if (values) c(kc) = a(ka);
                jc(kc) = j1;
                ++ka;
            } else {
                if (values) c(kc) = s * b(kb);
                jc(kc) = j2;
                ++kb;
            }
            ++kc;
        }
        ic(i + 1) = kc;
    }
    return 0;
}

// The arguments of one factorisation, all borrowed from the caller. On output alu(i) holds the
// inverse pivot of row i and jlu(i) the start of its off-diagonal entries; ju(i) separates the L
// entries of that row from its U entries.
struct ThresholdLu {
    int n;
    const double* a;
    const int* ja;
    const int* ia;
    int lfil;
    double droptol;
    double* alu;
    int* jlu;
    int* ju;
    // Number of places available in alu and jlu, counting the part for pivots and row pointers.
    int iwk;
    double* w;
    int* jw;
    // Column pivoting only: the two halves of the column map, the tolerance, the block size
    // and the shift of a zero pivot.
    int* iperm;
    double permtol;
    int mbloc;
    double zeroPivotShift;
};

// The row-by-row threshold factorisation shared by ILUT and ILUTP. The work row keeps the
// L part in w(1 .. ii - 1) and the U part from w(ii); jw(n + j) marks where column j sits.
int thresholdFactor(const ThresholdLu& p) {
    const int n = p.n;
    const bool pivoting = p.iperm != nullptr;
    auto a = from1(p.a);
    auto ja = from1(p.ja);
    auto ia = from1(p.ia);
    auto alu = from1(p.alu);
    auto jlu = from1(p.jlu);
    auto ju = from1(p.ju);
    auto w = from1(p.w);
    auto jw = from1(p.jw);
    auto iperm = from1(p.iperm);
    auto newColumn = [&](int j) { return pivoting ? iperm(n + j) : j; };
    auto oldColumn = [&](int j) { return pivoting ? iperm(j) : j; };

    // Failure codes are -4 for a negative lfil, -5 for a row whose entries sum to zero in
    // magnitude, -1 for a bad column or an overfull work row, and -2 or -3 when the L or U part
    // does not fit in iwk places.
    if (p.lfil < 0) return -4;
    // Places 1 to n hold the inverse pivots and row pointers and n + 1 the closing pointer, so
    // off-diagonal entries begin at n + 2; for n = 3 that is place 5.
    int ju0 = n + 2;
    jlu(1) = ju0;
    for (int j = 1; j <= n; ++j) {
        // Zero means that the column is absent from the work row. Each row must leave these marks
        // cleared for the next one.
        jw(n + j) = 0;
        if (pivoting) {
            iperm(j) = j;
            iperm(n + j) = j;
        }
    }

    for (int ii = 1; ii <= n; ++ii) {
        const int j1 = ia(ii), j2 = ia(ii + 1) - 1;
        double tnorm = 0.0;
        for (int k = j1; k <= j2; ++k) tnorm += std::fabs(a(k));
        if (tnorm == 0.0) return -5;
        // The mean magnitude of the row makes the U drop test relative: entries 4 and -2 give 3,
        // so a droptol of 0.01 drops U entries up to 0.03.
        tnorm /= j2 - j1 + 1;

        // The diagonal gets a place even if the row does not store it, hence lenu starts at 1.
        int lenu = 1, lenl = 0;
        jw(ii) = ii;
        w(ii) = 0.0;
        jw(n + ii) = ii;
        for (int j = j1; j <= j2; ++j) {
            if (ja(j) < 1 || ja(j) > n) return -1;
            const int k = newColumn(ja(j));
            const double t = a(j);
            if (k < ii) {
                if (lenl == ii - 1) return -1;
                ++lenl;
                jw(lenl) = k;
                w(lenl) = t;
                jw(n + k) = lenl;
            } else if (k == ii) {
                w(ii) = t;
            } else {
                // There are n - ii distinct columns right of the diagonal, so at this stage only a
                // repeated column can find the U part full.
                if (ii + lenu > n) return -1;
                ++lenu;
                const int jpos = ii + lenu - 1;
                jw(jpos) = k;
                w(jpos) = t;
                jw(n + k) = jpos;
            }
        }

        // Eliminate with the earlier rows in increasing column order.
        int len = 0;
        // lenl grows while the loop runs, because elimination can append new L entries. They lie
        // to the right of the pivot column just used, so picking the smallest remaining column
        // each time keeps the order correct.
        for (int jj = 1; jj <= lenl; ++jj) {
            int jrow = jw(jj), k = jj;
            for (int j = jj + 1; j <= lenl; ++j) {
                if (jw(j) < jrow) {
                    jrow = jw(j);
                    k = j;
                }
            }
            if (k != jj) {
                const int j = jw(jj);
                jw(jj) = jw(k);
                jw(k) = j;
                // The position marks must follow the swap, or later updates would land on the
                // wrong entry.
                jw(n + jrow) = jj;
                jw(n + j) = k;
                std::swap(w(jj), w(k));
            }
            jw(n + jrow) = 0;
            // alu(jrow) already holds the inverse of the pivot, so the multiplier needs no
            // division.
            const double fact = w(jj) * alu(jrow);
            // This test is absolute, unlike the U test, which is scaled by the row's mean. A
            // dropped multiplier also skips its row update.
            if (std::fabs(fact) <= p.droptol) continue;
            for (int kk = ju(jrow); kk <= jlu(jrow + 1) - 1; ++kk) {
                const double s = fact * alu(kk);
                // With pivoting, jlu keeps original column numbers until the end, so each is
                // translated through the map as it stands at this row.
                const int j = newColumn(jlu(kk));
                const int jpos = jw(n + j);
                if (jpos != 0) {
                    w(jpos) -= s;
                } else if (j >= ii) {
                    // A column not yet in the work row is fill-in; it starts from zero, so its
                    // value is the negated update.
                    if (ii + lenu > n) return -1;
                    ++lenu;
                    const int i = ii + lenu - 1;
                    jw(i) = j;
                    jw(n + j) = i;
                    w(i) = -s;
                } else {
                    if (lenl == ii - 1) return -1;
                    ++lenl;
                    jw(lenl) = j;
                    jw(n + j) = lenl;
                    w(lenl) = -s;
                }
            }
            // The multipliers fill w from the left, behind the entries still to be used.
            ++len;
            w(len) = fact;
            jw(len) = jrow;
        }
        // Marks of the L part were cleared as each entry was used, so only the U part is left to
        // reset.
        for (int k = 1; k <= lenu; ++k) jw(n + jw(ii + k - 1)) = 0;

        // L part: the lfil largest multipliers.
        lenl = len;
        len = std::min(lenl, p.lfil);
        // The largest multipliers move to the front in no particular order. With len 0 qsplit_
        // returns at once and no L entry is stored.
        qsplit_(w.at(1), jw.at(1), &lenl, &len);
        for (int k = 1; k <= len; ++k) {
            if (ju0 > p.iwk) return -2;
            alu(ju0) = w(k);
            jlu(ju0) = oldColumn(jw(k));
            ++ju0;
        }
        ju(ii) = ju0;

        // U part: drop the small entries, keep the lfil - 1 largest off the diagonal.
        len = 0;
        for (int k = 1; k <= lenu - 1; ++k) {
            if (std::fabs(w(ii + k)) > p.droptol * tnorm) {
                ++len;
                w(ii + len) = w(ii + k);
                jw(ii + len) = jw(ii + k);
            }
        }
        lenu = len + 1;
        // len counts the diagonal too. The split puts the len-th largest entry at place len, so
        // the len - 1 places before it hold the largest ones, and those are stored. If fewer
        // exist, qsplit_ leaves them alone and all are kept.
        len = std::min(lenu, p.lfil);
        const int offDiagonal = lenu - 1;
        qsplit_(w.at(ii + 1), jw.at(ii + 1), &offDiagonal, &len);

        if (pivoting) {
            int imax = ii;
            double xmax = std::fabs(w(imax));
            const double xmax0 = xmax;
            // Last column of the block that contains ii: with blocks of 4 and ii = 6 this is 5 + 4
            // - 1 = 8, so the pivot may come from columns up to 8.
            const int icut = ii - 1 + p.mbloc - (ii - 1) % p.mbloc;
            for (int k = ii + 1; k <= ii + len - 1; ++k) {
                const double t = std::fabs(w(k));
                // A candidate must beat the diagonal by the factor 1 / permtol: with 0.1 and a
                // diagonal of 1 it has to exceed 10. A permtol of 0 therefore disables exchanges.
                if (t > xmax && t * p.permtol > xmax0 && jw(k) <= icut) {
                    imax = k;
                    xmax = t;
                }
            }
            std::swap(w(ii), w(imax));
            const int j = jw(imax);
            // jw(imax) still says j, and after the exchange j stands for the former diagonal
            // column, which is the column of the value just swapped there. When no candidate won,
            // j equals ii and nothing changes.
            std::swap(iperm(ii), iperm(j));
            iperm(n + iperm(ii)) = ii;
            iperm(n + iperm(j)) = j;
        }

        if (len + ju0 > p.iwk) return -3;
        for (int k = ii + 1; k <= ii + len - 1; ++k) {
            jlu(ju0) = oldColumn(jw(k));
            alu(ju0) = w(k);
            ++ju0;
        }
        // A zero pivot is replaced in proportion to the row: mean 3, droptol 0.01 and shift 0.0001
        // give 0.0303. If shift and droptol cancel out or the mean is tiny, the inverse below
        // grows accordingly.
        if (w(ii) == 0.0) w(ii) = (p.zeroPivotShift + p.droptol) * tnorm;
        alu(ii) = 1.0 / w(ii);
        jlu(ii + 1) = ju0;
    }

    // The map is final only after the last row, so this is the first moment at which original
    // column numbers can be turned into pivoted ones.
    if (pivoting)
        for (int k = jlu(1); k <= jlu(n + 1) - 1; ++k) jlu(k) = iperm(n + jlu(k));
    return 0;
}

} // namespace

// Counts the entries of each row, turns the counts into starts and drops each triplet into the
// next free place. Row numbers 2 1 2 give starts 1 2 4. Entries of one row keep their input order,
// and duplicates stay separate.
extern "C" void coocsr_(const int* n, const int* nnz, const double* a0, const int* ir0,
                        const int* jc0, double* ao0, int* jao0, int* iao0) {
    const int nrow = *n, count = *nnz;
    auto a = from1(a0);
    auto ir = from1(ir0);
    auto jc = from1(jc0);
    auto ao = from1(ao0);
    auto jao = from1(jao0);
    auto iao = from1(iao0);
    for (int k = 1; k <= nrow + 1; ++k) iao(k) = 0;
    for (int k = 1; k <= count; ++k) ++iao(ir(k));
    int start = 1;
    for (int j = 1; j <= nrow + 1; ++j) {
        const int rowLength = iao(j);
        iao(j) = start;
        start += rowLength;
    }
    for (int k = 1; k <= count; ++k) {
        const int i = ir(k), iad = iao(i);
        ao(iad) = a(k);
        jao(iad) = jc(k);
        iao(i) = iad + 1;
    }
    // Filling moved each start to the start of the next row, so shifting the pointers up by one
    // place restores them.
    for (int j = nrow; j >= 1; --j) iao(j + 1) = iao(j);
    iao(1) = 1;
}

// Multiplies column j by diag(j). With job 0 just the values are written, and b may then be the
// same array as a.
extern "C" void amudia_(const int* n, const int* job, const double* a0, const int* ja0,
                        const int* ia0, const double* diag0, double* b0, int* jb0, int* ib0) {
    const int nrow = *n;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto diag = from1(diag0);
    auto b = from1(b0);
    for (int k = ia(1); k <= ia(nrow + 1) - 1; ++k) b(k) = a(k) * diag(ja(k));
    if (*job == 0) return;
    // Source and target values are the same array here; the call serves to bring the column
    // numbers and row pointers over.
    atob_(n, b0, ja0, ia0, b0, jb0, ib0);
}

extern "C" void diamua_(const int* n, const int* job, const double* a0, const int* ja0,
                        const int* ia0, const double* diag0, double* b0, int* jb0, int* ib0) {
    const int nrow = *n;
    auto a = from1(a0);
    auto ia = from1(ia0);
    auto diag = from1(diag0);
    auto b = from1(b0);
    for (int i = 1; i <= nrow; ++i) {
        const double scale = diag(i);
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) b(k) = a(k) * scale;
    }
    if (*job == 0) return;
    atob_(n, b0, ja0, ia0, b0, jb0, ib0);
}

// nrm 0 takes the largest magnitude, 1 the sum of magnitudes and 2 the Euclidean norm: a row 3, -4
// gives 4, 7 or 5. An empty row gives 0.
extern "C" void rnrms_(const int* n, const int* nrm, const double* a0, const int*, const int* ia0,
                       double* diag0) {
    auto a = from1(a0);
    auto ia = from1(ia0);
    auto diag = from1(diag0);
    for (int i = 1; i <= *n; ++i) {
        double norm = 0.0;
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            if (*nrm == 0)
                norm = std::max(norm, std::fabs(a(k)));
            else if (*nrm == 1)
                norm += std::fabs(a(k));
            else
                norm += a(k) * a(k);
        }
        if (*nrm == 2) norm = std::sqrt(norm);
        diag(i) = norm;
    }
}

// Scales each row to norm 1 and leaves the inverse norms in diag.
extern "C" void roscal_(const int* n, const int* job, const int* nrm, const double* a,
                        const int* ja, const int* ia, double* diag0, double* b, int* jb, int* ib,
                        int* ierr) {
    rnrms_(n, nrm, a, ja, ia, diag0);
    auto diag = from1(diag0);
    *ierr = 0;
    for (int j = 1; j <= *n; ++j) {
        // A zero norm stops the work before b is touched, with its row number in ierr. By then
        // diag holds inverses before that row and plain norms from it onwards.
        if (diag(j) == 0.0) {
            *ierr = j;
            return;
        }
        diag(j) = 1.0 / diag(j);
    }
    diamua_(n, job, a, ja, ia, diag0, b, jb, ib);
}

// Row j of the input becomes row perm(j) of the output, so the output must not share storage with
// the input. The column numbers stay as they are.
extern "C" void rperm_(const int* n, const double* a0, const int* ja0, const int* ia0, double* ao0,
                       int* jao0, int* iao0, const int* perm0, const int* job) {
    const int nrow = *n;
    const bool values = *job == 1;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ao = from1(ao0);
    auto jao = from1(jao0);
    auto iao = from1(iao0);
    auto perm = from1(perm0);
    // Each length is stored one place late so that the running sum gives starts. Lengths 3 and 1
    // with perm = 2 1 lead to 1 2 5.
    for (int j = 1; j <= nrow; ++j) iao(perm(j) + 1) = ia(j + 1) - ia(j);
    iao(1) = 1;
    for (int j = 1; j <= nrow; ++j) iao(j + 1) += iao(j);
    for (int ii = 1; ii <= nrow; ++ii) {
        int ko = iao(perm(ii));
        for (int k = ia(ii); k <= ia(ii + 1) - 1; ++k, ++ko) {
            jao(ko) = ja(k);
            if (values) ao(ko) = a(k);
        }
    }
}

// Renames column j to perm(j) without moving entries, so a sorted row may come out unsorted. Each
// place depends on itself alone, which allows input and output to be the same arrays.
extern "C" void cperm_(const int* n, const double* a0, const int* ja0, const int* ia0, double* ao0,
                       int* jao0, int* iao0, const int* perm0, const int* job) {
    const int nrow = *n;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ao = from1(ao0);
    auto jao = from1(jao0);
    auto iao = from1(iao0);
    auto perm = from1(perm0);
    const int nnz = ia(nrow + 1) - 1;
    for (int k = 1; k <= nnz; ++k) jao(k) = perm(ja(k));
    if (*job != 1) return;
    for (int i = 1; i <= nrow + 1; ++i) iao(i) = ia(i);
    for (int k = 1; k <= nnz; ++k) ao(k) = a(k);
}

// Permutes rows first and then renames columns in the output arrays. Odd jobs carry the values
// along; jobs up to 2 use perm for both sides and higher ones use qperm for the columns.
extern "C" void dperm_(const int* n, const double* a, const int* ja, const int* ia, double* ao,
                       int* jao, int* iao, const int* perm, const int* qperm, const int* job) {
    const int rowJob = *job % 2, columnJob = 0;
    rperm_(n, a, ja, ia, ao, jao, iao, perm, &rowJob);
    cperm_(n, ao, jao, iao, ao, jao, iao, *job <= 2 ? perm : qperm, &columnJob);
}

// perm is written to during the call, although it holds its former contents on return, so it must
// be writable and not in use elsewhere meanwhile.
extern "C" void dvperm_(const int* n, double* x, int* perm) {
    permuteVector(*n, x, perm);
}

extern "C" void ivperm_(const int* n, int* ix, int* perm) {
    permuteVector(*n, ix, perm);
}

// Entries keep their positions, including a first place other than 1, which is what lets source
// and target coincide.
extern "C" void atob_(const int* n, const double* a0, const int* ja0, const int* ia0, double* b0,
                      int* jb0, int* ib0) {
    const int nrow = *n;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto b = from1(b0);
    auto jb = from1(jb0);
    auto ib = from1(ib0);
    for (int i = 1; i <= nrow + 1; ++i) ib(i) = ia(i);
    for (int k = ia(1); k <= ia(nrow + 1) - 1; ++k) {
        b(k) = a(k);
        jb(k) = ja(k);
    }
}

extern "C" void rversp_(const int* n, int* riord) {
    if (*n > 0) std::reverse(riord, riord + *n);
}

// Appends the unvisited neighbours of the nodes at istart + 1 to iend. Clearing the mask at once
// keeps a node reached twice from being listed twice. On return the two bounds frame the new
// level, and they are equal if it is empty.
extern "C" void add_lvst_(int* istart, int* iend, const int*, int* riord0, const int* ja0,
                          const int* ia0, int* mask0, const int* maskval) {
    auto riord = from1(riord0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto mask = from1(mask0);
    int nod = *iend;
    for (int ir = *istart + 1; ir <= *iend; ++ir) {
        const int i = riord(ir);
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int j = ja(k);
            if (mask(j) == *maskval) {
                ++nod;
                mask(j) = 0;
                riord(nod) = j;
            }
        }
    }
    *istart = *iend;
    *iend = nod;
}

// The caller places the nfirst starting nodes in riord. Level l then occupies levels(l) to
// levels(l + 1) - 1: the path 1-2-3 started at node 1 gives levels 1 2 3 4.
extern "C" void bfs_(const int* n, const int* ja, const int* ia, const int* nfirst,
                     const int* iperm0, int* mask0, const int* maskval, int* riord0, int* levels0,
                     int* nlev) {
    auto iperm = from1(iperm0);
    auto mask = from1(mask0);
    auto riord = from1(riord0);
    auto levels = from1(levels0);
    // A zero in iperm(1) selects natural order for new components, and the rest of iperm is then
    // not read.
    const bool permuted = iperm(1) != 0;
    int istart = 0, iend = *nfirst, ii = 0;
    *nlev = 0;
    for (int j = 1; j <= *nfirst; ++j) mask(riord(j)) = 0;
    for (;;) {
        ++*nlev;
        levels(*nlev) = istart + 1;
        add_lvst_(&istart, &iend, nlev, riord0, ja, ia, mask0, maskval);
        if (istart < iend) continue;
        // The level added nothing: start the next component, if any node is left.
        int nod = 0;
        // ii carries on from the last component. Nodes it has passed are already visited or
        // outside the mask, so they need no second look.
        while (++ii <= *n) {
            const int candidate = permuted ? iperm(ii) : ii;
            if (mask(candidate) == *maskval) {
                nod = candidate;
                break;
            }
        }
        if (nod == 0) break;
        // The new start node forms a level of its own, so levels run on through the components
        // without a gap.
        istart = iend;
        ++iend;
        riord(iend) = nod;
        mask(nod) = 0;
    }
    levels(*nlev + 1) = iend + 1;
    // Giving visited nodes their mask value back lets perphn_ search the same set again.
    for (int j = 1; j <= iend; ++j) mask(riord(j)) = *maskval;
}

// Partial ordering by magnitude: afterwards no entry before place ncut is smaller than the one
// there, and none after it is larger. Magnitudes 2 5 1 3 with ncut 2 become 5 3 2 1. ind is
// permuted along, and neither side is sorted in general.
extern "C" void qsplit_(double* a0, int* ind0, const int* n, const int* ncut) {
    auto a = from1(a0);
    auto ind = from1(ind0);
    int first = 1, last = *n;
    const int cut = *ncut;
    // A cut outside 1 to n, which includes an empty array, leaves the order unchanged.
    if (cut < first || cut > last) return;
    for (;;) {
        int mid = first;
        const double key = std::fabs(a(mid));
        for (int j = first + 1; j <= last; ++j) {
            if (std::fabs(a(j)) > key) {
                ++mid;
                std::swap(a(mid), a(j));
                std::swap(ind(mid), ind(j));
            }
        }
        // mid is the last place with an entry larger than the key, so this swap puts the key
        // between the larger and the other entries, in its final place.
        std::swap(a(mid), a(first));
        std::swap(ind(mid), ind(first));
        if (mid == cut) return;
        if (mid > cut)
            last = mid - 1;
        else
            first = mid + 1;
    }
}

// The null iperm switches column pivoting off, and with it the reading of the permtol and block
// size passed here.
extern "C" void ILUT(const int* n, const double* a, const int* ja, const int* ia, const int* lfil,
                     const double* droptol, double* alu, int* jlu, int* ju, const int* iwk,
                     double* w, int* jw, int* ierr) {
    // The published routine shifts a zero pivot by a single-precision 1e-4.
    const double shift = static_cast<double>(0.0001f);
    *ierr = thresholdFactor(
        {*n, a, ja, ia, *lfil, *droptol, alu, jlu, ju, *iwk, w, jw, nullptr, 0.0, 1, shift});
}

extern "C" void ILUTP(const int* n, const double* a, int* ja0, const int* ia0, const int* lfil,
                      const double* droptol, const double* permtol, const int* mbloc, double* alu,
                      int* jlu, int* ju, const int* iwk, double* w, int* jw, int* iperm0,
                      int* ierr) {
    // A block size below 1 would divide by zero; it means no restriction, like a block of n.
    const int block = *mbloc >= 1 ? *mbloc : std::max(*n, 1);
    *ierr = thresholdFactor({*n, a, ja0, ia0, *lfil, *droptol, alu, jlu, ju, *iwk, w, jw, iperm0,
                             *permtol, block, 0.0001});
    // On failure the input matrix keeps its original column numbers.
    if (*ierr != 0) return;
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto iperm = from1(iperm0);
    // The matrix is renumbered to match the factors, so both must be used together, and solutions
    // come out in pivoted order: entry j belongs to original column iperm(j).
    for (int k = ia(1); k <= ia(*n + 1) - 1; ++k) ja(k) = iperm(*n + ja(k));
}

// Solves with the packed factors from ILUT or ILUTP. Since y(i) is read before x(i) is written and
// later y entries are untouched, x and y may be the same array.
extern "C" void lusol_(const int* n, const double* y0, double* x0, const double* alu0,
                       const int* jlu0, const int* ju0) {
    const int order = *n;
    auto y = from1(y0);
    auto x = from1(x0);
    auto alu = from1(alu0);
    auto jlu = from1(jlu0);
    auto ju = from1(ju0);
    // L has an implied unit diagonal, so the forward sweep has no division.
    for (int i = 1; i <= order; ++i) {
        double sum = y(i);
        for (int k = jlu(i); k <= ju(i) - 1; ++k) sum -= alu(k) * x(jlu(k));
        x(i) = sum;
    }
    // The backward sweep finishes with a multiplication because alu(i) is the inverse pivot.
    for (int i = order; i >= 1; --i) {
        double sum = x(i);
        for (int k = ju(i); k <= jlu(i + 1) - 1; ++k) sum -= alu(k) * x(jlu(k));
        x(i) = alu(i) * sum;
    }
}

// Adds two matrices whose rows need not be sorted. iw(j) tells where column j sits in the current
// output row; columns 3 1 plus 1 2 give 3 1 2. ierr is the row at which nzmax was exceeded.
extern "C" void aplb_(const int* nrow, const int* ncol, const int* job, const double* a0,
                      const int* ja0, const int* ia0, const double* b0, const int* jb0,
                      const int* ib0, double* c0, int* jc0, int* ic0, const int* nzmax, int* iw0,
                      int* ierr) {
    const bool values = *job != 0;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto b = from1(b0);
    auto jb = from1(jb0);
    auto ib = from1(ib0);
    auto c = from1(c0);
    auto jc = from1(jc0);
    auto ic = from1(ic0);
    auto iw = from1(iw0);
    *ierr = 0;
    int len = 0;
    ic(1) = 1;
    for (int j = 1; j <= *ncol; ++j) iw(j) = 0;
    for (int ii = 1; ii <= *nrow; ++ii) {
        for (int ka = ia(ii); ka <= ia(ii + 1) - 1; ++ka) {
            ++len;
            if (len > *nzmax) {
                *ierr = ii;
                return;
            }
            const int jcol = ja(ka);
            jc(len) = jcol;
            if (values) c(len) = a(ka);
            iw(jcol) = len;
        }
        for (int kb = ib(ii); kb <= ib(ii + 1) - 1; ++kb) {
            const int jcol = jb(kb), jpos = iw(jcol);
            if (jpos == 0) {
                ++len;
                if (len > *nzmax) {
                    *ierr = ii;
                    return;
                }
                jc(len) = jcol;
                if (values) c(len) = b(kb);
                iw(jcol) = len;
            } else if (values) {
                c(jpos) += b(kb);
            }
        }
        // Only the columns used by this row are reset, so the cost follows the number of entries
        // and not ncol.
        for (int k = ic(ii); k <= len; ++k) iw(jc(k)) = 0;
        ic(ii + 1) = len + 1;
    }
}

// Needs no work array, unlike aplb_, but depends on sorted rows.
extern "C" void aplb1_(const int* nrow, const int* ncol, const int* job, const double* a,
                       const int* ja, const int* ia, const double* b, const int* jb, const int* ib,
                       double* c, int* jc, int* ic, const int* nzmax, int* ierr) {
    *ierr = mergeRows(*nrow, *ncol, *job != 0, a, ja, ia, 1.0, b, jb, ib, c, jc, ic, *nzmax);
}

extern "C" void aplsb_(const int* nrow, const int* ncol, const double* a, const int* ja,
                       const int* ia, const double* s, const double* b, const int* jb,
                       const int* ib, double* c, int* jc, int* ic, const int* nzmax, int* ierr) {
    *ierr = mergeRows(*nrow, *ncol, true, a, ja, ia, *s, b, jb, ib, c, jc, ic, *nzmax);
}

// Adds scal to the diagonal in place. a and ja need spare room for one entry per missing diagonal,
// and the rows should be sorted so that an inserted entry keeps them in order.
extern "C" void aplsca_(const int* nrow, double* a0, int* ja0, int* ia0, const double* scal,
                        int* iw0) {
    const int n = *nrow;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto iw = from1(iw0);
    diapos_(nrow, ja0, ia0, iw0);
    int missing = 0;
    for (int j = 1; j <= n; ++j) {
        if (iw(j) == 0)
            ++missing;
        else
            a(iw(j)) += *scal;
    }
    if (missing == 0) return;
    // Shift the rows backwards to open a place for each diagonal entry that was missing.
    int ko = ia(n + 1) + missing;
    for (int ii = n; ii >= 1; --ii) {
        // The old end of the row must be read before ia(ii + 1) is overwritten. ia(ii) is still
        // the old start, since this loop runs downwards.
        const int k1 = ia(ii), k2 = ia(ii + 1) - 1;
        ia(ii + 1) = ko;
        bool insert = iw(ii) == 0;
        for (int k = k2; k >= k1; --k) {
            const int j = ja(k);
            // The first column below ii, coming from the right, marks where the diagonal belongs:
            // in row 3, columns 1 5 become 1 3 5.
            if (insert && j < ii) {
                insert = false;
                --ko;
                a(ko) = *scal;
                ja(ko) = ii;
                iw(ii) = ko;
            }
            // ko stays at or above k because each missing diagonal still to come reserves one
            // place, so no unread entry is overwritten.
            --ko;
            a(ko) = a(k);
            ja(ko) = j;
        }
        // The row is empty or lies wholly right of the diagonal, so the new entry goes first.
        if (insert) {
            --ko;
            a(ko) = *scal;
            ja(ko) = ii;
            iw(ii) = ko;
        }
    }
    ia(1) = ko;
}

// y must not share storage with x, because later rows still read x after y(i) is stored. An empty
// row gives 0.
extern "C" void amux_(const int* n, const double* x0, double* y0, const double* a0, const int* ja0,
                      const int* ia0) {
    auto x = from1(x0);
    auto y = from1(y0);
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    for (int i = 1; i <= *n; ++i) {
        double t = 0.0;
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) t += a(k) * x(ja(k));
        y(i) = t;
    }
}

// Fills a column-major array with ndns places per column, so ndns must be at least nrow. Of
// duplicate entries the last one stays. A column outside 1 to ncol stops the copy and puts its row
// in ierr, with earlier entries already written.
extern "C" void csrdns_(const int* nrow, const int* ncol, const double* a0, const int* ja0,
                        const int* ia0, double* dns, const int* ndns, int* ierr) {
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    const int ld = *ndns;
    auto element = [&](int i, int j) -> double& {
        return dns[(i - 1) + static_cast<long>(j - 1) * ld];
    };
    *ierr = 0;
    for (int j = 1; j <= *ncol; ++j)
        for (int i = 1; i <= *nrow; ++i) element(i, j) = 0.0;
    for (int i = 1; i <= *nrow; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int j = ja(k);
            if (j < 1 || j > *ncol) {
                *ierr = i;
                return;
            }
            element(i, j) = a(k);
        }
    }
}

// Turns triplets into row storage inside the same arrays. ia holds row numbers at first and row
// pointers at the end, so it needs room for the larger of nnz and nrow + 1.
extern "C" void coicsr_(const int* n, const int* nnz, const int* job, double* a0, int* ja0,
                        int* ia0, int* iwk0) {
    const int nrow = *n, count = *nnz;
    const bool values = *job == 1;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto iwk = from1(iwk0);
    for (int i = 1; i <= nrow + 1; ++i) iwk(i) = 0;
    // Counting one place late makes the sum below yield row starts: row numbers 2 1 1 give starts
    // 1 and 3.
    for (int k = 1; k <= count; ++k) ++iwk(ia(k) + 1);
    iwk(1) = 1;
    for (int i = 2; i <= nrow; ++i) iwk(i) += iwk(i - 1);

    // Chase each element to its place; a row index of -1 marks a place already settled.
    for (int init = 1; init <= count; ++init) {
        if (ia(init) < 0) continue;
        double t = values ? a(init) : 0.0;
        int i = ia(init), j = ja(init);
        ia(init) = -1;
        for (;;) {
            // Each element evicts the one in its target place, which is read first and moved next.
            // The chain ends on reaching the place emptied at its start, recognised by the -1.
            const int ipos = iwk(i);
            const double tnext = values ? a(ipos) : 0.0;
            const int inext = ia(ipos), jnext = ja(ipos);
            if (values) a(ipos) = t;
            ja(ipos) = j;
            iwk(i) = ipos + 1;
            if (inext < 0) break;
            t = tnext;
            i = inext;
            j = jnext;
            ia(ipos) = -1;
        }
    }
    // After filling, iwk(i) points just past row i, which is the start of row i + 1. For row
    // numbers 2 1 1 the pointers become 1 3 4.
    for (int i = 1; i <= nrow; ++i) ia(i + 1) = iwk(i);
    ia(1) = 1;
}

// Expands row pointers into one row number per entry. Job 1 writes just those, job 2 adds the
// columns, and other values add the entries as well.
extern "C" void csrcoo_(const int* nrow, const int* job, const int* nzmax, const double* a0,
                        const int* ja0, const int* ia0, int* nnz, double* ao0, int* ir0, int* jc0,
                        int* ierr) {
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ao = from1(ao0);
    auto ir = from1(ir0);
    auto jc = from1(jc0);
    *ierr = 0;
    *nnz = ia(*nrow + 1) - 1;
    // nnz is already set at this point, so after ierr 1 the caller can read how much room was
    // needed.
    if (*nnz > *nzmax) {
        *ierr = 1;
        return;
    }
    if (*job != 1 && *job != 2)
        for (int k = 1; k <= *nnz; ++k) ao(k) = a(k);
    if (*job != 1)
        for (int k = 1; k <= *nnz; ++k) jc(k) = ja(k);
    // Backwards, so that ir may be the row-pointer array itself.
    for (int i = *nrow; i >= 1; --i)
        for (int k = ia(i + 1) - 1; k >= ia(i); --k) ir(k) = i;
}

// Transposes an n by n2 matrix, with the output pointers starting at ipos. Rows are scanned in
// ascending order, so each output row has sorted columns even if the input did not; the output
// must be separate storage.
extern "C" void csrcsc2_(const int* n, const int* n2, const int* job, const int* ipos,
                         const double* a0, const int* ja0, const int* ia0, double* ao0, int* jao0,
                         int* iao0) {
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ao = from1(ao0);
    auto jao = from1(jao0);
    auto iao = from1(iao0);
    for (int i = 1; i <= *n2 + 1; ++i) iao(i) = 0;
    for (int i = 1; i <= *n; ++i)
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) ++iao(ja(k) + 1);
    iao(1) = *ipos;
    for (int i = 1; i <= *n2; ++i) iao(i + 1) += iao(i);
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            // iao(j) serves as the next free place of column j during the fill and has to be
            // shifted back afterwards.
            const int j = ja(k), next = iao(j);
            if (*job == 1) ao(next) = a(k);
            jao(next) = i;
            iao(j) = next + 1;
        }
    }
    for (int i = *n2; i >= 1; --i) iao(i + 1) = iao(i);
    iao(1) = *ipos;
}

extern "C" void csrcsc_(const int* n, const int* job, const int* ipos, const double* a,
                        const int* ja, const int* ia, double* ao, int* jao, int* iao) {
    csrcsc2_(n, n, job, ipos, a, ja, ia, ao, jao, iao);
}

// Counts entries per diagonal, with the main one at place n. For n = 3, entry (3, 1) counts at
// place 1 and entry (1, 3) at place 5, so ind needs 2n - 1 places.
extern "C" void infdia_(const int* n, const int* ja0, const int* ia0, int* ind0, int* idiag) {
    const int nrow = *n, diagonals = 2 * nrow - 1;
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ind = from1(ind0);
    for (int k = 1; k <= diagonals; ++k) ind(k) = 0;
    for (int i = 1; i <= nrow; ++i)
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) ++ind(nrow + ja(k) - i);
    *idiag = 0;
    for (int k = 1; k <= diagonals; ++k)
        if (ind(k) != 0) ++*idiag;
}

extern "C" void csrdia_(const int* n, int* idiag, const int* job, const double* a0, const int* ja0,
                        const int* ia0, const int* ndiag, double* diag0, int* ioff0, double* ao0,
                        int* jao0, int* iao0, int* ind0) {
    // The tens digit of job asks for the diagonals to be chosen here, otherwise ioff is input; the
    // units digit asks for the remaining entries in ao. Job 11 does both.
    const int nrow = *n, pick = *job / 10, keepRest = *job % 10;
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto ioff = from1(ioff0);
    auto ao = from1(ao0);
    auto jao = from1(jao0);
    auto iao = from1(iao0);
    auto ind = from1(ind0);
    auto diag = [&](int i, int l) -> double& {
        return diag0[(i - 1) + static_cast<long>(l - 1) * *ndiag];
    };
    if (pick != 0) {
        // The fullest diagonals first, the leftmost of equally full ones first.
        int found = 0;
        infdia_(n, ja0, ia0, ind0, &found);
        int chosen = 0;
        while (chosen < *idiag) {
            int best = 0, most = 0;
            for (int k = 1; k <= 2 * nrow - 1; ++k) {
                if (ind(k) > most) {
                    best = k;
                    most = ind(k);
                }
            }
            // Fewer nonempty diagonals than requested exist, so idiag is lowered to the number
            // found.
            if (most <= 0) break;
            ++chosen;
            ioff(chosen) = best - nrow;
            // A negative count takes this diagonal out of the following rounds.
            ind(best) = -most;
        }
        *idiag = chosen;
    }
    for (int l = 1; l <= *idiag; ++l)
        for (int i = 1; i <= nrow; ++i) diag(i, l) = 0.0;
    int ko = 1;
    for (int i = 1; i <= nrow; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int j = ja(k);
            // A search that runs past idiag means the entry lies on none of the chosen diagonals.
            int l = 1;
            while (l <= *idiag && j - i != ioff(l)) ++l;
            if (l <= *idiag) {
                diag(i, l) = a(k);
            } else if (keepRest != 0) {
                ao(ko) = a(k);
                jao(ko) = j;
                ++ko;
            }
        }
        // The row pointers wait in ind so that the remainder may overwrite the input.
        if (keepRest != 0) ind(i + 1) = ko;
    }
    if (keepRest == 0) return;
    iao(1) = 1;
    for (int i = 2; i <= nrow + 1; ++i) iao(i) = ind(i);
}

// ml and mu are the largest distances below and above the diagonal; a tridiagonal matrix gives 1
// and 1. They start at -n, so a strictly upper matrix gets a negative ml, and one without entries
// leaves both at -n.
extern "C" void getbwd_(const int* n, const double*, const int* ja0, const int* ia0, int* ml,
                        int* mu) {
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    *ml = -*n;
    *mu = -*n;
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int distance = i - ja(k);
            *ml = std::max(*ml, distance);
            *mu = std::max(*mu, -distance);
        }
    }
}

extern "C" void csrbnd_(const int* n, const double* a0, const int* ja0, const int* ia0,
                        const int* job, double* abd, const int* nabd, int* lowd, int* ml, int* mu,
                        int* ierr) {
    auto a = from1(a0);
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    const int ld = *nabd;
    *ierr = 0;
    if (*job == 1) getbwd_(n, a0, ja0, ia0, ml, mu);
    const int m = *ml + *mu + 1;
    // A lowd of 0 asks for the tightest fit, and the caller receives the row chosen.
    if (*lowd == 0) *lowd = m;
    if (m > *lowd) *ierr = -2;
    // Tested second, so -1 replaces -2 when both conditions hold.
    if (*lowd > ld || *lowd < 0) *ierr = -1;
    if (*ierr < 0) return;
    // All entries are checked before abd is written, so a bandwidth given too small returns -3
    // with abd unchanged.
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int distance = i - ja(k);
            if (distance > *ml || -distance > *mu) {
                *ierr = -3;
                return;
            }
        }
    }
    auto band = [&](int i, int j) -> double& {
        return abd[(i - 1) + static_cast<long>(j - 1) * ld];
    };
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= *n; ++j) band(*lowd - i + 1, j) = 0.0;
    // Row of abd that holds the main diagonal. With ml = 1, mu = 2 and lowd = 4 it is 3, so entry
    // (2, 1) goes to row 4 and entry (1, 3) to row 1.
    const int mdiag = *lowd - *ml;
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k) {
            const int j = ja(k);
            band(i - j + mdiag, j) = a(k);
        }
    }
}

// Zero means that the row has no stored diagonal, which is how aplsca_ recognises where to insert.
// Of repeated diagonal entries the last position is recorded.
extern "C" void diapos_(const int* n, const int* ja0, const int* ia0, int* idiag0) {
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto idiag = from1(idiag0);
    for (int i = 1; i <= *n; ++i) idiag(i) = 0;
    for (int i = 1; i <= *n; ++i)
        for (int k = ia(i); k <= ia(i + 1) - 1; ++k)
            if (ja(k) == i) idiag(i) = k;
}

// Neighbours with another mask value are left out, so the degree is that within the current part
// of the graph. A stored diagonal counts too.
extern "C" int maskdeg_(const int* ja0, const int* ia0, const int* nod, const int* mask0,
                        const int* maskval) {
    auto ja = from1(ja0);
    auto ia = from1(ia0);
    auto mask = from1(mask0);
    int degree = 0;
    for (int k = ia(*nod); k <= ia(*nod + 1) - 1; ++k)
        if (mask(ja(k)) == *maskval) ++degree;
    return degree;
}

// Looks for a start node that gives a long, narrow level structure. On return riord and levels
// belong to the last search, which began at the final init.
extern "C" void perphn_(const int* n, const int* ja, const int* ia, int* init, int* mask,
                        const int* maskval, int* nlev, int* riord0, int* levels0) {
    auto riord = from1(riord0);
    auto levels = from1(levels0);
    const int natural = 0, single = 1;
    int previous = 0;
    for (;;) {
        riord(1) = *init;
        bfs_(n, ja, ia, &single, &natural, mask, maskval, riord0, levels0, nlev);
        // A further round needs more levels than the one before, and there are at most n levels,
        // so the loop ends.
        if (*nlev <= previous) return;
        int fewest = *n + 1;
        // The next start is the node with the fewest neighbours in the last level, that is, among
        // the nodes farthest out.
        for (int j = levels(*nlev); j <= levels(*nlev + 1) - 1; ++j) {
            const int nod = riord(j);
            const int degree = maskdeg_(ja, ia, &nod, mask, maskval);
            if (degree < fewest) {
                *init = nod;
                fewest = degree;
            }
        }
        previous = *nlev;
    }
}

// Cuts the level order into about ip stripes of similar size, with stripe d at mapptr(d) to
// mapptr(d + 1) - 1 of map. A stripe may begin and end inside a level.
extern "C" void stripes_(const int* nlev, const int* riord0, const int* levels0, const int* ip,
                         int* map0, int* mapptr0, int* ndom) {
    auto riord = from1(riord0);
    auto levels = from1(levels0);
    auto map = from1(map0);
    auto mapptr = from1(mapptr0);
    *ndom = 1;
    int ib = 1;
    const int size = levels(*nlev + 1) - levels(1);
    // The remaining nodes are shared among the remaining stripes, rounded up: 10 nodes in 3
    // stripes give 4, 3 and 3. The lower bound of 1 avoids a division by zero once all stripes are
    // used.
    auto stripeSize = [&] { return (size - ib) / std::max(1, *ip - *ndom + 1) + 1; };
    int target = stripeSize(), taken = 0;
    mapptr(*ndom) = ib;
    for (int level = 1; level <= *nlev; ++level) {
        for (int k = levels(level); k <= levels(level + 1) - 1; ++k) {
            map(ib) = riord(k);
            ++ib;
            ++taken;
            // The last node closes its stripe even if the target was not reached.
            if (taken >= target || k >= size) {
                ++*ndom;
                mapptr(*ndom) = ib;
                target = stripeSize();
                taken = 0;
            }
        }
    }
    // The count was raised once more when the last stripe closed.
    --*ndom;
}

// Partitions the graph in two passes: about ip1 coarse stripes, then about ip2 pieces of each. iwk
// must hold all nodes plus the coarse pointers.
extern "C" void dblstr_(const int* n, const int* ja, const int* ia, const int* ip1, const int* ip2,
                        const int* nfirst, int* riord, int* ndom, int* map0, int* mapptr0,
                        int* mask0, int* levels, int* iwk0) {
    auto map = from1(map0);
    auto mapptr = from1(mapptr0);
    auto mask = from1(mask0);
    auto iwk = from1(iwk0);
    int maskval = 1, nlev = 0;
    for (int j = 1; j <= *n; ++j) mask(j) = maskval;
    // The zero tells bfs_ to take further components in natural order.
    iwk(1) = 0;
    bfs_(n, ja, ia, nfirst, iwk0, mask0, &maskval, riord, levels, &nlev);
    stripes_(&nlev, riord, levels, ip1, map0, mapptr0, ndom);
    if (*ip2 == 1) return;

    // Keep the coarse stripes in iwk (pointers, then nodes) and label each node with its
    // stripe, then split every stripe from its own pseudo-peripheral node.
    const int coarse = *ndom, offset = coarse + 1;
    // The second pass overwrites map and mapptr, so the coarse result needs its own copy. With 2
    // coarse stripes the pointers take places 1 to 3 and the nodes start at 4.
    for (int j = 1; j <= coarse + 1; ++j) iwk(j) = offset + mapptr(j);
    for (int j = 1; j <= mapptr(coarse + 1) - 1; ++j) iwk(offset + j) = map(j);
    for (int d = 1; d <= coarse; ++d)
        for (int k = mapptr(d); k <= mapptr(d + 1) - 1; ++k) mask(map(k)) = d;

    int jdom = 1;
    mapptr(1) = 1;
    for (int d = 1; d <= coarse; ++d) {
        maskval = d;
        // Any node of the stripe can start the search, and its first one is at hand. The mask
        // label d keeps the search inside this stripe.
        int init = iwk(iwk(d));
        const int nextdom = mapptr(jdom);
        perphn_(n, ja, ia, &init, mask0, &maskval, &nlev, riord, levels);
        int kdom = 0;
        stripes_(&nlev, riord, levels, ip2, map.at(nextdom), mapptr.at(jdom), &kdom);
        mapptr(jdom) = nextdom;
        // stripes_ counts from 1, so its pointers are moved to where this stripe begins: with
        // nextdom 5 a local 4 becomes 8. The first pointer was overwritten with 1 and is set again
        // just above.
        for (int j = jdom; j <= jdom + kdom - 1; ++j) mapptr(j + 1) = nextdom + mapptr(j + 1) - 1;
        jdom += kdom;
    }
    *ndom = jdom - 1;
}
