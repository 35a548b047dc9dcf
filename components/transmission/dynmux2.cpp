// DYNMUX2: vector multiplexer.
#include "dynmux2.h"

#include "submodel.h"
#include "vectoritems.h"

extern "C" void dynmux2_check(const int* instance, const int* ports, const int* variables,
                              const int* dimension, const int* outputDimension, int* ip, int* is) {
    kvn::SubmodelCheck check("DYNMUX2", *instance);
    const int total = *ports * *variables * *dimension;
    const int count = kvn::vectorCount(total, *outputDimension);
    // The product gives the total back only when it is a multiple of D_out: 2 ports of 3 scalars
    // make 6, which no whole number of items of dimension 4 can match.
    if (count * *outputDimension != total) {
        check.fail("\n\nInconsistent number of input and output items (%d against %d):\n", total,
                   count * *outputDimension);
        msgprint(stderr, "\n  %d input ports", *ports);
        msgprint(stderr, "\n  %d input variables per port", *variables);
        if (*dimension > 1) msgprint(stderr, " of dimension %d", *dimension);
        msgprint(stderr, "\n  %d output variables", count);
        if (*outputDimension > 1) msgprint(stderr, " of dimension %d", *outputDimension);
        msgprint(stderr, "\n");
    }
    check.range(ip[0], 1, 2, "merge vector method");
    check.finish();
    // The method 1 copy in dynmux2_calc runs to this length, so the check must come before the
    // first calculation.
    is[0] = count * *outputDimension;
}

extern "C" void dynmux2_calc(const int*, const int* ports, const int* variables,
                             const int* dimension, const int*, double* output, const double* input,
                             const int* ip, const int* is) {
    if (ip[0] == 1) {
        for (int k = 0; k < is[0]; ++k) output[k] = input[k];
        return;
    }
    // The port is the innermost loop, so one component is taken from each port in turn: 2 ports
    // with one variable of dimension 3 give inputs 0, 3, 1, 4, 2, 5.
    int k = 0;
    for (int j = 0; j < *variables; ++j)
        for (int d = 0; d < *dimension; ++d)
            for (int p = 0; p < *ports; ++p)
                output[k++] = input[(p * *variables + j) * *dimension + d];
}
