// SIGZPID00: sampled PID controller. At each sample instant it computes the proportional,
// integral and derivative terms of the sampled error, their sum and an optionally limited
// output with one of three anti-windup methods; between samples everything holds.
#ifndef KVN_SIGZPID00_H
#define KVN_SIGZPID00_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: Kp, Ki, Kd, anti-windup gain Kaw, sample period T, minimum and maximum output.
// ip: controller type (1 PID, 2 PI, 3 PD, 4 P), integration method (1 previous sample,
// 2 current sample, 3 trapezoidal), limit output (1 no, 2 yes), anti-windup method
// (1 undo the step when limited, 2 also when the last sample was limited in the step's
// direction, 3 back-calculation with Kaw).
// is: first-sample flag, saturation side of the last sample (anti-windup method 2).
// The output and the three terms are discrete variables of the model; the check receives them
// and leaves their data-file values.
void sigzpid00_check(const int* instance, double* rp, int* ip, int* is, double* output,
                     double* integral, double* proportional, double* derivative);
void sigzpid00_calc(const int* instance, double* output, const double* error, double* integral,
                    double* proportional, double* derivative, double* nextSample,
                    double* currentSample, double* previousSample, const double* rp, const int* ip,
                    int* is, const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
