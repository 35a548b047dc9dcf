// DYNDMUX2: vector demultiplexer.
#include "dyndmux2.h"

#include "submodel.h"
#include "vectoritems.h"

extern "C" void dyndmux2_check(const int* instance, const int* ports, const int* variables,
                               const int* dimension, const int* inputDimension, int* ip, int* is) {
    kvn::SubmodelCheck check("DYNDMUX2", *instance);
    const int total = *ports * *variables * *dimension;
    const int count = kvn::vectorCount(total, *inputDimension);
    // Input items must fill the output exactly: 2 ports of 3 scalar variables hold 6 values, so an
    // input dimension of 4 cannot fit.
    if (count * *inputDimension != total) {
        check.fail("\n\nInconsistent number of input and output items (%d against %d):\n",
                   count * *inputDimension, total);
        msgprint(stderr, "\n  %d input variables", count);
        if (*inputDimension > 1) msgprint(stderr, " of dimension %d", *inputDimension);
        msgprint(stderr, "\n  %d output ports", *ports);
        msgprint(stderr, "\n  %d output variables per port", *variables);
        if (*dimension > 1) msgprint(stderr, " of dimension %d", *dimension);
        msgprint(stderr, "\n");
    }
    check.range(ip[0], 1, 2, "merge vector method");
    check.finish();
    is[0] = count * *inputDimension;
}

extern "C" void dyndmux2_calc(const int*, const int* ports, const int* variables,
                              const int* dimension, const int*, double* output, const double* input,
                              const int* ip, const int*) {
    const int P = *ports, V = *variables, D = *dimension;
    // Ports lie in reverse order in the output, the last port first. With 2 ports, 1 variable and
    // dimension 3, port 0 starts at index 3 and port 1 at index 0.
    auto item = [&](int p, int j, int d) { return ((P - p - 1) * V + j) * D + d; };
    int m = 0;
    // Method 1 gives each port a consecutive block of the input; the other deals the values out
    // port by port for each component. In the same example, input 1 goes to output 4 by the first
    // method and to output 0 by the second.
    if (ip[0] == 1) {
        for (int p = 0; p < P; ++p)
            for (int j = 0; j < V; ++j)
                for (int d = 0; d < D; ++d) output[item(p, j, d)] = input[m++];
    } else {
        for (int j = 0; j < V; ++j)
            for (int d = 0; d < D; ++d)
                for (int p = 0; p < P; ++p) output[item(p, j, d)] = input[m++];
    }
}
