/*
 * Holds one process-wide gravity value, 9.80665 until setgravity replaces it.
 */
#include "engine/gravity.h"

namespace {
double gravity = 9.80665;
}

extern "C" double getgravity(void) {
    return gravity;
}
extern "C" void setgravity(const double* g) {
    gravity = *g;
}
