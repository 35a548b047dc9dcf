/*
 * Halves e until 1.0 + e rounds to 1.0, then returns twice that e, the last value that still
 * counted; volatile keeps the sums at double precision.
 */
#include "engine/getmacheps.h"

extern "C" double getmacheps(void) {
    volatile double e = 0.5;
    volatile double sum = 1.0 + e;
    while (sum != 1.0) {
        e = e * 0.5;
        sum = 1.0 + e;
    }
    return 2.0 * e;
}
