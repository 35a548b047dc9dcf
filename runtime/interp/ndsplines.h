// Constant, linear and cubic splines on rectangular grids of 1 to 8 axes, addressed by
// handle: creation (single-point axes moved behind the others, descending axes stored
// ascending, 1-D tables compacted), the registry, and evaluation of values, derivatives and
// integrals with a watched interval per axis.
//
// Every argument is passed by address. A point is an array of coordinates in the order of
// the axes given at creation; directions count those axes from 1. Tables have the first axis
// fastest. Indicators per axis (left, right): linear 1 extend the end segment, 2 hold the end
// value, 3 cyclic; cubic 1 natural end, 2 given end slope, 3 cyclic; constant 1 hold,
// 2 cyclic. Cubic extrapolation modes: 1 linear with the end slope, 2 continue the end cubic.
// A check flag of 1 watches the intervals while the integrator's branches are locked.
//
// The creators give a handle, or -1 after their messages. The other functions give 1, or 0
// after their message for a handle that names no live spline; nothing here ends the run.
#ifndef KVN_NDSPLINES_H
#define KVN_NDSPLINES_H

#ifdef __cplusplus
extern "C" {
#endif

enum { KVN_SPLINE_MAX_DIM = 8 };

int csplinitnd(const int* dim, const int* counts, const double* const* axes, const double* values,
               const int* indicators, const int* check);
int lsplinitnd(const int* dim, const int* counts, const double* const* axes, const double* values,
               const int* indicators, const int* check);
// endValues: left and right end slope per axis, read where the indicator is 2.
int splinitnd(const int* dim, const int* counts, const double* const* axes, const double* values,
              const int* indicators, const double* endValues, const int* modes, const int* check);

int splfree(const int* handle);
void FreeAllSplinesNd(void);
// Permutes the axes that have several points (positions in the stored order).
int splreorder(const int* handle, const int* order);
// Overwrites one table value; index holds one 0-based index per stored axis with several
// points.
int splsetpt(const int* handle, const int* index, const double* value);
// Marks stored axis `axis` (0-based) as the simulation time: knots crossed in the check become
// time events. Ignored on a cyclic axis.
int splxtime(const int* handle, const int* axis, const int* flag);
// 1 when a coordinate (stored order) newly left its axis's range.
int splextrapol(const int* handle, const double* point);

int spleval(const int* handle, const double* point, double* result);
int splevald(const int* handle, const int* direction, const double* point, double* result);
int splevald2(const int* handle, const int* directions, const double* point, double* result);
// One first derivative per axis.
int splevalalld(const int* handle, const double* point, double* output);
// Second derivatives as the packed upper triangle (1,1), (1,2), ..., (1,d), (2,2), ..., (d,d).
int splevalalld2(const int* handle, const double* point, double* output);
// Integral from 0 to x of a constant or linear spline of one axis with several points.
int splevali(const int* handle, const double* point, double* result);

// As above with one pointer per coordinate (and per output) after the fixed arguments.
int splevalv(const int* handle, ...);
int splevalvd(const int* handle, const int* direction, ...);
int splevalvd2(const int* handle, const int* directions, ...);
int splevalvalld(const int* handle, ...);
int splevalvalld2(const int* handle, ...);

#ifdef __cplusplus
}
#endif

#endif
