// The mission-profile store: vehicle-level values and data-file names that the mission
// profile publishes for the drive submodels that have no port to it (sensor, driver, engine).
// A value counts only once it was set; reading one that never was means the model lacks its
// mission profile, and ends the run. Values keep their writer's units.
#ifndef KVN_GLOBALVARIABLES_H
#define KVN_GLOBALVARIABLES_H

#ifdef __cplusplus
extern "C" {
#endif

void setSpeed(const double* value);
void setWindSpeed(const double* value);
void setRoadSlope(const double* value);
void setAirDensity(const double* value);
void setAmbientTemperature(const double* value);
void setGearRatio(const double* value);
void setDataOutOfRangeMode(const int* value);
void setDiscontinuityHandling(const int* value);
void setVehicleLoadType(const int* value);

double getSpeed(void);
double getWindSpeed(void);
double getRoadSlope(void);
double getAirDensity(void);
double getAmbientTemperature(void);
double getGearRatio(void);
int getDataOutOfRangeMode(void);
int getDiscontinuityHandling(void);
int getVehicleLoadType(void);

// The store keeps its own copy of the name; a null name leaves the name undefined.
void setSlopeFilename(const char* name);
void setGearRatioFilename(const char* name);
void setVelocityFilename(const char* name);
void setMaxVelocityFilename(const char* name);
void setStopsFilename(const char* name);
void setLoadFilename(const char* name);

// A fresh heap copy of the name into *name, which the caller frees.
void getSlopeFilename(char** name);
void getGearRatioFilename(char** name);
void getVelocityFilename(char** name);
void getMaxVelocityFilename(char** name);
void getStopsFilename(char** name);
void getLoadFilename(char** name);

#ifdef __cplusplus
}
#endif

#endif
