// The check functions of the transmission types whose equations the model generator writes
// into the model code.
#ifndef KVN_TRANSMISSIONCHECKONLY_H
#define KVN_TRANSMISSIONCHECKONLY_H

#ifdef __cplusplus
extern "C" {
#endif

// Connectors without parameters: nothing to test.
void torqc_check(const int* instance);
void trdi0a_check(const int* instance);
void drvn0a_check(const int* instance);
void splt1_check(const int* instance);

// DRVBAT0A: a battery terminal voltage read from the data file into the store; the second
// slot is the voltage, the others are not used.
void drvbat0a_check(const int* instance, double* notUsed1, double* voltage, double* notUsed2,
                    double* notUsed3);

#ifdef __cplusplus
}
#endif

#endif
