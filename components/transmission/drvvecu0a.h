// DRVVECU0A: the control unit of the map-based engine. From the driver's demand, the engine
// speed and water temperature it chooses a regime (driver demand, fuel cut, fuel resume ramp,
// idle-speed regulation) and hands the engine its load demand, idle speed and combustion mode.
#ifndef KVN_DRVVECU0A_H
#define KVN_DRVVECU0A_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: idle-speed gain (% per unit of speed), maximum speed, maximum-speed gain, low-speed load
// gain. ip: out-of-range indicator of the mode map, discontinuity handling, low-speed load
// control (1 on). tp: the combustion-mode map, then the idle speed, the overheating
// coefficient and the fuel resume speed as expressions of Twater. rs[1] the ambient
// temperature; is[0] the mode map, is[1..3] the expressions, is[8] the regime.
void drvvecu0a_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is);
void drvvecu0a_calc(const int* instance, double* loadDemand, double* mode, double* overheating,
                    double* idleSpeed, const double* bmep, const double* speed,
                    double* driverDemand, const double* waterTemperature, double* regime,
                    double* resumeSpeed, double* rp, int* ip, char** tp, double* rs, int* is,
                    const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
