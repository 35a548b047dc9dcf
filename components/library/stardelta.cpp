/*
 * Lets a non-zero rp[0] override ip[0], yet the check holds ip[0] to 1 or 2 even when rp[0]
 * decides.
 */
#include "stardelta.h"

#include "submodel.h"

namespace kvn {

bool deltaConnection(const double* rp, const int* ip) {
    if (rp[0] != 0.0) return rp[0] != 1.0;
    return ip[0] == 2;
}

void passStar(double* o3, double* o2, double* o1, const double* u1, const double* u2,
              const double* u3) {
    *o3 = *u1;
    *o2 = *u2;
    *o1 = *u3;
}

void checkWindingConnection(const char* type, const int* instance, const int* ip) {
    SubmodelCheck check(type, *instance);
    check.range(ip[0], 1, 2, "winding connection");
    check.finish();
}

} // namespace kvn
