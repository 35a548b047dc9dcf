// DRVMP1A: the mission profile. It turns a driving cycle (a standard one from the cycle folder,
// or the user's own files) into the target vehicle speed of time, and publishes the ambient
// values, the out-of-range mode and the cycle's file names in the mission-profile store. At
// most one instance per model.
#ifndef KVN_DRVMP1A_H
#define KVN_DRVMP1A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvmp1a_check(const int* instance, double* rp, int* ip, char** tp, int* is);
void drvmp1a_calc(const int* instance, double* speed, double* rp, int* ip, char** tp, int* is,
                  const double* t);

#ifdef __cplusplus
}
#endif

#endif
