// DRVGVS0A: one vehicle-level variable of the mission-profile store as a signal: the vehicle
// speed, the gearbox ratio of the driving cycle (a step function of time whose steps are time
// events, taken a lead time early), the air density, the wind speed or the ambient
// temperature.
#ifndef KVN_DRVGVS0A_H
#define KVN_DRVGVS0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvgvs0a_check(const int* instance, double* rp, int* ip, double* rs, int* is);
void drvgvs0a_calc(const int* instance, double* output, double* rp, int* ip, double* rs, int* is,
                   const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
