// Dog-clutch engagement: a gearshift sleeve's dogs meeting the dogs of a ring or idle gear, in
// the plane of the tangential displacement at the dog radius (xt = R theta) and the axial
// position. Each routine classifies the geometry into a contact state (2 free, -1 chamfer
// contact on the first side, +1 on the second, 0 engaged on the flanks), takes the contact
// force of the active contact from dog_contact_force and gives the axial force and the
// torque it transmits; a change of state is reported as a discontinuity. Every argument is
// passed by address; the int arguments are the contact states kept between calls.
#ifndef KVN_CHAMF2CHAMF_H
#define KVN_CHAMF2CHAMF_H

#ifdef __cplusplus
extern "C" {
#endif

// A spring-damper contact: F = k x + (1 - exp(-x / x0)) c v while the penetration x is not
// negative, nothing otherwise; contact is decided at the deciding phase and held between.
void dog_contact_force(const double* x, const double* v, const double* k, const double* c,
                       const double* x0, double* force, int* contact);

// One chamfer direction (cs, sn) and flanks a sleeve dog width w1 and a gap w2 apart.
// projections: four doubles; contacts: flank 1, flank 2, chamfer side -1, side +1.
void chamf2chamf(const double* theta, const double* omega, const double* p1, const double* u1,
                 const double* p2, const double* u2, const double* w1, const double* w2,
                 const double* p3, const double* k, const double* c, const double* x0,
                 const double* cs, const double* sn, const double* radius, const double* notUsed,
                 const double* clearance, double* xt, double* xa, double* projection1,
                 double* projection2, double* projection3, double* projection4, double* state,
                 double* axialForce, double* torque, int* flank1, int* flank2, int* side1,
                 int* side2);

// Two chamfer directions, with friction mu smoothed over the sliding speed vf.
void chamf2chamf2(const double* theta, const double* omega, const double* p1, const double* u1,
                  const double* p2, const double* u2, const double* w1, const double* w2,
                  const double* p3, const double* k, const double* c, const double* x0,
                  const double* cs1, const double* sn1, const double* cs2, const double* sn2,
                  const double* radius, const double* notUsed, const double* clearance,
                  const double* mu, const double* vf, double* xt, double* xa, double* projection1,
                  double* projection2, double* projection3, double* projection4, double* state,
                  double* axialForce, double* frictionForce, double* torque, int* flank1,
                  int* flank2, int* side1, int* side2);

// Two chamfer pairs given by slopes, on the plane and clearance of chamf2chamf: t1 and t2 the
// sleeve's and the gear's chamfers on side -1, t3 and t4 on side +1; the steeper chamfer of a
// side carries the contact. Outputs: xt, xa, the state, the axial force, the friction force,
// the torque, the contact angle, the penetration, the contact force and the share of the
// axial force that a cone of half angle coneAngle takes at the speed coneSpeed.
void chamf2chamf3(const double* theta, const double* omega, const double* p1, const double* u1,
                  const double* p2, const double* u2, const double* w1, const double* w2,
                  const double* p3, const double* k, const double* c, const double* x0,
                  const double* t1, const double* t2, const double* t3, const double* t4,
                  const double* radius, const double* clearance, const double* mu, const double* vf,
                  const double* coneAngle, const double* coneSpeed, double* xt, double* xa,
                  double* state, double* axialForce, double* frictionForce, double* torque,
                  double* angle, double* penetration, double* contactForce, double* coneShare,
                  int* flank1, int* flank2, int* side1, int* side2);

// As chamf2chamf3, with the contact angle from its own slope and a torque without friction.
void chamf2chamf4(const double* theta, const double* omega, const double* p1, const double* u1,
                  const double* p2, const double* u2, const double* w1, const double* w2,
                  const double* p3, const double* k, const double* c, const double* x0,
                  const double* t1, const double* t2, const double* t3, const double* t4,
                  const double* contactSlope, const double* radius, const double* clearance,
                  const double* mu, const double* vf, const double* coneAngle,
                  const double* coneSpeed, double* xt, double* xa, double* state,
                  double* axialForce, double* frictionForce, double* torque, double* angle,
                  double* penetration, double* contactForce, double* coneShare, int* flank1,
                  int* flank2, int* side1, int* side2);

// Dog profiles given by slopes: t1 to t4 the chamfers, t5 the flanks; W the sleeve dog width,
// G the gap, h1 and h2 the chamfer heights. Outputs: xt, xa, the axial force, the contact
// force, the friction force, the torque, the contact angle, the penetration and its rate.
void chamf2chamf5(const double* theta, const double* omega, const double* p1, const double* u1,
                  const double* p2, const double* u2, const double* width, const double* gap,
                  const double* p3, const double* k, const double* c, const double* x0,
                  const double* t1, const double* t2, const double* t3, const double* t4,
                  const double* t5, const double* radius, const double* mu, const double* vf,
                  double* xt, double* xa, const double* h1, const double* h2, double* axialForce,
                  double* contactForce, double* frictionForce, double* torque, double* angle,
                  double* penetration, double* normalSpeed, int* state, int* side1, int* side2,
                  int* flank1, int* flank2);

// As chamf2chamf5 without the flank margin, and with a last output that is 1 after a first
// evaluation whose dogs start inside each other's profile (with a message).
void chamf2chamf6(const double* theta, const double* omega, const double* p1, const double* u1,
                  const double* p2, const double* u2, const double* width, const double* gap,
                  const double* p3, const double* k, const double* c, const double* x0,
                  const double* t1, const double* t2, const double* t3, const double* t4,
                  const double* t5, const double* radius, const double* mu, const double* vf,
                  double* xt, double* xa, const double* h1, const double* h2, double* axialForce,
                  double* contactForce, double* frictionForce, double* torque, double* angle,
                  double* penetration, double* normalSpeed, int* state, int* side1, int* side2,
                  int* flank1, int* flank2, int* penetrated);

#ifdef __cplusplus
}
#endif

#endif
