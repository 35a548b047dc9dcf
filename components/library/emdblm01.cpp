/*
 * Computes the back-EMFs, current derivatives, torque and losses of a three-phase machine from its
 * terminal voltages, speeds and temperature. The check opens one characteristic per phase and
 * leaves the handles in is[0] to is[2], which the calculation evaluates, so it must run first. The
 * same three coefficients give both the EMFs and the torque.
 */
#include "emdblm01.h"

#include "edrive.h"
#include "submodel.h"

extern "C" void emdblm01_check(const int* instance, double* rp, int* ip, char** tp, int* is,
                               double*, double*, double*) {
    kvn::SubmodelCheck check("EMDBLM01", *instance);
    // Written as a negated comparison so that NaN is refused too.
    if (!(rp[0] >= -273.15))
        check.fail("\nreference temperature T0 must be higher than -273.15 degC");
    check.nonNegative(rp[1],
                      "\nstator winding resistance at reference temperature Rs0 must be positive");
    check.positive(rp[3], "\nstator cyclic inductance Ls must be strictly positive");
    check.range(ip[0], 1, 1000000, "number of poles pairs");
    check.range(ip[1], 1, 2, "interpolation type");
    check.range(ip[2], 1, 2, "discontinuity handling");
    check.finish();

    // One structure per phase, so that each keeps its own table interval.
    for (int phase = 0; phase < 3; ++phase) {
        // The parameters count from 1 while the routine expects 2 or 3 for interpolation and 0 or
        // 1 for discontinuity, hence the shifts.
        is[phase] = kvn::initCharacteristic(tp[0], "thetae", "Temp", ip[1] + 1, 3, 1, ip[2] - 1);
        if (is[phase] == -1)
            kvn::submodelFatal("\nError in EMDBLM01 instance %d strinit initialisation of "
                               "torque coefficient datafile or expression.\n",
                               *instance);
    }
}

extern "C" void emdblm01_calc(const int* instance, const double* va, const double* vb,
                              const double* vc, double* torque, const double* speed,
                              const double* temperature, const double* speedSecondPort, double* van,
                              const double* ia, double* dia, double* vbn, const double* ib,
                              double* dib, double* vcn, double* ic, double* vn,
                              double* relativeSpeed, const double* thetae, double* dthetae,
                              double* ea, double* eb, double* ec, double* rs,
                              double* resistiveActivity, double* inductiveActivity,
                              const double* rp, const int* ip, char**, int* is) {
    const double w = *speed * kvn::kRpmToRadPerSecond;
    const double w2 = *speedSecondPort * kvn::kRpmToRadPerSecond;
    const int p = ip[0];
    // The port speeds add up, so ports turning at 100 and -100 rev/min give no relative speed and
    // no back-EMF.
    const double relative = w2 + w;
    *relativeSpeed = relative / kvn::kRpmToRadPerSecond;
    *dthetae = p * relative;

    *rs = ((*temperature - rp[0]) * rp[2] + 1.0) * rp[1];
    // With Rs0 = 0.1 ohm at 25 degC and alpha = 0.004, 125 degC gives 0.14 ohm. Far enough below
    // T0 a positive alpha makes the value negative, which stops here, as does NaN.
    if (!(*rs >= 0.0)) {
        kvn::submodelFatal("\nFatal error in EMDBLM01 instance %d.\n"
                           "\nStator winding resistance is negative: check the parameters "
                           "setting.\n",
                           *instance);
    }

    // The phases read the characteristic a third and two thirds of a turn behind phase a.
    double inputs[2] = {*thetae, *temperature};
    double k[3];
    for (int phase = 0; phase < 3; ++phase) {
        // The shift accumulates: phase b reads at thetae - 2 pi / 3 and phase c at thetae - 4 pi /
        // 3.
        if (phase > 0) inputs[0] -= kvn::kThirdOfTurn;
        if (!streval(&is[phase], inputs, &k[phase]))
            kvn::submodelFatal("\nError in EMDBLM01 instance %d streval evaluation of bemf%c.\n",
                               *instance, "ABC"[phase]);
    }
    // The EMFs need dthetae, already set above from the relative speed.
    edrive_product(&k[0], dthetae, ea);
    edrive_product(&k[1], dthetae, eb);
    edrive_product(&k[2], dthetae, ec);

    *vn = (*va + *vb + *vc - *ea - *eb - *ec) / 3.0;
    *van = *va - *vn;
    *vbn = *vb - *vn;
    *vcn = *vc - *vn;
    // The neutral voltage makes the three phase voltages sum to the three EMFs, so the current
    // derivatives sum to zero. That is why only dia and dib are computed and ic follows from ia
    // and ib.
    const double ls = rp[3];
    *dia = (*van - *rs * *ia - *ea) / ls;
    *dib = (*vbn - *rs * *ib - *eb) / ls;
    *ic = -*ia - *ib;
    *torque = -(p * (k[0] * *ia + k[1] * *ib + k[2] * *ic));

    if (activitywanted()) {
        const double resistive = (*ia * *ia + *ib * *ib + *ic * *ic) * *rs;
        setactivity(&is[3], resistiveActivity, &resistive, "EMDBLM01", instance, "electrical", "R");
        // This is ls times the sum of each current by its derivative, with ic and its derivative
        // replaced by minus the sum of the other two.
        const double inductive = ((2.0 * *ia + *ib) * *dia + (2.0 * *ib + *ia) * *dib) * ls;
        setactivity(&is[4], inductiveActivity, &inductive, "EMDBLM01", instance, "electrical", "I");
    }
}
