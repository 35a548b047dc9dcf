// The driver control laws of the drive library: accelerator and brake commands from the error
// between a target vehicle velocity and the measured one. An acceleration loop and a braking
// loop each add an anticipative term on a target acceleration, a proportional term on the
// error and an integral term whose state the caller integrates (and which the law resets
// through its variable while its loop is idle). A braking mode with hysteresis picks the loop:
// it is decided in initialising evaluations only, and a change of its condition is reported
// as a discontinuity.
//
// The laws differ in their feed-forward terms and limits: law 1 feeds the target acceleration
// forward and limits both commands to [0, 1]; law 2 also takes the target velocity a short
// time ahead and damps the accelerator's feed-forward while the target slows; laws 3 and 4 use
// the slopes of the target over the anticipation horizon, leave the limits to the caller, and
// law 3 fades the accelerator out as the target deceleration passes 0.3 to 0.35 per second.
#ifndef KVN_DRIVERLAWS_H
#define KVN_DRIVERLAWS_H

#ifdef __cplusplus
extern "C" {
#endif

// error = target - measured velocity; bandRatio the relative overspeed band that enters the
// braking mode; the acceleration loop works while enable is not 0. mode is 1 while braking,
// heldAcceleration 1 while the acceleration loop is held; the limiter states belong to the
// two output limits.
void driver_law_1(const double* error, const double* target, const double* targetAcceleration,
                  const double* ka, const double* kp, const double* ki, const double* kab,
                  const double* kpb, const double* kib, const double* bandRatio,
                  const double* enable, double* accelerationIntegralDerivative,
                  double* accelerationIntegral, double* brakingIntegralDerivative,
                  double* brakingIntegral, int* mode, int* heldAcceleration, int* brakeLimiter,
                  int* acceleratorLimiter, double* accelerator, double* brake);

// ahead: the target velocity a short time ahead.
void driver_law_2(const double* error, const double* target, const double* ahead,
                  const double* targetAcceleration, const double* ka, const double* kp,
                  const double* ki, const double* kab, const double* kpb, const double* kib,
                  const double* bandRatio, const double* enable,
                  double* accelerationIntegralDerivative, double* accelerationIntegral,
                  double* brakingIntegralDerivative, double* brakingIntegral, int* mode,
                  int* heldAcceleration, int* brakeLimiter, int* acceleratorLimiter,
                  double* accelerator, double* brake);

// halfHorizonSlope and horizonSlope: the target's slopes over half the anticipation horizon
// and over all of it. The two unused ints keep the callers' argument lists.
void driver_law_3(const double* error, const double* target, const double* ahead,
                  const double* targetAcceleration, const double* halfHorizonSlope,
                  const double* horizonSlope, const double* ka, const double* kp, const double* ki,
                  const double* kab, const double* kpb, const double* kib, const double* bandRatio,
                  const double* enable, double* accelerationIntegralDerivative,
                  double* accelerationIntegral, double* brakingIntegralDerivative,
                  double* brakingIntegral, int* mode, int* heldAcceleration, int* unused1,
                  int* unused2, double* accelerator, double* brake);
void driver_law_4(const double* error, const double* target, const double* ahead,
                  const double* targetAcceleration, const double* halfHorizonSlope,
                  const double* horizonSlope, const double* ka, const double* kp, const double* ki,
                  const double* kab, const double* kpb, const double* kib, const double* bandRatio,
                  const double* enable, double* accelerationIntegralDerivative,
                  double* accelerationIntegral, double* brakingIntegralDerivative,
                  double* brakingIntegral, int* mode, int* heldAcceleration, int* unused1,
                  int* unused2, double* accelerator, double* brake);

// A second-order lag of gain K, natural frequency w and damping z: y'' = (K u - y) w^2 -
// 2 z w y', as two first-order equations in the rate y' and the output y.
void second_order_filter(const double* u, const double* w, const double* gain,
                         const double* damping, double* rateDerivative, const double* rate,
                         double* outputDerivative, const double* output);

#ifdef __cplusplus
}
#endif

#endif
