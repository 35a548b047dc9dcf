/*
 * Imposes the signal as the port voltage and hands the current on negated, 3 A becoming -3 A.
 */
#include "ebvs01.h"

// Nothing to test.
extern "C" void ebvs01_check(const int*) {}

extern "C" void ebvs01_calc(const int*, const double*, const double* portCurrent,
                            const double* signal, double* portVoltage, double* outputCurrent) {
    *portVoltage = *signal;
    *outputCurrent = -*portCurrent;
}
