// DYNDUP2: vector duplicator.
#include "dyndup2.h"
#include "submodel.h"

#include <algorithm>

extern "C" void dyndup2_check(const int* instance, const int*, const int*, const int*, int* ip) {
    kvn::SubmodelCheck check("DYNDUP2", *instance);
    check.range(ip[0], 1, 1, "icon control");
    check.finish();
}

extern "C" void dyndup2_calc(const int*, const int* copies, const int* rows, const int* columns,
                             double* output, const double* input, const int*) {
    // One factor is widened first, so the product is formed in long.
    const long m = static_cast<long>(*rows) * *columns;
    if (m <= 0) return;
    // Copy k starts at k * m: with m = 3 and two copies, the input fills output 0 to 2, then 3 to
    // 5.
    for (int k = 0; k < *copies; ++k) std::copy(input, input + m, output + k * m);
}
