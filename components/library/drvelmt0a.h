// DRVELMT0A: an electric traction motor. The delivered torque follows the command with a
// first-order lag inside a torque envelope against supply voltage and speed; the lost power
// and the envelope come from three 2-D tables (data type 1) or from a rule of constant torque,
// then constant power, then a steep fall just above the maximum speed (data type 2). The
// current is what the supply gives for the mechanical power and the losses.
#ifndef KVN_DRVELMT0A_H
#define KVN_DRVELMT0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvelmt0a_check(const int* instance, double* rp, int* ip, char** tp, int* is, double* torque);
// The shaft speed in rev/min; the second port is not used.
void drvelmt0a_calc(const int* instance, double* lostPower, double* unused, const double* torque,
                    double* torqueDerivative, const double* speed, const double* torqueCommand,
                    double* current, const double* potential1, const double* potential2,
                    double* limitedCommand, double* maximumTorque, double* minimumTorque,
                    double* efficiency, double* rp, int* ip, char** tp, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
