// CONTTF0: continuous transfer function through the run-time's controllable canonical form.
#include "conttf0.h"
#include "submodel.h"

namespace {

constexpr int kMaxOrder = 10000;

// An order must be the one the compiled sizes give, itself within [0..10000].
bool orderFits(int order, int compiled) {
    return compiled >= 0 && compiled <= kMaxOrder && order == compiled;
}

void testOrder(kvn::SubmodelCheck& check, int order, int compiled, const char* title) {
    if (compiled < 0 || compiled > kMaxOrder)
        check.fail("\n%s must be in range [0..%d].\n", title, kMaxOrder);
    else
        check.range(order, compiled, compiled, title);
}

} // namespace

extern "C" void conttf0_check(const int* instance, const int* realCount, const int* stateCount,
                              double* rp, int* ip, double*, double*) {
    kvn::SubmodelCheck check("CONTTF0", *instance);
    const int n = ip[0];
    const int d = ip[1];
    const int numeratorCompiled = *realCount - *stateCount - 2;
    if (d < n)
        check.fail("\nThe numerator order (%d) must be lower or equal to the denominator order "
                   "(%d).\n",
                   n, d);
    // The coefficients are looked at only once the orders are known to fit the arrays.
    if (orderFits(n, numeratorCompiled) && orderFits(d, *stateCount) && n <= d) {
        if (d == 0 && rp[n + 1] == 0.0) check.fail("\nThe coefficient A0 must not be zero.\n");
        if (d > 0 && rp[n + d + 1] == 0.0)
            check.fail("\nThe coefficient A%d must not be zero.\n", d);
    }
    testOrder(check, n, numeratorCompiled, "numerator order");
    testOrder(check, d, *stateCount, "denominator order");
    if (static_cast<long long>(n) + d + 2 < 0)
        check.fail("Size of real stores array must be positive.\n");
    check.finish();
}

extern "C" void conttf0_calc(const int*, double* y, const double* u, const double* firstState,
                             double* firstDerivative, const double* rp, const int* ip, double* rs) {
    const int n = ip[0];
    const int d = ip[1];
    // The service takes the coefficients by descending powers.
    for (int i = 0; i <= n; ++i) rs[i] = rp[n - i];
    for (int j = 0; j <= d; ++j) rs[n + 1 + j] = rp[n + d + 1 - j];
    transferfuncmodel(y, u, firstState, firstDerivative, rs, &d, &n);
}
