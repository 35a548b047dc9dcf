/*
 * Tests a submodel parameter against inclusive bounds and reports a value outside them, ending the
 * run on request.
 */
#include "params/checkvalue.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

extern "C" void checkvalue(double value, double minimum, double maximum, const char* name,
                           int instance, const char* message, int fatal) {
    // Written as a test for being inside, because a NaN fails both comparisons.
    if (value >= minimum && value <= maximum) return;
    msgerr("\nSubmodel %s instance %d\n%s\nValue is %g\n\n", name ? name : "", instance,
           message ? message : "", value);
    if (fatal > 0) {
        msgerr("Terminating program\n\n");
        terminaterun(1);
    }
}
