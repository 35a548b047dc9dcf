// How the explicit integrators reach the model: the derivative function dy = f(t, y) and the
// column function that rewrites only the derivatives depending on one state. The explicit
// template binds the generated model_equations and model_jacobian_column here.
#ifndef KVN_EXPLICITMODEL_H
#define KVN_EXPLICITMODEL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KvnDerivativeFunction)(double* dy, double* y, double t, int* flag);
typedef void (*KvnDerivativeColumnFunction)(double* dy, double* y, double t, int column);

// The column function may be null: columns are then full evaluations.
void kvnBindExplicitModel(KvnDerivativeFunction equations, KvnDerivativeColumnFunction column);
int kvnExplicitColumnBound(void);

void kvnExplicitEquations(double* dy, double* y, double t, int* flag);
// Relies on dy and the model store holding a full evaluation at y apart from state column.
void kvnExplicitColumn(double* dy, double* y, double t, int column);

#ifdef __cplusplus
}
#endif

#endif
