// DRVBAT01C: a traction battery of identical banks, each a string of cells. The cell's
// open-circuit voltage and internal resistance are tables against the depth of discharge; the
// terminal voltage follows the loaded voltage with a first-order lag; the state of charge
// (percent) stops at full and at empty; the charge state counts the charge delivered (A.h).
#ifndef KVN_DRVBAT01C_H
#define KVN_DRVBAT01C_H

#ifdef __cplusplus
extern "C" {
#endif

void drvbat01c_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                     double* negativePotential, double* terminalVoltage, double* stateOfCharge,
                     double* charge);
// The pack's open-circuit voltage at the state of charge; the cell's is kept in rs[0].
double drvbat01c_outputs(const int* instance, const double* stateOfCharge, double* rp, int* ip,
                         char** tp, double* rs, int* is, const int* flag);
// The current is positive into the battery; the open-circuit voltage argument is not read
// (the cell's of the latest outputs call is).
void drvbat01c_calc(const int* instance, const double* terminalVoltage,
                    double* terminalVoltageDerivative, const double* current,
                    const double* openCircuitVoltage, double* stateOfCharge,
                    double* stateOfChargeDerivative, double* depthOfDischarge, const double* charge,
                    double* chargeDerivative, double* rp, int* ip, char** tp, double* rs, int* is,
                    const int* flag);

#ifdef __cplusplus
}
#endif

#endif
