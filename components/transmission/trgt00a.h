// TRGT00A: the teeth of a gear on a shaft whose mesh model lives in the meshing gear: its
// check publishes the gear's data with the contact assumption chosen, its calculation turns
// the mesh force into a torque on the shaft and adds paddling and viscous friction. The
// shaft speed in rev/min; SI units otherwise.
#ifndef KVN_TRGT00A_H
#define KVN_TRGT00A_H

#ifdef __cplusplus
extern "C" {
#endif

// gearData: the first of the seven slots this gear publishes to the mesh side.
// paddlingGear: the paddling-loss output of the calculation (null when the model has none).
void trgt00a_check(const int* instance, double* rp, int* ip, double* rs, int* is, double* gearData,
                   double* paddlingGear);
void trgt00a_calc(const int* instance, const double* force, double* torque, const double* speed,
                  const double* torqueIn, double* reynoldsGear, double* froudeGear,
                  double* reynoldsTeeth, double* froudeTeeth, double* paddlingGear,
                  double* paddlingTeeth, double* totalLoss, double* dissipation, double* rp,
                  int* ip, double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
