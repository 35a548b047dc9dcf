// The activity registry: submodels integrate the absolute value of their power variables
// over the output evaluations, for energy analyses.
#ifndef KVN_ACTIVITY_H
#define KVN_ACTIVITY_H

#ifdef __cplusplus
extern "C" {
#endif

int activitywanted(void);
void setactivity(int* index, double* activity, const double* power, const char* type,
                 const int* instance, const char* domain, const char* tag);
void setactivity_(int* index, double* activity, const double* power, const int* instance,
                  const char* type, int typeLength, const char* domain, int domainLength,
                  const char* tag, int tagLength);
void freeactivities(void);
int getnactivities(void);
double getactivity(const int* index);
void resetactivities(void);
void printactivities(void);

#ifdef __cplusplus
}
#endif

#endif
