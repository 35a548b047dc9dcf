// Parameter strings: a submodel text that holds an expression over named inputs, or names a
// table or response-surface file, becomes one object, an expression structure addressed by
// its index, evaluated with its first and second partial derivatives whatever lies behind.
#ifndef KVN_INTERPRET_H
#define KVN_INTERPRET_H

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of object behind an expression structure.
enum { KVN_STRUCTURE_EXPRESSION = 0, KVN_STRUCTURE_SPLINE = 1, KVN_STRUCTURE_RSM = 2 };

// interpolation: 1 constant, 2 linear, 3 cubic. indicators: two per axis, left then right
// (out-of-range modes of constant and linear interpolation, end conditions of cubic);
// extrapolationModes and endSlopes (two per axis) serve cubic interpolation only; extra is
// kept with the structure (the check flag of splines). units is the unit request handed to
// the table readers. The structure index, or -1 after the messages.
int strinitu(const char* text, const int* dimension, const char* const* names, const int* nvars,
             const int* interpolation, const int* indicators, const int* extrapolationModes,
             const double* endSlopes, const int* extra, char** units);
int strinit(const char* text, const int* dimension, const char* const* names, const int* nvars,
            const int* interpolation, const int* indicators, const int* extrapolationModes,
            const double* endSlopes, const int* extra);

// Success flags; an invalid index prints its lines and gives 0.
int streval(const int* index, const double* inputs, double* result);
int strevald(const int* index, const int* direction, const double* inputs, double* result);
int strevald2(const int* index, const int* directions, const double* inputs, double* result);
// As streval and strevald with one double* per input, then one per output.
int strevalv(const int* index, ...);
int strevalvd(const int* index, const int* direction, ...);

// The reduced form for one or two named inputs; the out-of-range indicators are two per
// input. The structure index, or -1.
int InterpretExpression(const char* text, int inputs, const char* const* names, int left1,
                        int right1, int left2, int right2);
// The value at one or two inputs; an invalid index ends the run.
double ComputeExpression(int index, double x, double y);

int ExpressInit(int underlying, int kind, int inputs, int outputs, int format, int extra);
void FreeExpressionStructures(void);

#ifdef __cplusplus
}
#endif

#endif
