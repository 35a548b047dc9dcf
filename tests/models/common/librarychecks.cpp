// The wrapped check functions of the component-library types whose blocks the model tests
// read back: each records what it received, then calls the check itself. The link options of
// kvn_recorded_checks route the generated models' calls here.
#include "recordedchecks.h"

using recordedchecks::record;

namespace {

// A type whose blocks are reals alone (transducers, gains, switches).
void reals(const char* type, const int* instance, const double* rp, int n) {
    // The null pointers go with counts of 0, so the integer and text lists of these types are
    // recorded empty.
    record(type, *instance, rp, n, nullptr, 0, nullptr, 0);
}

} // namespace

extern "C" {

// With the linker's --wrap option for a symbol, calls to it go to the __wrap_ function and a
// __real_ reference reaches the original definition. C linkage carries no parameter types, so a
// declaration here that differs from the check's own would still link and pass wrong arguments.
void __real_fr1r000_check(const int*, double*, int*, double*, int*);
void __real_rl04_check(const int*, double*, int*, double*, int*, double*, double*);
void __real_tt010_check(const int*, double*);
void __real_tt000_check(const int*, double*);
void __real_vt000_check(const int*, double*);
void __real_at001_check(const int*, double*);
void __real_wt000_check(const int*, double*);
void __real_wt010_check(const int*, double*);
void __real_ga00_check(const int*, double*);
void __real_sat0_check(const int*, double*, int*);
void __real_switch01_check(const int*, double*, int*);
void __real_int0_check(const int*, double*, double*);
void __real_ebct00_check(const int*, double*, double*);
void __real_trig0_check(const int*, double*, int*, double*);
void __real_fx00_check(const int*, char**, int*);
void __real_fxy0_check(const int*, char**, int*);
void __real_fxa01_check(const int*, double*, int*, char**, int*);
void __real_ebr01_check(const int*, double*, int*, double*, int*);
void __real_ebr02_check(const int*, double*, int*, double*, int*);
void __real_drvgvs0a_check(const int*, double*, int*, double*, int*);
void __real_emdsdu01_check(const int*, double*, int*);
void __real_emdsdi01_check(const int*, double*, int*);
void __real_emdsdrms01_check(const int*, double*, int*);

// Recording comes first because the check gets rp and ip through non-const pointers and may change
// them; the record then keeps the values as read. The counts 4 and 2 say how much is copied, so
// they must not exceed the arrays and must match the block a test expects. This order holds for
// the other wrappers too.
void __wrap_fr1r000_check(const int* n, double* rp, int* ip, double* rs, int* is) {
    record("FR1R000", *n, rp, 4, ip, 2, nullptr, 0);
    __real_fr1r000_check(n, rp, ip, rs, is);
}
void __wrap_rl04_check(const int* n, double* rp, int* ip, double* rs, int* is, double* speed,
                       double* angle) {
    // Five reals and one integer are kept; speed and angle go to the check alone.
    record("RL04", *n, rp, 5, ip, 1, nullptr, 0);
    __real_rl04_check(n, rp, ip, rs, is, speed, angle);
}
// The type text becomes part of the key: instance 3 is found under "TT010 #3", the spelling a test
// has to use.
void __wrap_tt010_check(const int* n, double* rp) {
    reals("TT010", n, rp, 2);
    __real_tt010_check(n, rp);
}
void __wrap_tt000_check(const int* n, double* rp) {
    reals("TT000", n, rp, 2);
    __real_tt000_check(n, rp);
}
void __wrap_vt000_check(const int* n, double* rp) {
    reals("VT000", n, rp, 2);
    __real_vt000_check(n, rp);
}
void __wrap_at001_check(const int* n, double* rp) {
    reals("AT001", n, rp, 2);
    __real_at001_check(n, rp);
}
void __wrap_wt000_check(const int* n, double* rp) {
    reals("WT000", n, rp, 2);
    __real_wt000_check(n, rp);
}
void __wrap_wt010_check(const int* n, double* rp) {
    reals("WT010", n, rp, 2);
    __real_wt010_check(n, rp);
}
void __wrap_ga00_check(const int* n, double* rp) {
    reals("GA00", n, rp, 1);
    __real_ga00_check(n, rp);
}
// Only the two reals are recorded; is goes to the check and leaves no trace in the record.
void __wrap_sat0_check(const int* n, double* rp, int* is) {
    reals("SAT0", n, rp, 2);
    __real_sat0_check(n, rp, is);
}
void __wrap_switch01_check(const int* n, double* rp, int* is) {
    reals("SWITCH01", n, rp, 1);
    __real_switch01_check(n, rp, is);
}
// The record holds the one real, not the state, so a test has to read the state elsewhere.
void __wrap_int0_check(const int* n, double* rp, double* state) {
    reals("INT0", n, rp, 1);
    __real_int0_check(n, rp, state);
}
void __wrap_ebct00_check(const int* n, double* rp, double* measured) {
    reals("EBCT00", n, rp, 2);
    __real_ebct00_check(n, rp, measured);
}
void __wrap_trig0_check(const int* n, double* rp, int* ip, double* output) {
    record("TRIG0", *n, rp, 4, ip, 1, nullptr, 0);
    __real_trig0_check(n, rp, ip, output);
}
// The text is copied into a string, so a later change to the buffer behind tp[0] does not alter
// the record.
void __wrap_fx00_check(const int* n, char** tp, int* is) {
    record("FX00", *n, nullptr, 0, nullptr, 0, tp, 1);
    __real_fx00_check(n, tp, is);
}
void __wrap_fxy0_check(const int* n, char** tp, int* is) {
    record("FXY0", *n, nullptr, 0, nullptr, 0, tp, 1);
    __real_fxy0_check(n, tp, is);
}
void __wrap_fxa01_check(const int* n, double* rp, int* ip, char** tp, int* is) {
    record("FXA01", *n, rp, 2, ip, 7, tp, 4);
    __real_fxa01_check(n, rp, ip, tp, is);
}
void __wrap_ebr01_check(const int* n, double* rp, int* ip, double* rs, int* is) {
    record("EBR01", *n, rp, 5, ip, 1, nullptr, 0);
    __real_ebr01_check(n, rp, ip, rs, is);
}
// Same shape as EBR01, five reals and one integer; the type in the key keeps instance 1 of each
// apart, but a test needs different values in the two blocks to notice a swap.
void __wrap_ebr02_check(const int* n, double* rp, int* ip, double* rs, int* is) {
    record("EBR02", *n, rp, 5, ip, 1, nullptr, 0);
    __real_ebr02_check(n, rp, ip, rs, is);
}
void __wrap_drvgvs0a_check(const int* n, double* rp, int* ip, double* rs, int* is) {
    record("DRVGVS0A", *n, rp, 1, ip, 1, nullptr, 0);
    __real_drvgvs0a_check(n, rp, ip, rs, is);
}
void __wrap_emdsdu01_check(const int* n, double* rp, int* ip) {
    record("EMDSDU01", *n, rp, 1, ip, 1, nullptr, 0);
    __real_emdsdu01_check(n, rp, ip);
}
void __wrap_emdsdi01_check(const int* n, double* rp, int* ip) {
    record("EMDSDI01", *n, rp, 1, ip, 1, nullptr, 0);
    __real_emdsdi01_check(n, rp, ip);
}
// Shares its shape of one real and one integer with the two wrappers above and DRVGVS0A, so their
// blocks too need values that differ.
void __wrap_emdsdrms01_check(const int* n, double* rp, int* ip) {
    record("EMDSDRMS01", *n, rp, 1, ip, 1, nullptr, 0);
    __real_emdsdrms01_check(n, rp, ip);
}

} // extern "C"
