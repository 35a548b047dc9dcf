/*
 * Multiplies an RMS value by the square root of three for a delta winding, 10 becoming about
 * 17.32, and otherwise copies it.
 */
#include "emdsdrms01.h"

#include "stardelta.h"

#include <cmath>

extern "C" void emdsdrms01_check(const int* instance, double*, int* ip) {
    kvn::checkWindingConnection("EMDSDRMS01", instance, ip);
}

extern "C" void emdsdrms01_calc(const int*, const double* u, double* o, const double* rp,
                                const int* ip) {
    *o = kvn::deltaConnection(rp, ip) ? std::sqrt(3.0) * *u : *u;
}
