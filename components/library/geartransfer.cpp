/*
 * Turns the two shaft speeds of a gearbox stage into the torques on both shafts. Outside neutral,
 * an entry point takes the output torque from the slip, by the tanh coupling or by
 * clutch_friction, then a loss factor from that torque and the output speed, and last the input
 * torque from both. The order matters, as the factor depends on the sign of the torque. The forms
 * differ in how they pick the ratio and where the efficiency comes from. Nothing is kept here
 * between calls: the clutch states live in the caller's variables.
 */
#include "geartransfer.h"

#include "friction.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>

namespace kvn {

// The four products weight 1/eta and eta by quadrant and, with the 0.25, the weights add up to 1,
// so the result stays between the two values. With eta 0.9, torque and speed both far above zero
// give about 1.111, opposite signs give 0.9, and zero torque gives the mean, about 1.006. Both
// smoothing widths are divisors and must not be zero.
double powerFlowFactor(double eta, double torque, double speed, double torqueSmoothing,
                       double speedSmoothing) {
    const double s1 = std::tanh(torque / torqueSmoothing);
    const double s2 = std::tanh(speed / speedSmoothing);
    const double inverse = 1.0 / eta;
    return 0.25 * (inverse * (1.0 + s1) * (1.0 + s2) + inverse * (1.0 - s1) * (1.0 - s2) +
                   eta * (1.0 + s1) * (1.0 - s2) + eta * (1.0 - s1) * (1.0 + s2));
}

} // namespace kvn

namespace {

// The input speed is referred to the output shaft, so 0 means no slip: with ratio 4, input 400 and
// output 90 the result is 90 - 100 = -10. The ratio is a divisor and must not be 0.
double relativeSpeed(double ratio, double inputSpeed, double outputSpeed) {
    return outputSpeed - inputSpeed / ratio;
}

// For a positive threshold the torque takes the sign of the slip and levels off at the capacity:
// at a slip equal to speedThreshold it is already tanh(2), about 96 % of it.
double smoothCoupling(double capacity, double speedThreshold, double slip) {
    return capacity * std::tanh(2.0 * slip / speedThreshold);
}

// Ratio i (from 1) carries the commands in (i - 0.5, i + 0.5].
bool inBand(int i, double command) {
    // Neighbouring bands meet without overlapping: 2.5 belongs to ratio 2 and not to 3, and 0.5 or
    // less belongs to none.
    return i - 0.5 < command && command <= i + 0.5;
}

// The factor of an efficiency given per ratio: exactly 1 is lossless in both directions.
double perRatioFactor(double eta, double torque, double outputSpeed, double torqueSmoothing,
                      double speedSmoothing) {
    // Only exactly 1 skips the blend; an eta of 1.05 would still be blended with its inverse,
    // where engagedFactor returns it unchanged.
    if (eta == 1.0) return 1.0;
    return kvn::powerFlowFactor(eta, torque, outputSpeed, torqueSmoothing, speedSmoothing);
}

// The factor of the single-ratio forms: an efficiency of 1 or more is used as it stands.
double engagedFactor(double eta, double torque, double outputSpeed, double torqueSmoothing,
                     double speedSmoothing) {
    if (eta >= 1.0) return eta;
    return kvn::powerFlowFactor(eta, torque, outputSpeed, torqueSmoothing, speedSmoothing);
}

// The efficiency of a map at (-T_out, w_out, third input), at most 1.
double mapEfficiency(const int* map, double outputTorque, const double* outputSpeed,
                     const double* thirdInput, const int* check) {
    const double reversed = -outputTorque;
    // The cap makes a map value such as 1.02 count as 1, which perRatioFactor then treats as
    // lossless.
    return std::min(getlspl3_(map, &reversed, outputSpeed, thirdInput, check), 1.0);
}

// Nothing is coupled: no torque on either side, and no loss.
void neutral(double* inputTorque, double* outputTorque, double* efficiency) {
    *inputTorque = 0.0;
    *outputTorque = 0.0;
    *efficiency = 1.0;
}

// The input-shaft torque and the efficiency reported (at most 1).
void transfer(double factor, double ratio, double outputTorque, double* inputTorque,
              double* efficiency) {
    *inputTorque = -outputTorque / factor / ratio;
    // A factor above 1, such as 1.111 for eta 0.9 when power enters at the output, is reported as
    // 1 although the input torque has used it in full. gear_transfer_clutch_multi passes null
    // because it has no efficiency to report.
    if (efficiency) *efficiency = std::min(factor, 1.0);
}

// decay comes by value, so the forms that count it from 1 can shift it without changing their
// caller's option.
void clutch(double ratio, double* staticCapacity, const double* coulombCapacity, int decay,
            const double* decaySpeed, const double* maximumDeflection, const double* damping,
            const double* inputSpeed, const double* outputSpeed, double* deflection,
            double* deflectionDerivative, double* torque, int* limiterBranch, int* clutchEngaged,
            int* sliding) {
    const double slip = relativeSpeed(ratio, *inputSpeed, *outputSpeed);
    clutch_friction(staticCapacity, coulombCapacity, &decay, decaySpeed, maximumDeflection, damping,
                    &slip, deflection, deflectionDerivative, torque, limiterBranch, clutchEngaged,
                    sliding);
}

} // namespace

extern "C" void gear_transfer(const double* ratio, const double* eta, const int* engaged,
                              const double* capacity, const double* speedThreshold,
                              const double* torqueSmoothing, const double* speedSmoothing,
                              const double* inputSpeed, const double* outputSpeed,
                              double* inputTorque, double* outputTorque, double* efficiency) {
    // Leaving here keeps the ratio from being used as a divisor in neutral.
    if (*engaged <= 0) return neutral(inputTorque, outputTorque, efficiency);
    *outputTorque = smoothCoupling(*capacity, *speedThreshold,
                                   relativeSpeed(*ratio, *inputSpeed, *outputSpeed));
    // With output torque -100, ratio 4 and a factor of 0.9, transfer gives an input torque of 100
    // / 0.9 / 4, about 27.8.
    const double factor =
        engagedFactor(*eta, *outputTorque, *outputSpeed, *torqueSmoothing, *speedSmoothing);
    transfer(factor, *ratio, *outputTorque, inputTorque, efficiency);
}

extern "C" void gear_transfer_multi(const double* ratios, const double* etas, const double* command,
                                    const int* count, const double* capacity,
                                    const double* speedThreshold, const double* torqueSmoothing,
                                    const double* speedSmoothing, const double* inputSpeed,
                                    const double* outputSpeed, double* inputTorque,
                                    double* outputTorque) {
    *inputTorque = 0.0;
    *outputTorque = 0.0;
    // Both torques start at 0, so a command outside the bands of ratios 1 to count acts as
    // neutral.
    for (int i = 1; i <= *count; ++i) {
        if (!inBand(i, *command)) continue;
        const double ratio = ratios[i - 1];
        const double torque = smoothCoupling(*capacity, *speedThreshold,
                                             relativeSpeed(ratio, *inputSpeed, *outputSpeed));
        const double factor =
            perRatioFactor(etas[i - 1], torque, *outputSpeed, *torqueSmoothing, *speedSmoothing);
        *outputTorque += torque;
        *inputTorque += -torque / factor / ratio;
    }
}

extern "C" void gear_transfer_map(const double* ratio, const int* efficiencyMap, const int* engaged,
                                  const double* capacity, const double* speedThreshold,
                                  const double* torqueSmoothing, const double* speedSmoothing,
                                  const double* inputSpeed, const double* outputSpeed,
                                  const double* thirdInput, const int* mapCheck,
                                  double* inputTorque, double* outputTorque, double* efficiency) {
    if (*engaged <= 0) return neutral(inputTorque, outputTorque, efficiency);
    *outputTorque = smoothCoupling(*capacity, *speedThreshold,
                                   relativeSpeed(*ratio, *inputSpeed, *outputSpeed));
    // The map is read at the torque just computed, so the coupling has to come first.
    const double eta =
        mapEfficiency(efficiencyMap, *outputTorque, outputSpeed, thirdInput, mapCheck);
    const double factor =
        perRatioFactor(eta, *outputTorque, *outputSpeed, *torqueSmoothing, *speedSmoothing);
    transfer(factor, *ratio, *outputTorque, inputTorque, efficiency);
}

extern "C" void gear_transfer_clutch(
    const double* ratio, const double* eta, const int* engaged, double* staticCapacity,
    const double* coulombCapacity, const int* decay, const double* decaySpeed,
    const double* maximumDeflection, const double* damping, const double* torqueSmoothing,
    const double* speedSmoothing, const double* inputSpeed, const double* outputSpeed,
    double* inputTorque, double* deflection, double* deflectionDerivative, double* torque,
    int* limiterBranch, int* clutchEngaged, int* sliding, double* efficiency) {
    // clutch_friction is not called in neutral: the deflection, limiter branch, engaged and
    // sliding states keep their last values, and the zero derivative holds the deflection where it
    // is.
    if (*engaged <= 0) {
        *deflectionDerivative = 0.0;
        return neutral(inputTorque, torque, efficiency);
    }
    clutch(*ratio, staticCapacity, coulombCapacity, *decay, decaySpeed, maximumDeflection, damping,
           inputSpeed, outputSpeed, deflection, deflectionDerivative, torque, limiterBranch,
           clutchEngaged, sliding);
    const double factor =
        engagedFactor(*eta, *torque, *outputSpeed, *torqueSmoothing, *speedSmoothing);
    transfer(factor, *ratio, *torque, inputTorque, efficiency);
}

extern "C" void
gear_transfer_clutch_multi(const double* ratios, const double* etas, const double* command,
                           const int* count, double* staticCapacity, const double* coulombCapacity,
                           const int* decay, const double* decaySpeed,
                           const double* maximumDeflection, const double* damping,
                           const double* torqueSmoothing, const double* speedSmoothing,
                           const double* inputSpeed, const double* outputSpeed, double* inputTorque,
                           double* deflection, double* deflectionDerivative, double* torque,
                           int* limiterBranch, int* clutchEngaged, int* sliding) {
    // This form has no neutral: a command outside the bands, such as 7 with five ratios, falls
    // back to ratio 1. The arrays therefore need at least one entry even when count is 0.
    int selected = 1;
    for (int i = 1; i <= *count; ++i)
        if (inBand(i, *command)) selected = i;
    const double ratio = ratios[selected - 1];
    // The caller's option 1 becomes 0 for clutch_friction; gear_transfer_clutch passes its option
    // unshifted.
    clutch(ratio, staticCapacity, coulombCapacity, *decay - 1, decaySpeed, maximumDeflection,
           damping, inputSpeed, outputSpeed, deflection, deflectionDerivative, torque,
           limiterBranch, clutchEngaged, sliding);
    const double factor = perRatioFactor(etas[selected - 1], *torque, *outputSpeed,
                                         *torqueSmoothing, *speedSmoothing);
    transfer(factor, ratio, *torque, inputTorque, nullptr);
}

extern "C" void gear_transfer_clutch_map(
    const double* ratio, const int* efficiencyMap, const int* engaged, double* staticCapacity,
    const double* coulombCapacity, const int* decay, const double* decaySpeed,
    const double* maximumDeflection, const double* damping, const double* torqueSmoothing,
    const double* speedSmoothing, const double* inputSpeed, const double* outputSpeed,
    const double* thirdInput, const int* mapCheck, double* inputTorque, double* deflection,
    double* deflectionDerivative, double* torque, int* limiterBranch, int* clutchEngaged,
    int* sliding, double* efficiency) {
    if (*engaged <= 0) {
        *deflectionDerivative = 0.0;
        return neutral(inputTorque, torque, efficiency);
    }
    clutch(*ratio, staticCapacity, coulombCapacity, *decay - 1, decaySpeed, maximumDeflection,
           damping, inputSpeed, outputSpeed, deflection, deflectionDerivative, torque,
           limiterBranch, clutchEngaged, sliding);
    // The lookup needs the friction torque that clutch has just written, so it cannot move above
    // that call.
    const double eta = mapEfficiency(efficiencyMap, *torque, outputSpeed, thirdInput, mapCheck);
    const double factor =
        perRatioFactor(eta, *torque, *outputSpeed, *torqueSmoothing, *speedSmoothing);
    transfer(factor, *ratio, *torque, inputTorque, efficiency);
}
