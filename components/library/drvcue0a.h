// DRVCUE0A: the torque command unit of an electric drive. It turns the accelerator and brake
// commands into a machine torque command, limited by the machine's torque envelope against
// supply voltage and speed, and a friction-brake command for what regeneration cannot take.
// Sampled with a fixed period; the sample instants are time events.
#ifndef KVN_DRVCUE0A_H
#define KVN_DRVCUE0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvcue0a_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is);
// The machine speed in rev/min, positive in the driving sense of the torque command (a
// regenerative torque opposes it); the auxiliary output is always 0.
void drvcue0a_calc(const int* instance, double* torqueCommand, double* frictionBrake,
                   const double* accelerator, const double* brake, const double* speed,
                   double* auxiliary, const double* potential1, const double* potential2,
                   double* rp, int* ip, char** tp, double* rs, int* is, const int* flag,
                   const double* t);

#ifdef __cplusplus
}
#endif

#endif
