// EMDDCPE01: DC motor with temperature-dependent armature resistance and constant.
#include "emddcpe01.h"

#include "edrive.h"
#include "submodel.h"

extern "C" void emddcpe01_check(const int* instance, double* rp, int* ip, int*, double*) {
    kvn::SubmodelCheck check("EMDDCPE01", *instance);
    // Not-a-number values fail too: they would give no resistance or constant at all.
    if (!(rp[0] >= -273.15))
        check.fail("%s", "\nreference temperature T0 must be higher than -273.15 degC");
    if (!(rp[1] >= 0.0))
        check.fail("%s",
                   "\narmature winding resistance at reference temperature Ra0 must be positive");
    // The current derivative in emddcpe01_calc divides by this inductance, so zero is refused
    // here, while a zero resistance passes.
    check.positive(rp[3], "\narmature winding inductance La must be strictly positive");
    if (!(rp[6] >= 0.0))
        check.fail("%s", "\nback EMF and torque reduced constant at reference temperature Krt0 "
                         "must be positive");
    check.range(ip[0], 1, 2, "excitation type");
    check.finish();
}

extern "C" void emddcpe01_calc(const int* instance, double* torque, const double* speedA,
                               const double* plus, const double* minus, const double* temperature,
                               const double* speedB, double* voltage, const double* current,
                               double* currentDerivative, double* speed, double* emf,
                               double* resistance, double* constant, double* dissipation,
                               double* stored, double* rp, int* ip, int* is) {
    const double wA = *speedA * kvn::kRpmToRadPerSecond;
    const double wB = *speedB * kvn::kRpmToRadPerSecond;
    *voltage = *plus - *minus;
    // Both temperatures are in degC. A coefficient of 0.004 and 50 degrees of warming turn 2 ohm
    // into (1 + 0.2) x 2 = 2.4 ohm.
    const double warming = *temperature - rp[0];
    *resistance = (1.0 + rp[2] * warming) * rp[1];
    // The temperature is an input, so this can only be tested during the run: with coefficient
    // 0.004, 300 degrees below the reference give a factor of -0.2. The negated test also catches
    // a value that is not a number.
    if (!(*resistance >= 0.0)) {
        msgprint(stderr, "\nFatal error in EMDDCPE01 instance %d.\n", *instance);
        kvn::submodelFatal(
            "%s", "\nArmature winding resistance is negative: check the parameters setting.\n");
    }
    const double w = wB + wA;
    if (ip[0] == 1)
        *constant = (1.0 + rp[7] * warming) * rp[5];
    else
        *constant = rp[6] * rp[4] * (1.0 + rp[7] * warming);
    double product;
    // The EMF takes the opposite sign of the product, so subtracting it in the voltage balance
    // adds the product to the current derivative.
    edrive_product(&w, constant, &product);
    *emf = -product;
    const double i = *current;
    *currentDerivative = (*voltage - *resistance * i - *emf) / rp[3];
    *torque = *constant * i;
    // The derivative must be known by now: R i squared is dissipated, and L i di/dt goes into the
    // magnetic field, negative while the field gives energy back.
    if (activitywanted()) {
        const double loss = *resistance * i * i;
        const double magnetic = rp[3] * *currentDerivative * i;
        setactivity(&is[0], dissipation, &loss, "EMDDCPE01", instance, "electrical", "R");
        setactivity(&is[1], stored, &magnetic, "EMDDCPE01", instance, "electrical", "I");
    }
    *speed = w / kvn::kRpmToRadPerSecond;
}
