// GT00: comparator. An input that is not a number makes the comparison false.
#include "gt00.h"
#include "submodel.h"

extern "C" void gt00_check(const int*, int*) {}

extern "C" void gt00_calc(const int*, const double* inputB, double* output, const double* inputA,
                          int* is, const int* flag) {
    const int fresh = *inputA > *inputB ? 1 : 0;
    if (*flag == KVN_EVAL_INITIALISING) is[0] = fresh;
    *output = static_cast<double>(is[0]);
    int crossed = fresh != is[0] ? 1 : 0;
    RaiseDiscon(&crossed);
}
