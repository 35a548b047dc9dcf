/*
 * Both models compute state derivatives and outputs from the states and inputs in one pass and
 * keep nothing between calls. The state-space routine is four matrix products over one packed
 * array. The transfer-function routine checks its orders and leading coefficient first, then fills
 * xdot before y, because y reads an entry of xdot.
 */
#include "params/linearmodels.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

#include <cmath>

extern "C" void statespacemodel(const double* u, double* y, const double* x, double* xdot,
                                const double* coefficients, const int* n, const int* m,
                                const int* p) {
    // With n = 2, m = 1 and p = 1, A takes entries 0 to 3, B 4 and 5, C 6 and 7, and D entry 8.
    // With m = 0, B and D take no room and the input loops do nothing.
    const double* a = coefficients;
    const double* b = a + *n * *n;
    const double* c = b + *n * *m;
    const double* d = c + *p * *n;
    for (int i = 0; i < *n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < *n; ++j) sum += a[i * *n + j] * x[j];
        for (int j = 0; j < *m; ++j) sum += b[i * *m + j] * u[j];
        xdot[i] = sum;
    }
    for (int i = 0; i < *p; ++i) {
        double sum = 0.0;
        for (int j = 0; j < *n; ++j) sum += c[i * *n + j] * x[j];
        for (int j = 0; j < *m; ++j) sum += d[i * *m + j] * u[j];
        y[i] = sum;
    }
}

extern "C" void transferfuncmodel(double* y, const double* u, const double* x, double* xdot,
                                  const double* coefficients, const int* denominatorOrder,
                                  const int* numeratorOrder) {
    const int n = *denominatorOrder;
    const int m = *numeratorOrder;
    // Checked on every call: the arrays are sized by these orders.
    if (m > n || m < 0) {
        if (m > n) {
            msgerr("transferfuncmodel - The order of the numerator must not be higher than\n");
            msgerr("transferfuncmodel - the order of the denominator, simulation stops now.\n");
        } else {
            msgerr("transferfuncmodel - The orders must not be negative, simulation stops now.\n");
        }
        msgerr("transferfuncmodel - order of numerator   = %d\n", m);
        msgerr("transferfuncmodel - order of denominator = %d\n", n);
        terminaterun(1);
    }
    const double* numerator = coefficients;
    const double* denominator = coefficients + m + 1;
    if (!std::isfinite(denominator[0]) || denominator[0] == 0.0) {
        msgerr("transferfuncmodel - The leading coefficient of the denominator must be a\n");
        msgerr("transferfuncmodel - non-zero number, simulation stops now.\n");
        msgerr("transferfuncmodel - leading coefficient of denominator = %g\n", denominator[0]);
        terminaterun(1);
    }
    // Here n = 0 forces m = 0, leaving a plain gain without states; xdot[n - 1] below would lie
    // before the array.
    if (n < 1) {
        *y = numerator[0] / denominator[0] * *u;
        return;
    }
    // Coefficients of s^i: denominator[n - i] and numerator[m - i].
    for (int i = 0; i + 1 < n; ++i) xdot[i] = x[i + 1];
    // The denominator equation is solved for the highest derivative. Denominator 2, 3, 4 with x =
    // {1, 2} and u = 12 gives sum = 4 + 6 = 10 and xdot[1] = (12 - 10) / 2 = 1.
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += denominator[n - i] * x[i];
    xdot[n - 1] = (*u - sum) / denominator[0];
    if (m == 0) {
        *y = numerator[0] * x[0];
        return;
    }
    // The top term needs the m-th derivative: xdot[m - 1] equals x[m] when m < n, and when m = n
    // it is the value just solved for, so the input then reaches y directly.
    double output = 0.0;
    for (int j = 0; j < m; ++j) output += numerator[m - j] * x[j];
    *y = output + numerator[0] * xdot[m - 1];
}
