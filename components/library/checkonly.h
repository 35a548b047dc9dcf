// The check functions of the types whose equations the model generator writes into the model
// code: they test nothing and only receive what the data file gave them.
#ifndef KVN_CHECKONLY_H
#define KVN_CHECKONLY_H

#ifdef __cplusplus
extern "C" {
#endif

// These take the instance number alone, while the groups further down add pointers to the values
// given to the instance. C linkage leaves parameter types out of the symbol, so the linker does
// not notice a definition or a generated call whose argument list differs. Change a signature here
// together with its definition and with whatever writes the calls.
void rcon00_check(const int* instance);
void lcon13_check(const int* instance);
void forc_check(const int* instance);
void omegc0_check(const int* instance);
void drvn0c_check(const int* instance);
void ebes11_check(const int* instance);
void eb3n03_check(const int* instance);
void jun3p_check(const int* instance);
void jun3m_check(const int* instance);
void splt0_check(const int* instance);
void mul00_check(const int* instance);
void sgn10_check(const int* instance);
void recei0_check(const int* instance);
void ssink_check(const int* instance);
void ga00_check(const int* instance, double* rp);
void tt010_check(const int* instance, double* rp);
void tt000_check(const int* instance, double* rp);
void vt000_check(const int* instance, double* rp);
void at001_check(const int* instance, double* rp);
void wt000_check(const int* instance, double* rp);
void wt010_check(const int* instance, double* rp);
// The value arrives through a writable pointer although the check leaves it alone, as cons0_check
// shows with its empty body.
void cons0_check(const int* instance, double* value);
void f000_check(const int* instance, double* value);
void t000_check(const int* instance, double* value);
void zfs_1dof_check(const int* instance, double* value);
void ebzv01_check(const int* instance, double* value);
void w000_check(const int* instance, double* speed, double* angle);
void thts1_check(const int* instance, double* temperature);
void uconv0_check(const int* instance, char** tp, double* rs);

#ifdef __cplusplus
}
#endif

#endif
