// DRVICE01B: a map-based combustion engine. Its maps come from a directory of table files
// read once by the check: maximum torque (or BMEP), friction, and per combustion mode the
// exhaust temperature, wall heat, equivalence ratio, consumption and four emissions. The
// calculation gives torque, fuel and emission flows with a lag on the mean effective
// pressure, cold-engine factors, idle-speed regulation, fuel cut and a stopped engine.
#ifndef KVN_DRVICE01B_H
#define KVN_DRVICE01B_H

#ifdef __cplusplus
extern "C" {
#endif

// rp (68), ip (8), tp[0] the map directory; rs (5): flow factor, 1/3.6, torque factor,
// maximum-torque map factor, zero-load torque; is (155): the map handles, [153] the
// engine-stopped flag, [154] the temperature zone.
void drvice01b_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                     double* bmep, double* coldFriction, double* fuel);
void drvice01b_calc(const int* instance, double* torque, const double* portSpeed, double* gasFlow,
                    double* exhaustTemperature, double* co, double* hc, double* nox, double* soot,
                    double* equivalenceRatio, double* bmep, double* bmepDerivative,
                    double* coldFriction, double* coldFrictionDerivative, double* demand,
                    const double* modeCommand, const double* wallHeatFactor,
                    const double* idleSpeedCommand, double* wallHeat, const double* notUsed,
                    const double* engineTemperature, double* frictionPower,
                    const double* secondTemperature, double* speed, double* mode, double* load,
                    double* fuelFlow, const double* fuelTotal, double* fuelDerivative,
                    double* power, double* lambda, double* bmepOut, double* efficiency,
                    double* imep, double* fmep, double* lagTime, double* rp, int* ip, char** tp,
                    double* rs, int* is, const int* flag, const double* t);

// (u - x) / tau, tau chosen by the mode and the direction of the change (at least 0.001 s).
void first_order_lag_rate(double* rate, const double* x, const int* mode, const double* u,
                          const double* threshold, const double* tauA, const double* tauB,
                          const double* tauC, const double* tauD);

// The array grown by k values inserted at position; the (possibly moved) array.
double* insert_value_double_(double* array, const int* count, const double* values, const int* k,
                             const int* position);
int* insert_value_int_(int* array, const int* count, const int* values, const int* k,
                       const int* position);

#ifdef __cplusplus
}
#endif

#endif
