// The range check of submodel parameters with its standard message.
#ifndef KVN_CHECKVALUE_H
#define KVN_CHECKVALUE_H

#ifdef __cplusplus
extern "C" {
#endif

// Nothing when minimum <= value <= maximum; otherwise (a NaN included) the message naming the
// submodel, and with fatal positive the end of the run.
void checkvalue(double value, double minimum, double maximum, const char* name, int instance,
                const char* message, int fatal);

#ifdef __cplusplus
}
#endif

#endif
