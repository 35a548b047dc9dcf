// Delta: from the wanted voltages of the three windings to terminal potentials of zero mean
// whose differences are those voltages (o3 - o2 = u1, o2 - o1 = u2); the third winding
// voltage follows from the other two.
#include "emdsdu01.h"

#include "stardelta.h"

extern "C" void emdsdu01_check(const int* instance, double*, int* ip) {
    kvn::checkWindingConnection("EMDSDU01", instance, ip);
}

extern "C" void emdsdu01_calc(const int*, double* o3, double* o2, double* o1, const double* u1,
                              const double* u2, const double* u3, const double* rp, const int* ip) {
    if (!kvn::deltaConnection(rp, ip)) return kvn::passStar(o3, o2, o1, u1, u2, u3);
    *o3 = 0.6666666666666666 * *u1 + 0.3333333333333333 * *u2;
    *o2 = -0.3333333333333333 * *u1 + 0.3333333333333333 * *u2;
    *o1 = -0.3333333333333333 * *u1 - 0.6666666666666666 * *u2;
}
