// The sparse-matrix kit behind the incomplete-LU preconditioner: format conversion,
// scaling, permutation, breadth-first level structures, the threshold factorisations and
// the solve with their factors. Every argument is passed by address and arrays count
// from 1. A matrix in compressed rows is (a, ja, ia): values, column indices and n + 1 row
// pointers with ia(1) = 1; columns within a row need not be sorted. Coordinate form is
// (a, ir, jc) in any order. Factors are in modified sparse rows (alu, jlu, ju): alu(i) the
// inverse diagonal of U, jlu(1) = n + 2, the unit-L part of each row before its U part,
// which starts at ju(i). A permutation perm sends old index i to new position perm(i).
// The routines print nothing and allocate nothing: the caller sizes every array.
#ifndef KVN_KRYLOV_SPARSEKIT_H
#define KVN_KRYLOV_SPARSEKIT_H

#ifdef __cplusplus
extern "C" {
#endif

// Coordinate to compressed rows; coordinate order is kept within each row, duplicates too.
void coocsr_(const int* n, const int* nnz, const double* a, const int* ir, const int* jc,
             double* ao, int* jao, int* iao);
// b = A diag(d) and b = diag(d) A, in place when b is a; index arrays copied when job != 0.
void amudia_(const int* n, const int* job, const double* a, const int* ja, const int* ia,
             const double* diag, double* b, int* jb, int* ib);
void diamua_(const int* n, const int* job, const double* a, const int* ja, const int* ia,
             const double* diag, double* b, int* jb, int* ib);
// Row norms: type 0 largest magnitude, 1 sum of magnitudes, 2 Euclidean, any other the
// sum of squares.
void rnrms_(const int* n, const int* nrm, const double* a, const int* ja, const int* ia,
            double* diag);
// Scales every row by the inverse of its norm; ierr is the first row of zero norm, else 0.
void roscal_(const int* n, const int* job, const int* nrm, const double* a, const int* ja,
             const int* ia, double* diag, double* b, int* jb, int* ib, int* ierr);
// Row i moves to row perm(i); values move only when job = 1.
void rperm_(const int* n, const double* a, const int* ja, const int* ia, double* ao, int* jao,
            int* iao, const int* perm, const int* job);
// Column j becomes perm(j); pointers and values are copied too when job = 1.
void cperm_(const int* n, const double* a, const int* ja, const int* ia, double* ao, int* jao,
            int* iao, const int* perm, const int* job);
// Rows by perm (values when job is odd), then columns in place by perm (job <= 2) or qperm.
void dperm_(const int* n, const double* a, const int* ja, const int* ia, double* ao, int* jao,
            int* iao, const int* perm, const int* qperm, const int* job);
// x_new(perm(j)) = x_old(j) in place; perm is marked while in use and restored.
void dvperm_(const int* n, double* x, int* perm);
void ivperm_(const int* n, int* ix, int* perm);
void atob_(const int* n, const double* a, const int* ja, const int* ia, double* b, int* jb,
           int* ib);
void rversp_(const int* n, int* riord);

// Level structure from the nfirst nodes in riord over the nodes whose mask equals maskval;
// a disconnected graph continues with the next unvisited node in natural order
// (iperm(1) = 0) or in the order iperm gives. levels(1..nlev + 1) point into riord.
void bfs_(const int* n, const int* ja, const int* ia, const int* nfirst, const int* iperm,
          int* mask, const int* maskval, int* riord, int* levels, int* nlev);
// Appends to riord the unvisited neighbours of riord(istart + 1 .. iend) as the next level.
void add_lvst_(int* istart, int* iend, const int* nlev, int* riord, const int* ja, const int* ia,
               int* mask, const int* maskval);
// Permutes a and ind together until |a(i)| >= |a(ncut)| before ncut and <= after it.
void qsplit_(double* a, int* ind, const int* n, const int* ncut);

// Dual-threshold incomplete LU. ierr: 0; -1 input matrix wrong (a row part too long for
// its room, or a column out of range); -2 L storage (iwk) exceeded; -3 U storage exceeded;
// -4 lfil < 0; -5 a row whose magnitudes sum to zero. A zero pivot is replaced.
void ILUT(const int* n, const double* a, const int* ja, const int* ia, const int* lfil,
          const double* droptol, double* alu, int* jlu, int* ju, const int* iwk, double* w, int* jw,
          int* ierr);
// The same with column pivoting inside blocks of mbloc columns. iperm (2n) holds the
// new-to-old and old-to-new column maps; the column indices of the factors and of ja are
// renumbered to the new order on return.
void ILUTP(const int* n, const double* a, int* ja, const int* ia, const int* lfil,
           const double* droptol, const double* permtol, const int* mbloc, double* alu, int* jlu,
           int* ju, const int* iwk, double* w, int* jw, int* iperm, int* ierr);
// Solves L U x = y with the factors.
void lusol_(const int* n, const double* y, double* x, const double* alu, const int* jlu,
            const int* ju);

// C = A + B, any column order (iw: ncol markers); ierr is the row at which nzmax ran out.
void aplb_(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
           const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc,
           int* ic, const int* nzmax, int* iw, int* ierr);
// C = A + B and C = A + s B for sorted rows, by merging.
void aplb1_(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
            const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc,
            int* ic, const int* nzmax, int* ierr);
void aplsb_(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
            const double* s, const double* b, const int* jb, const int* ib, double* c, int* jc,
            int* ic, const int* nzmax, int* ierr);
// A := A + s I in place. Missing diagonal entries are inserted, so a and ja must have room
// for as many more entries as there are rows without one.
void aplsca_(const int* nrow, double* a, int* ja, int* ia, const double* scal, int* iw);
void amux_(const int* n, const double* x, double* y, const double* a, const int* ja, const int* ia);
// To a dense column-major array; ierr is the row holding a column index out of range.
void csrdns_(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
             double* dns, const int* ndns, int* ierr);
// Coordinate to compressed rows in place; ia must hold max(nnz, n + 1) entries.
void coicsr_(const int* n, const int* nnz, const int* job, double* a, int* ja, int* ia, int* iwk);
// Compressed rows to coordinates: job 1 row indices only, 2 also columns, else everything.
// ierr = 1 when the matrix has more than nzmax entries.
void csrcoo_(const int* nrow, const int* job, const int* nzmax, const double* a, const int* ja,
             const int* ia, int* nnz, double* ao, int* ir, int* jc, int* ierr);
// Transposition; the result starts at position ipos and has sorted rows. Values only when
// job = 1. The second form has n rows in and n2 rows out.
void csrcsc_(const int* n, const int* job, const int* ipos, const double* a, const int* ja,
             const int* ia, double* ao, int* jao, int* iao);
void csrcsc2_(const int* n, const int* n2, const int* job, const int* ipos, const double* a,
              const int* ja, const int* ia, double* ao, int* jao, int* iao);
// Diagonal storage: diag(i, l) = a(i, i + ioff(l)). job = 10 x + y: x = 1 picks the idiag
// fullest diagonals, else ioff is given; y = 1 puts the rest into (ao, jao, iao).
// ind holds max(2n - 1, n + 1) entries.
void csrdia_(const int* n, int* idiag, const int* job, const double* a, const int* ja,
             const int* ia, const int* ndiag, double* diag, int* ioff, double* ao, int* jao,
             int* iao, int* ind);
// LINPACK band storage with the lowest diagonal in row lowd (0: ml + mu + 1); job = 1 finds
// the bandwidths. ierr -1 lowd out of range, -2 lowd too small for the band, -3 an entry
// outside the given band.
void csrbnd_(const int* n, const double* a, const int* ja, const int* ia, const int* job,
             double* abd, const int* nabd, int* lowd, int* ml, int* mu, int* ierr);
void diapos_(const int* n, const int* ja, const int* ia, int* idiag);
void getbwd_(const int* n, const double* a, const int* ja, const int* ia, int* ml, int* mu);
// ind(n + k) = number of entries on diagonal k; idiag = number of non-empty diagonals.
void infdia_(const int* n, const int* ja, const int* ia, int* ind, int* idiag);
// Two-way partition: ip1 stripes of the level structure from riord(1..nfirst), each split
// into ip2 stripes from its pseudo-peripheral node. Domain d is map(mapptr(d) ..
// mapptr(d + 1) - 1). iwk holds 2n + 1 entries, levels n + 1.
void dblstr_(const int* n, const int* ja, const int* ia, const int* ip1, const int* ip2,
             const int* nfirst, int* riord, int* ndom, int* map, int* mapptr, int* mask,
             int* levels, int* iwk);
void stripes_(const int* nlev, const int* riord, const int* levels, const int* ip, int* map,
              int* mapptr, int* ndom);
int maskdeg_(const int* ja, const int* ia, const int* nod, const int* mask, const int* maskval);
// Moves init to a pseudo-peripheral node of its masked component and leaves the level
// structure from there in riord and levels.
void perphn_(const int* n, const int* ja, const int* ia, int* init, int* mask, const int* maskval,
             int* nlev, int* riord, int* levels);

#ifdef __cplusplus
}

namespace kvn {

// A pointer indexed from 1, the way every array of the iterative solver is numbered.
template <typename T> class OneBased {
  public:
    explicit OneBased(T* base) : base_(base) {}
    T& operator()(int i) const { return base_[i - 1]; }
    T* at(int i) const { return base_ + (i - 1); }

  private:
    T* base_;
};

template <typename T> OneBased<T> from1(T* base) {
    return OneBased<T>(base);
}

} // namespace kvn
#endif

#endif
