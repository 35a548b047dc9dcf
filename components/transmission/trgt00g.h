// TRGT00G: the gear pair of TRGT00C on a gear that is also the partner of a second mesh: its
// check publishes its own gear data, and its calculation takes the second mesh's force.
#ifndef KVN_TRGT00G_H
#define KVN_TRGT00G_H

#ifdef __cplusplus
extern "C" {
#endif

// gearData: the first of the seven slots this gear publishes to its second mesh.
void trgt00g_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                   double* gearData, double* angles, double* x, double* speed, double* angle,
                   double* rolling, double* paddlingGear);
void trgt00g_calc(const int* instance, const double* secondForce, double* portSpeed,
                  const double* torqueA, double* force, const double* velocity,
                  const double* gearData, const double* torqueB, double* efficiency,
                  double* normalForce, double* load, double* reynoldsGear, double* froudeGear,
                  double* reynoldsTeeth, double* froudeTeeth, double* slipping, double* rolling,
                  double* paddlingGear, double* paddlingTeeth, double* totalLoss, double* x,
                  double* dx, double* speed, double* dspeed, double* angle, double* dangle,
                  double* stiffness, double* dampingPower, double* dissipation, double* kinetic,
                  double* potential, double* contactSide, double* pairs, double* rp, int* ip,
                  char** tp, double* rs, int* is);
double trgt00g_outputs(const int* instance, const double* velocity, double* speed, double* rp,
                       int* ip, char** tp, double* rs, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
