/*
 * Reports an allocation failure on stderr and ends the run, printing a null function name as
 * empty.
 */
#include "engine/memoryerror.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

extern "C" void memoryerror(const char* function) {
    msgprint(stderr, "\n\nCould not allocate storage in %s\n", function ? function : "");
    msgprint(stderr, "Terminating program\n");
    terminaterun(1);
}
