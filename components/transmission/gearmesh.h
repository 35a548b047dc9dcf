// What the mesh sides of the gear library share (the gear pairs TRGT00C, TRGT00G and the
// idle gears TRIG00A, TRIG00B, TRIG00D): the gear data block a partner publishes, the
// parameters of the mesh in SI units, the parts of the check that test and prepare them, and
// the steps of the calculation: the first-call block that reads the partner, the compliant
// contact, the gear losses with paddling and the loss torque.
#ifndef KVN_GEARMESH_H
#define KVN_GEARMESH_H

#include "submodel.h"

namespace kvn {

// gear_data: the seven values a partner gear publishes (radii in mm, as entered).
enum GearDataField {
    kGearDataWorkingPitchRadius = 0,
    kGearDataTipRadius = 1,
    kGearDataYoungsModulus = 2,
    kGearDataPoissonsRatio = 3,
    kGearDataContactCode = 5
};

// The contact-assumption code of gear_data field 5 from a contact stiffness option and a
// slipping and rolling losses option (1 meaning not modelled for both).
int contactAssumptionCode(int contactStiffness, int losses);
void writeGearData(double* block, double workingPitchRadius, double tipRadius, double young,
                   double poisson, int code);

// Slots of the real store rs and the integer store is that every mesh side uses alike.
enum MeshRealStore {
    kOilDensity = 0,
    kOilKinematicViscosity = 1,
    kOilVolume = 2,
    kOilAbsoluteViscosity = 3,
    kOilViscoPressure = 4,
    kApproachLength = 5,
    kActionLength = 6,
    kPartnerTipRadius = 8,
    kPartnerWorkingPitchRadius = 9,
    kPartnerPitchRadius = 10,
    kEquivalentModulus = 11,
    kPaddlingData = 12 // 13 values: V_p, l, A to F, C1 to C5
};
enum MeshIntegerStore {
    kPaddlingSwitches = 0, // four
    kContactStiffnessCopy = 4,
    kTableSizeX = 5,
    kTableSizeY = 6,
    kEfficiencySpline = 7,
    kEndStopSide1 = 8,
    kEndStopSide2 = 9,
    kMeshZone = 10
};

// The parameters of one mesh side, SI once its check has converted them in place.
struct MeshParameters {
    double module, centreDistance, tipRadius, rootRadius, radius, helixAngle, faceWidth;
    double effectiveWidth, pressureAngle, poisson, young, immersion, constantEfficiency;
    double k1, k2, contactRatio, twoPairFactor, gap, stiffness, damping, dampingLength;
    double hertzRadius, inertia, threshold, viscous;
    int contactStiffness, backlash, losses, paddling, fluid, teeth, elements, geometry;
    int outOfRange, disconHandling;
    int localTipStore; // rs slot of the local tip radius from the geometry
    bool rigid() const { return contactStiffness == 1; }
};

// Check steps: the range tests of the mesh's real parameters as entered, each fatal at once;
// the ranges of the mesh's options; the constant efficiency in [0, 1]; the efficiency table of
// losses options 3 and 4 read into a spline; the compliant contact's parameters and states.
void checkMeshValues(const char* type, int instance, const MeshParameters& entered);
void checkMeshOptions(SubmodelCheck& check, const MeshParameters& p);
void checkConstantEfficiency(SubmodelCheck& check, const MeshParameters& p);
void loadEfficiencyTable(SubmodelCheck& check, const MeshParameters& p, char** tp, int* is);
void checkCompliantContact(SubmodelCheck& check, const MeshParameters& p, const double* x,
                           const double* speed, const double* angle);
// Slipping and rolling losses (losses 5) and paddling (paddling 2) report through outputs
// alone: a model that leaves them unconnected (rolling, paddlingGear null) cannot run them.
void checkOptionOutputs(SubmodelCheck& check, int losses, int paddling, const double* rolling,
                        const double* paddlingGear);
// The oil properties of the fluid into rs 0 to 4 when needed, else zeros.
void readGearOil(int fluid, bool needed, double* rs);

// The states of a compliant mesh and their derivatives, in the store's units (mm, rev/min,
// degree) between calls.
struct MeshStates {
    const double* x;
    double* dx;
    const double* speed;
    double* dspeed;
    const double* angle;
    double* dangle;
};
// A calculation that was not handed the states of its compliant contact ends the run with the
// check's message.
void requireMeshStates(const char* type, int instance, const MeshParameters& p,
                       const MeshStates& states);
// The states of a compliant mesh as its calculation sees them: SI copies of the store's
// values, which the store keeps, and derivatives that go back to the store in its units. A
// rigid mesh has no states: it sees the store's pointers as they are.
class MeshStatesInSI {
  public:
    MeshStatesInSI(const MeshParameters& p, const MeshStates& store);
    MeshStatesInSI(const MeshStatesInSI&) = delete;
    MeshStatesInSI& operator=(const MeshStatesInSI&) = delete;
    const MeshStates& states() const { return view_; }
    void storeDerivatives() const;

  private:
    bool rigid_;
    MeshStates store_;
    double x_ = 0.0, dx_ = 0.0, speed_ = 0.0, dspeed_ = 0.0, angle_ = 0.0, dangle_ = 0.0;
    MeshStates view_;
};

// Evaluation steps.
// The partner's data, E*, the assumption messages, the geometry and the paddling
// coefficients, during the first evaluation of the run.
void meshFirstCall(const char* type, int instance, const MeshParameters& p, const double* gearData,
                   double* rs, int& level);

struct MeshContact {
    double relativeVelocity = 0.0;
    double force = 0.0;
    double stiffness = 0.0;
    double dampingPower = 0.0;
    bool sideKnown = false; // backlash: contact side is set
    double side = 0.0;
    bool pairsKnown = false; // varying stiffness: pairs is set
    double pairs = 0.0;
};
// Outputs of the compliant contact; a null slot is not connected.
struct MeshContactPorts {
    double* stiffness;
    double* dampingPower;
    double* contactSide;
    double* pairs;
};
// The compliant contact at mesh velocity v and gear speed Omega (SI): the relative velocity
// into dx, the contact's outputs into their ports.
MeshContact meshContact(const MeshParameters& p, double velocity, double speed,
                        const MeshStates& states, const MeshContactPorts& ports, const double* rs,
                        int* is);

// Where the loss outputs go; a null slot is not connected.
struct MeshLossPorts {
    double* normalForce = nullptr;
    double* load = nullptr;
    double* reynoldsGear = nullptr;
    double* froudeGear = nullptr;
    double* reynoldsTeeth = nullptr;
    double* froudeTeeth = nullptr;
    double* slipping = nullptr;
    double* rolling = nullptr;
    double* paddlingGear = nullptr;
    double* paddlingTeeth = nullptr;
};
// The gear losses of the losses option (efficiency torque T for options 2 to 4) and the
// paddling losses at speed Omega; gives their power.
double meshLosses(const MeshParameters& p, double force, double speed, double efficiencyTorque,
                  double* rs, int* is, const MeshLossPorts& ports, int& level);

// c_v Omega + (P / Omega) tanh^2(2 Omega / omega_th); 0 at standstill.
double lossTorque(double viscous, double threshold, double speed, double lossPower);
double overallEfficiency(double lossPower, double inputPower);

// The warning line for level 1; the fatal line and the end of the run for level 2.
void finishEvaluation(const char* type, int instance, int level);

// Ports a model leaves unconnected are null: inputs read 0, outputs are skipped.
inline double input(const double* slot) {
    return slot ? *slot : 0.0;
}
inline void output(double* slot, double value) {
    if (slot) *slot = value;
}
void registerActivity(int* index, double* slot, double power, const char* type, const int* instance,
                      const char* kind);

} // namespace kvn

#endif
