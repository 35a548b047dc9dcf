// The example's model on the iterative (Krylov) solver: the model's first check selects it,
// before the integration driver starts.
#include "engine/runparams.h"

extern "C" void __real_gt00_check(const int* instance, int* is);

extern "C" void __wrap_gt00_check(const int* instance, int* is) {
    setiterativesolver(1);
    __real_gt00_check(instance, is);
}
