// GENSUM1: vector sum with signs. Characters of the sign text other than '+' and '-' are
// skipped, so "+ -" reads as "+-".
#include "gensum1.h"
#include "submodel.h"

extern "C" void gensum1_check(const int* instance, const int* count, const int*, int* ip, char** tp,
                              int* is) {
    kvn::SubmodelCheck check("GENSUM1", *instance);
    const int inputs = *count;
    int signs = 0;
    for (const char* c = tp[0]; *c != '\0'; ++c) {
        if (*c != '+' && *c != '-') continue;
        // Counting goes on past the last input but storing does not, so is[] never gets more than
        // count entries: \"+-+\" with two inputs stores 1 and 0, counts 3 and is reported below.
        if (signs < inputs) is[signs] = *c == '+' ? 1 : 0;
        ++signs;
    }
    if (signs != inputs)
        check.fail("\nFound %d sign characters in '%s' whereas %d were expected.\n", signs, tp[0],
                   inputs);
    check.range(ip[0], 1, 1, "sign for input ");
    if (inputs < 0) check.fail("Size of integer stores array must be positive.\n");
    check.finish();
}

extern "C" void gensum1_calc(const int*, const int* count, const int* width, double* output,
                             const double* inputs, const int*, char**, const int* is) {
    const int n = *count;
    const int w = *width;
    for (int j = 0; j < w; ++j) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            // Each input is a block of w consecutive values: with w = 3, element 2 of input 1 is
            // at 1 x 3 + 2 = 5. The product is formed in long.
            const double value = inputs[static_cast<long>(i) * w + j];
            // Any entry other than 1 subtracts. With no inputs the sum stays 0.
            sum = is[i] == 1 ? sum + value : sum - value;
        }
        output[j] = sum;
    }
}
