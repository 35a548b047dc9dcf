// Delta: from the three line currents to the currents of the windings, without a current
// circulating in the delta; the second line current follows from the other two.
#include "emdsdi01.h"

#include "stardelta.h"

extern "C" void emdsdi01_check(const int* instance, double*, int* ip) {
    kvn::checkWindingConnection("EMDSDI01", instance, ip);
}

extern "C" void emdsdi01_calc(const int*, double* o3, double* o2, double* o1, const double* u1,
                              const double* u2, const double* u3, const double* rp, const int* ip) {
    if (!kvn::deltaConnection(rp, ip)) return kvn::passStar(o3, o2, o1, u1, u2, u3);
    *o3 = 0.6666666666666666 * *u1 + 0.3333333333333333 * *u3;
    *o2 = -0.3333333333333333 * *u1 - 0.6666666666666666 * *u3;
    *o1 = -0.3333333333333333 * *u1 + 0.3333333333333333 * *u3;
}
