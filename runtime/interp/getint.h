// Interval search on ascending knot arrays, shared by every spline family, the wrap of a
// cyclic axis into its knot range, the monotonicity test of knot arrays, and the store of
// named text-line tables that the text-line table reader falls back on.
//
// An interval is i for knots[i] <= x < knots[i+1], -1 below the first knot (or for a NaN),
// n-1 at or above the last knot.
#ifndef KVN_GETINT_H
#define KVN_GETINT_H

#ifdef __cplusplus
extern "C" {
#endif

// Held interval of a spline that has not located a point yet.
enum { KVN_NO_INTERVAL = -2 };

int GetInterval(const double* x, const double* knots, const int* n);
// Walks from the previous interval; 1 when it changed or had to be clamped into -1..n-1.
int GetIntervalFromHint(const double* x, const double* knots, const int* n, int* interval);
// x moved by whole periods (last minus first knot) into [knots[0], knots[n-1]).
double WrapCyclic(const double* x, const double* knots, const int* n);
// As WrapCyclic, the number of periods kept in the counter: chosen freely in an
// initialising evaluation, held (a change reported) otherwise.
double WrapCyclicCounted(const double* x, const double* knots, const int* n, int* counter);
// 1 when the values are finite and strictly increasing (ascending 1) or strictly decreasing
// (ascending 0); else 0 with the first bad pair at badIndex, badIndex + 1.
int IsStrictlyMonotonic(const double* values, int n, int* ascending, int* badIndex);

// Text-line tables. The arrays handed out, and their strings, belong to the caller (free).
void rtable_multi_line_add(const char* name, char* const* lines, int count);
char** rtable_multi_line_from_memory(const char* name, int* count, const int* skip);
int rtable_multi_line_exists(const char* name);
// Copies of the lines, leaving out those that begin with '#' when skip is non-zero; null
// when none is kept.
char** CopyStringList(char* const* lines, int count, int* kept, int skip);
void rtable_multi_line_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
