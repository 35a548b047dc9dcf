// EMDSMPETCC01: current control of a permanent-magnet synchronous machine in the rotating
// d-q frame (power-invariant components). From the torque command, the measured currents,
// the speed and the available voltage it chooses the current references under a current
// and a voltage limit, in one of six control states, and gives the d and q voltage
// commands of two PI current controllers with decoupling terms.
#ifndef KVN_EMDSMPETCC01_H
#define KVN_EMDSMPETCC01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: current limit ilim (RMS), Rs0, Ls (smooth rotor), Lsd and Lsq (salient rotor), magnet
// flux linkage Phi0, PI time constants Taud and Tauq. ip: rotor type (1 smooth, 2 salient),
// pole pairs. rs: the cycle counter of the current angle. is: the state of the last
// decision, the two once-only warnings.
void emdsmpetcc01_check(const int* instance, double* rp, int* ip, double* rs, int* is, double* xd,
                        double* xq);
// The speed in rev/min, the current angle out in degrees, the state out as 1 to 6.
void emdsmpetcc01_calc(const int* instance, const double* id, const double* iq, const double* speed,
                       double* vq, double* vd, const double* urms, const double* torqueCommand,
                       double* idRef, double* iqRef, double* angle, double* state, const double* xd,
                       double* dxd, double* proportionalD, const double* xq, double* dxq,
                       double* proportionalQ, const double* rp, const int* ip, double* rs, int* is,
                       const int* flag);

// The residuals of the operating-point searches; they read the quantities of the
// calculation in progress.
double emdsmpetcc01_residual_limits(double* x);
double emdsmpetcc01_residual_2(double* x);
double emdsmpetcc01_residual_2_5d(double* x);
double emdsmpetcc01_residual_3(double* x);
double emdsmpetcc01_residual_5(double* x);

// The two mechanical speeds at which the current pair (Id, Iq) reaches the voltage limit:
// status 1 two roots, 0 a double root, 2 none (both speeds 0).
void pmsm_limit_speeds(const double* Ld, const double* Id, const double* Umax, const double* Rs,
                       const double* Lq, const double* Iq, const double* Phi, const int* p,
                       double* first, double* second, int* status);

#ifdef __cplusplus
}
#endif

#endif
