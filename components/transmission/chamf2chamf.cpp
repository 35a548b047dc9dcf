// Dog-clutch engagement routines: contact classification, contact forces and the loads they
// transmit. Contact states change only at the deciding phase; otherwise a crossing is reported.
#include "chamf2chamf.h"

#include "kvnutils.h"

#include <algorithm>
#include <cmath>

namespace {

bool deciding() {
    return GetDisconPhase() == KVN_EVAL_INITIALISING;
}

// One evaluation can report more than once: dog_contact_force reports the crossing of its own
// contact flag, and the calling routine then reports that of its state.
void report(bool condition) {
    const int changed = condition ? 1 : 0;
    RaiseDiscon(&changed);
}

// Holds the caller's pointers, not copies, so it must not outlive the call that built it. Each
// contact needs a flag of its own, because dog_contact_force keeps the held contact in it.
struct ContactLaw {
    const double* k;
    const double* c;
    const double* x0;

    double force(double penetration, double rate, int* contact) const {
        double f = 0.0;
        dog_contact_force(&penetration, &rate, k, c, x0, &f, contact);
        return f;
    }
};

// The held state of a real output: 2 free, -1 and +1 chamfer contact, anything else engaged.
int heldState(double state) {
    // The exact comparisons work because the states are stored as small whole numbers, which a
    // double holds exactly. A value such as 0.5 would read as engaged.
    return state == 2.0 ? 2 : state == -1.0 ? -1 : state == 1.0 ? 1 : 0;
}

// The state a deciding evaluation takes, tested in this order. A held state is left when
// this differs from it, so that overlapping predicates cannot report a change for ever.
int decideState(bool engaged, bool sideMinus, bool sidePlus) {
    if (engaged) return 0;
    if (sideMinus) return -1;
    if (sidePlus) return 1;
    return 2;
}

// The plane of the chamfer-direction routines: the displacements, the two chamfers'
// penetrations and the state a deciding evaluation takes from them.
struct ChamferPlane {
    // xt and xa are the transverse and axial displacements, vt and va their rates. d1 and d2 are
    // signed: positive behind the chamfer line, negative clear of it.
    double xt, xa, vt, va, d1, d2;
    double span, C1, S1, C2, S2;
    bool apart;

    ChamferPlane(const double* theta, const double* omega, const double* p1, const double* u1,
                 const double* p2, const double* u2, double span, const double* p3, double C1,
                 double S1, double C2, double S2, double R, double clearance, double* state)
        : span(span), C1(C1), S1(S1), C2(C2), S2(S2) {
        xt = R * *theta;
        xa = *p3 + clearance - *p1 - *p2;
        vt = R * *omega;
        // The rate of xa for a p3 that stands still.
        va = -(*u1 + *u2);
        d1 = -(S1 * xt + C1 * xa);
        d2 = (S2 * xt - C2 * xa) - span * S2;
        apart = xa > -clearance;
        // Outside the deciding phase the caller's held state stays untouched; only the geometry is
        // refreshed.
        if (!deciding()) return;
        // Free comes first, so two negative penetrations give 2 whatever xa is. Side -1 wins when
        // both chamfers are penetrated. What remains, a penetration with xa at or below
        // -clearance, is engaged.
        if (d1 < 0.0 && d2 < 0.0)
            *state = 2.0;
        else if (d1 >= 0.0 && apart)
            *state = -1.0;
        else if (d2 >= 0.0 && apart)
            *state = 1.0;
        else
            *state = 0.0;
    }

    void project(double* p1, double* p2, double* p3, double* p4) const {
        const double first = C1 * xt - S1 * xa, second = C2 * xt + S2 * xa;
        *p1 = first * C1;
        *p2 = -S1 * first;
        *p3 = second * C2 + span * S2 * S2;
        *p4 = second * S2 - span * C2 * S2;
    }
};

// Points and penetrations of the slope-profile dogs.
struct Profile {
    // Index 0 is unused, so that t[i] and q[i] carry the same number as the callers' t1 to t5.
    double t[6], q[6];
    double A, xt, xa, vt, va;
    double B13, B14, B15, B16, B17, B18, B19, B20;
    double D4, D5, D6, D7, D8, D21, D22, D23, D24, D25;

    // Slopes 1 to 4 are divisors below and must not be zero; slope 5 is not, and may be.
    Profile(const double* theta, const double* omega, const double* p1, const double* u1,
            const double* p2, const double* u2, double W, double G, const double* p3,
            const double* const* slopes, double R, double h1, double h2) {
        for (int i = 1; i <= 5; ++i) {
            t[i] = *slopes[i - 1];
            // The cosine of the angle whose tangent is t, which turns an offset across a line into
            // a distance normal to it: slope 0 gives 1, slope 1 gives 0.7071.
            q[i] = std::sqrt(1.0 / (1.0 + t[i] * t[i]));
        }
        // The line of slope t[4] through the origin reaches the height A at xt = B17. With W = 5,
        // h2 = 1 and t[4] = 2, A is 2 and that end lies at (-4, 2).
        A = (W - h2) / t[4];
        xt = R * *theta;
        xa = A + *p3 - *p2 - *p1;
        vt = R * *omega;
        va = -(*u1 + *u2);
        // (B13, B14) and (B15, B16) are points that move along with (xt, xa), each at a constant
        // offset from it.
        B13 = xt - (W - h1);
        B14 = (W - h1) / t[2] + xa;
        B15 = h1 + xt;
        B16 = h2 / t[1] + xa;
        B17 = -(W - h2);
        // B17 to B20 do not depend on the motion. (B17, A), (B18, B19) and (B20, A) are fixed
        // corners; the last two are joined by a line of slope t[3], h2 across and h2 / t[3] along
        // the axis.
        B18 = W + G;
        B19 = A - h2 / t[3];
        B20 = W + G + h2;
        // The D values are signed distances, positive when penetrated. D4 tests (B13, B14) and D5
        // tests (xt, xa) against the slope t[4] line through the origin. With t[4] = 1, xt =
        // -0.002 and xa = 0.001, D5 is -(0.001 - 0.002) * 0.7071 = 0.000707.
        D4 = -(B14 * t[4] + B13) * q[4];
        D5 = -(t[4] * xa + xt) * q[4];
        // Here the line of slope t[2] moves with (xt, xa) and is tested against a fixed corner:
        // (B17, A) for D6, the origin for D7.
        D6 = -((xa - A) * t[2] + (xt - B17)) * q[2];
        D7 = -(t[2] * xa + xt) * q[2];
        // (B13, B14) against the flank of slope t[5] through the origin.
        D8 = -(B13 - B14 * t[5]) * q[5];
        // The moving line of slope t[1] against the corners (B20, A) for D21 and (B18, B19) for
        // D22.
        D21 = ((xt - B20) - (xa - A) * t[1]) * q[1];
        D22 = ((xt - B18) - (xa - B19) * t[1]) * q[1];
        // D23 tests (B15, B16) and D24 tests (xt, xa) against the slope t[3] line through (B18,
        // B19); D25 tests (B15, B16) against the flank of slope t[5] through the same corner.
        D23 = ((B15 - B18) - (B16 - B19) * t[3]) * q[3];
        D24 = ((xt - B18) - (xa - B19) * t[3]) * q[3];
        D25 = ((B16 - B19) * t[5] + (B15 - B18)) * q[5];
    }
};

// The contact that carries the load, with the speeds along its line.
struct Selected {
    double penetration = 0.0, normal = 0.0, sliding = 0.0, slope = 0.0;
    int* contact = nullptr;
};

// Serves D4 to D7. The normal speed is the time derivative of such a distance, -(xt + t * xa) * q,
// so i must be the slope the distance was formed with: 4 for D4 and D5, 2 for D6 and D7.
Selected sideMinusLine(const Profile& p, double penetration, int i, int* contact) {
    return {penetration, -(p.va * p.t[i] + p.vt) * p.q[i], (p.vt * p.t[i] - p.va) * p.q[i], p.t[i],
            contact};
}

// Serves D21 to D24, whose time derivative has the form (vt - t * va) * q. The index must be 1 for
// D21 and D22, 3 for D23 and D24.
Selected sidePlusLine(const Profile& p, double penetration, int i, int* contact) {
    return {penetration, (p.vt - p.va * p.t[i]) * p.q[i], -(p.vt * p.t[i] + p.va) * p.q[i], p.t[i],
            contact};
}

// D8 carries its slope term with the opposite sign to D4 to D7, so its rate needs this form and
// not that of sideMinusLine.
Selected firstFlank(const Profile& p, int* contact) {
    return {p.D8, -(p.vt - p.va * p.t[5]) * p.q[5], -(p.vt * p.t[5] + p.va) * p.q[5], p.t[5],
            contact};
}

// The same holds for D25 against D21 to D24: the slope term adds to the transverse one.
Selected secondFlank(const Profile& p, int* contact) {
    return {p.D25, (p.va * p.t[5] + p.vt) * p.q[5], -(p.va - p.t[5] * p.vt) * p.q[5], p.t[5],
            contact};
}

// The outputs of the slope-profile routines.
struct ProfileOutputs {
    double* axialForce;
    double* contactForce;
    double* frictionForce;
    double* torque;
    double* angle;
    double* penetration;
    double* normalSpeed;

    // Must run before a contact is chosen. Paths without a contact write nothing, and the outputs
    // would otherwise keep the values of an earlier evaluation.
    void clear() const {
        *axialForce = *contactForce = *frictionForce = *torque = 0.0;
        *angle = *penetration = *normalSpeed = 0.0;
    }
};

// How a contact's normal and friction forces make the axial force and the torque.
enum class Load {
    Chamfer,      // axial sin F - cos Ff, torque (cos F + sin Ff) R
    ChamferFlank, // a flank met from a chamfer state: axial -sin F - cos Ff, torque (cos F - sin
                  // Ff) R
    Flank1,       // engaged: axial -sin F - q5 Ff, torque (q5 F - sin Ff) R
    Flank2        // engaged: axial -sin F - q5 Ff, torque -(sin Ff + q5 F) R
};

// side is the sign of the torque in the two chamfer cases: callers pass 1 for state -1 and -1 for
// state +1. The two Flank cases have their sign built in and ignore it.
void applyContact(const Selected& s, Load load, double side, const Profile& p,
                  const ContactLaw& law, double mu, double vf, double R,
                  const ProfileOutputs& out) {
    // While the held contact flag says apart, F is 0 and so are friction, axial force and torque;
    // angle, penetration and normal speed are written all the same.
    const double F = law.force(s.penetration, s.normal, s.contact);
    // tanh changes sign smoothly where dry friction would jump at zero sliding. vf sets how wide
    // that change is and must not be zero. Sliding at exactly vf gives tanh(-2) = -0.964, so 96.4
    // % of mu * F.
    const double Ff = std::tanh(-2.0 * s.sliding / vf) * mu * F;
    const double phi = std::atan(s.slope);
    const double sn = std::sin(phi), cs = std::cos(phi);
    switch (load) {
    case Load::Chamfer:
        *out.axialForce = sn * F - cs * Ff;
        *out.torque = side * (cs * F + sn * Ff) * R;
        break;
    case Load::ChamferFlank:
        *out.axialForce = -sn * F - cs * Ff;
        *out.torque = side * (cs * F - sn * Ff) * R;
        break;
    // q[5] equals cs here, since both flank selections pass slope t[5]. This case therefore gives
    // the same load as ChamferFlank with side 1.
    case Load::Flank1:
        *out.axialForce = -sn * F - p.q[5] * Ff;
        *out.torque = (p.q[5] * F - sn * Ff) * R;
        break;
    case Load::Flank2:
        *out.axialForce = -sn * F - p.q[5] * Ff;
        *out.torque = -(sn * Ff + p.q[5] * F) * R;
        break;
    }
    *out.contactForce = F;
    *out.frictionForce = Ff;
    *out.angle = phi;
    *out.penetration = s.penetration;
    *out.normalSpeed = s.normal;
}

// Engaged dogs bear on one flank or the other, or on neither inside the backlash.
void engagedFlanks(const Profile& p, const ContactLaw& law, double mu, double vf, double R,
                   int* flank1, int* flank2, const ProfileOutputs& out) {
    // Only one flank is loaded, the first taking precedence. Inside the backlash no law is
    // evaluated: the outputs keep the zeros of clear(), which the caller must have run, and the
    // flank flags keep their last value.
    if (p.D8 > 0.0)
        applyContact(firstFlank(p, flank1), Load::Flank1, 1.0, p, law, mu, vf, R, out);
    else if (p.D25 > 0.0)
        applyContact(secondFlank(p, flank2), Load::Flank2, 1.0, p, law, mu, vf, R, out);
}

} // namespace

extern "C" void dog_contact_force(const double* x, const double* v, const double* k,
                                  const double* c, const double* x0, double* force, int* contact) {
    // The flag is 0 in contact and -1 apart, and zero penetration counts as contact. The two
    // conditions below use the same limit, so a deciding evaluation never reports the contact it
    // has just settled.
    if (deciding()) *contact = *x < 0.0 ? -1 : 0;
    bool condition;
    // The held flag picks the law, not the sign of x: a contact whose x has just turned negative
    // still gives k * x until the next decision, so the force does not jump in between. At x = x0
    // the damping has reached 1 - exp(-1), about 63 %. The x > 0 test also avoids 0 / 0 when x and
    // x0 are both zero.
    if (*contact == 0) {
        // The damping builds up over the first x0 of penetration, so the force starts at 0;
        // without a build-up length it acts in full from the first penetration on.
        const double damping = *x > 0.0 ? (1.0 - std::exp(-*x / *x0)) * *c * *v : 0.0;
        *force = *k * *x + damping;
        condition = *x < 0.0;
    } else {
        *force = 0.0;
        condition = *x >= 0.0;
    }
    report(condition);
}

// Both chamfers share one angle, and no contact has friction. ChamferPlane renews the state when
// deciding; the switch then computes the loads of the held state and the condition for leaving it.
extern "C" void chamf2chamf(const double* theta, const double* omega, const double* p1,
                            const double* u1, const double* p2, const double* u2, const double* w1,
                            const double* w2, const double* p3, const double* k, const double* c,
                            const double* x0, const double* cs, const double* sn,
                            const double* radius, const double*, const double* clearance,
                            double* xt, double* xa, double* projection1, double* projection2,
                            double* projection3, double* projection4, double* state,
                            double* axialForce, double* torque, int* flank1, int* flank2,
                            int* side1, int* side2) {
    const ContactLaw law{k, c, x0};
    const double R = *radius, C = *cs, S = *sn;
    const ChamferPlane g(theta, omega, p1, u1, p2, u2, *w1 + *w2, p3, C, S, C, S, R, *clearance,
                         state);
    *xt = g.xt;
    *xa = g.xa;
    // Has to come before the switch, because the free state reads projection2 and projection4.
    g.project(projection1, projection2, projection3, projection4);
    const double vt = g.vt, va = g.va, d1 = g.d1, d2 = g.d2;
    const bool apart = g.apart;
    bool condition;
    switch (heldState(*state)) {
    case 2:
        *axialForce = *torque = 0.0;
        condition = *xa <= *projection2 || *xa <= *projection4;
        break;
    case -1: {
        // The rate passed is the time derivative of d1. A positive F pushes towards larger xt and
        // xa, both of which reduce d1.
        const double F = law.force(d1, -(vt * S + va * C), side1);
        *axialForce = F * C;
        *torque = R * S * F;
        condition = d1 < 0.0 || !apart;
        break;
    }
    case 1: {
        // The rate is that of d2. This chamfer faces the other way, so the torque changes sign
        // while the axial force keeps it.
        const double F = law.force(d2, vt * S - va * C, side2);
        *axialForce = F * C;
        *torque = -R * S * F;
        condition = d2 < 0.0 || !apart;
        break;
    }
    default: {
        const double offset = *xt - *w1 / 2.0;
        const double F1 = law.force(offset, vt, flank1);
        const double F2 = law.force(*w2 - offset, -vt, flank2);
        *axialForce = 0.0;
        *torque = R * (F2 - F1);
        // Engagement is held on the axial position alone and ends when xa rises above -clearance,
        // wherever xt stands.
        condition = apart;
        break;
    }
    }
    report(condition);
}

// Works as chamf2chamf, but with an angle for each chamfer and with friction on the chamfers; the
// engaged flanks transmit torque only. The sines are divisors in the flank split and must not be
// zero.
extern "C" void chamf2chamf2(const double* theta, const double* omega, const double* p1,
                             const double* u1, const double* p2, const double* u2, const double* w1,
                             const double* w2, const double* p3, const double* k, const double* c,
                             const double* x0, const double* cs1, const double* sn1,
                             const double* cs2, const double* sn2, const double* radius,
                             const double*, const double* clearance, const double* mu,
                             const double* vf, double* xt, double* xa, double* projection1,
                             double* projection2, double* projection3, double* projection4,
                             double* state, double* axialForce, double* frictionForce,
                             double* torque, int* flank1, int* flank2, int* side1, int* side2) {
    const ContactLaw law{k, c, x0};
    const double R = *radius, C1 = *cs1, S1 = *sn1, C2 = *cs2, S2 = *sn2;
    const ChamferPlane g(theta, omega, p1, u1, p2, u2, *w1 + *w2, p3, C1, S1, C2, S2, R, *clearance,
                         state);
    *xt = g.xt;
    *xa = g.xa;
    g.project(projection1, projection2, projection3, projection4);
    const double vt = g.vt, va = g.va, d1 = g.d1, d2 = g.d2;
    const bool apart = g.apart;
    // The flanks part the dog width in the ratio of the chamfers' cotangents.
    const double r1 = C1 / S1, r2 = C2 / S2, split = r1 / (r1 + r2);
    bool condition;
    switch (heldState(*state)) {
    case 2:
        *axialForce = *frictionForce = *torque = 0.0;
        // The exact opposite of the free test in ChamferPlane, so a free state just decided is not
        // reported again.
        condition = d1 >= 0.0 || d2 >= 0.0;
        break;
    case -1: {
        const double F = law.force(d1, -(va * C1 + vt * S1), side1);
        // Positive sliding runs towards smaller xt and larger xa along the chamfer. The friction
        // then raises the torque and lowers the axial force, against the motion.
        const double sliding = va * S1 - C1 * vt;
        const double Ff = std::tanh(2.0 * sliding / *vf) * F * *mu;
        *frictionForce = Ff;
        *axialForce = F * C1 - S1 * Ff;
        *torque = (C1 * Ff + F * S1) * R;
        condition = d1 < 0.0 || !apart;
        break;
    }
    case 1: {
        const double F = law.force(d2, vt * S2 - va * C2, side2);
        // Positive sliding runs towards larger xt and larger xa, and the friction then lowers both
        // loads.
        const double sliding = va * S2 + vt * C2;
        const double Ff = std::tanh(2.0 * sliding / *vf) * F * *mu;
        *frictionForce = Ff;
        *axialForce = F * C2 - S2 * Ff;
        *torque = -(C2 * Ff + F * S2) * R;
        // A penetration of chamfer 1 also ends this state, because a decision tests side -1 first
        // and would choose it. State -1 needs no such test on d2.
        condition = (d1 >= 0.0 && apart) || d2 < 0.0 || !apart;
        break;
    }
    default: {
        // The dogs turn freely across a gap of w2 that starts at split * w1. With cotangents 1 and
        // 3, split is 0.25; for w1 = 8 and w2 = 0.5 the first flank bears below xt = 2, the second
        // above 2.5.
        const double F1 = law.force(split * *w1 - *xt, -vt, flank1);
        const double F2 = law.force(*xt - split * *w1 - *w2, vt, flank2);
        *axialForce = *frictionForce = 0.0;
        *torque = (F1 - F2) * R;
        // These are the three decisions other than engaged, so the state is left just when
        // ChamferPlane would choose another.
        condition = (d1 < 0.0 && d2 < 0.0) || (d1 >= 0.0 && apart) || (d2 >= 0.0 && apart);
        break;
    }
    }
    report(condition);
}

namespace {

// The chamfer-pair routines: the steeper chamfer of each side carries the contact; engaged
// dogs bear on their flanks as in chamf2chamf.
struct ChamferPairs {
    const double* theta;
    const double* omega;
    const double* p1;
    const double* u1;
    const double* p2;
    const double* u2;
    double w1, w2;
    const double* p3;
    ContactLaw law;
    // Entries 0 and 1 belong to side -1, entries 2 and 3 to side +1.
    double slopes[4];
    const double* contactSlope; // null: the contact angle of the carrying chamfer
    double R, clearance, mu, vf, coneAngle, coneSpeed;
};

struct ChamferPairOutputs {
    double* xt;
    double* xa;
    // The one member that carries a value into the call: outside the deciding phase it is the held
    // state.
    double* state;
    double* axialForce;
    double* frictionForce;
    double* torque;
    double* angle;
    double* penetration;
    double* contactForce;
    double* coneShare;
};

// Decides the state afresh in each evaluation but stores it only when deciding. Loads follow the
// held state, and a difference between the two is reported at the end.
void chamferPairs(const ChamferPairs& in, const ChamferPairOutputs& out, int* flank1, int* flank2,
                  int* side1, int* side2) {
    const double xt = in.R * *in.theta, xa = *in.p3 + in.clearance - *in.p1 - *in.p2;
    const double vt = in.R * *in.omega, va = -(*in.u1 + *in.u2);
    *out.xt = xt;
    *out.xa = xa;
    // With slopes 0.5 and 0.8, side -1 works with 0.8 throughout.
    const double tm = std::max(in.slopes[0], in.slopes[1]);
    const double tp = std::max(in.slopes[2], in.slopes[3]);
    // The slope is the cotangent of the angle ChamferPlane uses: q stands for its S and t * q for
    // its C.
    const double qm = std::sqrt(1.0 / (1.0 + tm * tm)), qp = std::sqrt(1.0 / (1.0 + tp * tp));
    // Behind the side -1 line through the origin and the side +1 line through (w1 + w2, 0).
    const double dm = -(xt + tm * xa) * qm, dp = ((xt - (in.w1 + in.w2)) - tp * xa) * qp;
    const bool engaged = xa <= -in.clearance;
    // Engaged is tested before the penetrations. With xa at or below -clearance the state is 0
    // even when both distances are negative, a case ChamferPlane calls free.
    const int decided = engaged ? 0 : dm >= 0.0 ? -1 : dp >= 0.0 ? 1 : 2;
    if (deciding()) *out.state = decided;
    // Read after the store, so in a deciding evaluation held equals decided and nothing is
    // reported.
    const int held = heldState(*out.state);
    *out.axialForce = *out.frictionForce = *out.torque = 0.0;
    *out.angle = *out.penetration = *out.contactForce = *out.coneShare = 0.0;
    if (held == -1 || held == 1) {
        const double side = held;
        const double t = held == -1 ? tm : tp, q = held == -1 ? qm : qp;
        const double d = held == -1 ? dm : dp;
        // The time derivative of dm or dp, whichever d was taken from; the two lines lean opposite
        // ways, hence the different signs.
        const double normal = held == -1 ? -(vt + t * va) * q : (vt - va * t) * q;
        const double sliding = held == -1 ? (vt * t - va) * q : -(vt * t + va) * q;
        const double F = in.law.force(d, normal, held == -1 ? side1 : side2);
        const double Ff = std::tanh(2.0 * sliding / in.vf) * in.mu * F;
        // contactSlope replaces only the angle that splits F into axial force and torque;
        // penetration and speeds still use the carrying slope. With it the friction is written to
        // frictionForce but stays out of the torque.
        const double phi = std::atan(in.contactSlope ? *in.contactSlope : t);
        *out.axialForce = std::sin(phi) * F;
        *out.torque = in.contactSlope ? -side * std::cos(phi) * F * in.R
                                      : -side * (std::sin(phi) * Ff + std::cos(phi) * F) * in.R;
        *out.frictionForce = Ff;
        *out.angle = phi;
        *out.penetration = d;
        *out.contactForce = F;
        // For a smaller angle coneShare keeps its zero. Otherwise its sign follows coneSpeed and
        // its size the axial force: with a cone angle of 0.1 and phi = 0.5 the tangents give
        // 0.1003 / 0.6841, about 0.147 of it at high speed.
        if (phi > 0.001)
            *out.coneShare = std::tanh(2.0 * in.coneSpeed / in.vf) * std::fabs(*out.axialForce) *
                             std::tan(in.coneAngle) / std::tan(in.coneAngle + phi);
    } else if (held == 0) {
        // Engaged dogs set the torque alone; the other loads keep the zeros written above.
        const double offset = xt - in.w1 / 2.0;
        const double F1 = in.law.force(offset, vt, flank1);
        const double F2 = in.law.force(in.w2 - offset, -vt, flank2);
        *out.torque = in.R * (F2 - F1);
    }
    report(decided != held);
}

} // namespace

extern "C" void chamf2chamf3(const double* theta, const double* omega, const double* p1,
                             const double* u1, const double* p2, const double* u2, const double* w1,
                             const double* w2, const double* p3, const double* k, const double* c,
                             const double* x0, const double* t1, const double* t2, const double* t3,
                             const double* t4, const double* radius, const double* clearance,
                             const double* mu, const double* vf, const double* coneAngle,
                             const double* coneSpeed, double* xt, double* xa, double* state,
                             double* axialForce, double* frictionForce, double* torque,
                             double* angle, double* penetration, double* contactForce,
                             double* coneShare, int* flank1, int* flank2, int* side1, int* side2) {
    // The braces fill the struct by position, so this order must follow the order of its fields.
    // Two swapped doubles would still compile. The null contactSlope makes the carrying chamfer's
    // own angle split the force.
    const ChamferPairs in{theta,
                          omega,
                          p1,
                          u1,
                          p2,
                          u2,
                          *w1,
                          *w2,
                          p3,
                          {k, c, x0},
                          {*t1, *t2, *t3, *t4},
                          nullptr,
                          *radius,
                          *clearance,
                          *mu,
                          *vf,
                          *coneAngle,
                          *coneSpeed};
    chamferPairs(in,
                 {xt, xa, state, axialForce, frictionForce, torque, angle, penetration,
                  contactForce, coneShare},
                 flank1, flank2, side1, side2);
}

// Differs from chamf2chamf3 only in contactSlope, which sets the angle of the contact force for
// both sides.
extern "C" void chamf2chamf4(const double* theta, const double* omega, const double* p1,
                             const double* u1, const double* p2, const double* u2, const double* w1,
                             const double* w2, const double* p3, const double* k, const double* c,
                             const double* x0, const double* t1, const double* t2, const double* t3,
                             const double* t4, const double* contactSlope, const double* radius,
                             const double* clearance, const double* mu, const double* vf,
                             const double* coneAngle, const double* coneSpeed, double* xt,
                             double* xa, double* state, double* axialForce, double* frictionForce,
                             double* torque, double* angle, double* penetration,
                             double* contactForce, double* coneShare, int* flank1, int* flank2,
                             int* side1, int* side2) {
    const ChamferPairs in{theta,
                          omega,
                          p1,
                          u1,
                          p2,
                          u2,
                          *w1,
                          *w2,
                          p3,
                          {k, c, x0},
                          {*t1, *t2, *t3, *t4},
                          contactSlope,
                          *radius,
                          *clearance,
                          *mu,
                          *vf,
                          *coneAngle,
                          *coneSpeed};
    chamferPairs(in,
                 {xt, xa, state, axialForce, frictionForce, torque, angle, penetration,
                  contactForce, coneShare},
                 flank1, flank2, side1, side2);
}

extern "C" void chamf2chamf5(const double* theta, const double* omega, const double* p1,
                             const double* u1, const double* p2, const double* u2,
                             const double* width, const double* gap, const double* p3,
                             const double* k, const double* c, const double* x0, const double* t1,
                             const double* t2, const double* t3, const double* t4, const double* t5,
                             const double* radius, const double* mu, const double* vf, double* xt,
                             double* xa, const double* h1, const double* h2, double* axialForce,
                             double* contactForce, double* frictionForce, double* torque,
                             double* angle, double* penetration, double* normalSpeed, int* state,
                             int* side1, int* side2, int* flank1, int* flank2) {
    // Profile copies these to t[1] to t[5], so t[2] below is *t2.
    const double* slopes[5] = {t1, t2, t3, t4, t5};
    const Profile p(theta, omega, p1, u1, p2, u2, *width, *gap, p3, slopes, *radius, *h1, *h2);
    *xt = p.xt;
    *xa = p.xa;
    const double* t = p.t;
    // Flank contacts count from within this margin, so that a slightly penetrated flank is
    // still engaged.
    const double m = 10.0 * *x0 / p.q[5];
    // P and flankLine are the two flank lines moved outwards by m. As m is 10 * x0 / q[5] across,
    // a flank may be penetrated by up to 10 * x0 along its normal and still count as engaged: 0.1
    // mm for x0 = 0.01 mm.
    const double P = (p.B16 - p.B19) * (-t[5]) + p.B18 + m;
    const double flankLine = p.B14 * t[5] - m;
    // Both moving points must lie between the widened flanks and axially past their corners.
    const bool engaged = p.B13 > flankLine && p.B15 < P && p.B14 < 0.0 && p.B16 < p.B19;
    // m1 to m7 are the contacts of side -1. Which of two facing slopes is larger decides what
    // meets: m1 to m3 need t[2] < t[4], m4 to m6 the reverse or equality. Their ranges exclude one
    // another, so at most one holds and the order in which they are tested below is free.
    const bool m1 =
        p.D5 > 0.0 && p.B17 < p.xt && p.xt < 0.0 && p.B13 <= flankLine && p.xa < p.A && t[2] < t[4];
    const bool m2 =
        p.D7 > 0.0 && p.xt >= 0.0 && p.B13 < 0.0 && p.xa < 0.0 && p.B14 >= 0.0 && t[2] < t[4];
    const bool m3 = p.D7 > 0.0 && p.xt >= 0.0 && p.B13 <= flankLine && p.B14 < 0.0 && t[2] < t[4];
    const bool m4 = p.D6 > 0.0 && p.B17 < p.xt && p.B13 < p.B17 && p.B13 <= flankLine &&
                    p.xa < p.A && t[4] <= t[2];
    const bool m5 =
        p.D4 > 0.0 && p.B17 <= p.B13 && p.B13 < 0.0 && 0.0 <= p.B14 && p.B14 < p.A && t[4] <= t[2];
    const bool m6 =
        p.D4 > 0.0 && p.B17 <= p.B13 && p.B13 <= flankLine && p.B14 < 0.0 && t[4] <= t[2];
    // The first flank is met while (B15, B16) is not yet past its corner, so the dogs are not
    // engaged and the contact counts as side -1.
    const bool m7 = p.D8 > 0.0 && p.B13 > flankLine && p.B14 < 0.0 && p.B19 <= p.B16;
    // The contacts of side +1, split in the same way by t[1] and t[3]: s1 to s3 for t[3] <= t[1],
    // s4 to s6 otherwise. Again at most one of the seven holds.
    const bool s1 =
        p.D21 > 0.0 && p.xt < p.B20 && p.B20 < p.B15 && P < p.B15 && p.xa < p.A && t[3] <= t[1];
    const bool s2 = p.D23 > 0.0 && p.B18 < p.B15 && p.B15 < p.B20 && p.B19 <= p.B16 &&
                    p.B16 < p.A && t[3] <= t[1];
    const bool s3 =
        p.D23 > 0.0 && P < p.B15 && p.B15 < p.B20 && p.B16 < p.A && p.B16 < p.B19 && t[3] <= t[1];
    const bool s4 =
        p.D24 > 0.0 && p.B18 < p.xt && p.xt < p.B20 && P < p.B15 && p.xa < p.A && t[1] < t[3];
    const bool s5 = p.D22 > 0.0 && p.xt <= p.B18 && p.B18 < p.B15 && p.xa < p.B19 &&
                    p.B19 <= p.B16 && t[1] < t[3];
    const bool s6 =
        p.D22 > 0.0 && p.xt <= p.B18 && P < p.B15 && p.xa < p.B19 && p.B16 < p.B19 && t[1] < t[3];
    // Counterpart of m7: the second flank is met while (B14) has not dropped below zero.
    const bool s7 = p.D25 > 0.0 && p.B15 < P && p.B16 < p.B19 && p.B14 >= 0.0;
    const bool sideMinus = m1 || m2 || m3 || m4 || m5 || m6 || m7;
    const bool sidePlus = s1 || s2 || s3 || s4 || s5 || s6 || s7;
    // The three groups are formed independently and may overlap; the fixed order in decideState
    // settles that.
    const int decided = decideState(engaged, sideMinus, sidePlus);
    if (deciding()) *state = decided;
    const ContactLaw law{k, c, x0};
    const ProfileOutputs out{axialForce, contactForce, frictionForce, torque,
                             angle,      penetration,  normalSpeed};
    out.clear();
    const double R = *radius;
    if (*state == -1) {
        // The state is held, but the line comes from the predicates of the present evaluation. If
        // none of m1 to m6 holds, the first flank is used, which covers m7.
        if (m2 || m3)
            applyContact(sideMinusLine(p, p.D7, 2, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (m4)
            applyContact(sideMinusLine(p, p.D6, 2, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (m5 || m6)
            applyContact(sideMinusLine(p, p.D4, 4, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (m1)
            applyContact(sideMinusLine(p, p.D5, 4, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else
            applyContact(firstFlank(p, flank1), Load::ChamferFlank, 1.0, p, law, *mu, *vf, R, out);
    } else if (*state == 1) {
        // As for side -1, with the second flank as the fallback that covers s7.
        if (s5 || s6)
            applyContact(sidePlusLine(p, p.D22, 1, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (s1)
            applyContact(sidePlusLine(p, p.D21, 1, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (s2 || s3)
            applyContact(sidePlusLine(p, p.D23, 3, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (s4)
            applyContact(sidePlusLine(p, p.D24, 3, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else
            applyContact(secondFlank(p, flank2), Load::ChamferFlank, -1.0, p, law, *mu, *vf, R,
                         out);
    } else if (*state == 0) {
        engagedFlanks(p, law, *mu, *vf, R, flank1, flank2, out);
    }
    // Any change of classification is reported, not only a loss of contact; in a deciding
    // evaluation both values agree.
    report(decided != *state);
}

// Uses the geometry and loads of chamf2chamf5 with other contact ranges, without the flank margin,
// and adds a test of the starting position.
extern "C" void chamf2chamf6(const double* theta, const double* omega, const double* p1,
                             const double* u1, const double* p2, const double* u2,
                             const double* width, const double* gap, const double* p3,
                             const double* k, const double* c, const double* x0, const double* t1,
                             const double* t2, const double* t3, const double* t4, const double* t5,
                             const double* radius, const double* mu, const double* vf, double* xt,
                             double* xa, const double* h1, const double* h2, double* axialForce,
                             double* contactForce, double* frictionForce, double* torque,
                             double* angle, double* penetration, double* normalSpeed, int* state,
                             int* side1, int* side2, int* flank1, int* flank2, int* penetrated) {
    const double* slopes[5] = {t1, t2, t3, t4, t5};
    const Profile p(theta, omega, p1, u1, p2, u2, *width, *gap, p3, slopes, *radius, *h1, *h2);
    *xt = p.xt;
    *xa = p.xa;
    *penetrated = 0;
    const double* t = p.t;
    // Each predicate lists what rules the contact out, so the limits themselves belong to it: D5 =
    // 0 is a contact here, whereas chamf2chamf5 asks for D5 > 0. a and cc apply when t[4] exceeds
    // t[2], b and d otherwise.
    const bool a =
        !(p.D5 < 0.0 || p.xt < p.B17 || p.xt > 0.0 || p.xa < 0.0 || p.xa > p.A || t[4] <= t[2]);
    const bool b =
        !(p.D4 < 0.0 || p.B13 < p.B17 || p.B13 > 0.0 || p.B14 < 0.0 || p.B14 > p.A || t[2] < t[4]);
    const bool cc =
        !(p.D7 < 0.0 || p.B13 > 0.0 || p.xt < 0.0 || p.xa > 0.0 || p.B14 < 0.0 || t[4] <= t[2]);
    const bool d =
        !(p.D6 < 0.0 || p.B13 > p.B17 || p.xt < p.B17 || p.xa > p.A || p.B14 < p.A || t[2] < t[4]);
    // For side +1, e and g apply when t[1] is at least t[3], f and h when it is smaller.
    const bool e = !(p.D23 < 0.0 || p.B15 < p.B18 || p.B15 > p.B20 || p.B16 < p.B19 ||
                     p.B16 > p.A || t[1] < t[3]);
    const bool f = !(p.D24 < 0.0 || p.xt < p.B18 || p.xt > p.B20 || p.xa < p.B19 || p.xa > p.A ||
                     t[3] <= t[1]);
    const bool g =
        !(p.D21 < 0.0 || p.xt > p.B20 || p.B15 < p.B20 || p.xa > p.A || p.B16 < p.A || t[1] < t[3]);
    const bool h = !(p.D22 < 0.0 || p.xt > p.B18 || p.B15 < p.B18 || p.xa > p.B19 ||
                     p.B16 < p.B19 || t[3] <= t[1]);
    const bool sideMinus = a || b || cc || d;
    // Side -1 takes precedence, and engaged below excludes both sides. The three flags are thus
    // exclusive, and the order inside decideState has no effect here.
    const bool sidePlus = !sideMinus && (e || f || g || h);
    // Without a chamfer contact the dogs are free only if both moving points are at or above their
    // corners; one point below its corner is enough for engaged.
    const bool engaged = !sideMinus && !sidePlus && !(p.B14 >= 0.0 && p.B16 >= p.B19);
    const int decided = decideState(engaged, sideMinus, sidePlus);
    if (deciding()) {
        // With positive slopes this asks whether a moving point starts behind both the chamfer
        // line and the flank of the opposite dog, thus inside it: (B13, B14) with D4 and D8
        // positive, or (B15, B16) with D23 and D25 positive. The evaluation carries on; penetrated
        // tells the caller and is back at 0 on later calls.
        if (isfirstcall() && ((p.B13 < p.B14 * t[5] && p.B14 < -p.B13 / t[4]) ||
                              ((p.B16 - p.B19) * (-t[5]) + p.B18 < p.B15 &&
                               p.B16 < (p.B15 - p.B18) / t[3] + p.B19))) {
            *penetrated = 1;
            msgprint(stderr, "\nThe sleeve dogs can not penetrate into the ring/idle gear dogs at "
                             "the beginning of the simulation.\n");
            msgprint(stderr, "\nCheck the initial conditions (relative angle and axial clearance "
                             "between dog tops).\n");
        }
        *state = decided;
    }
    const ContactLaw law{k, c, x0};
    const ProfileOutputs out{axialForce, contactForce, frictionForce, torque,
                             angle,      penetration,  normalSpeed};
    out.clear();
    const double R = *radius;
    if (*state == -1) {
        // There is no flank fallback as in chamf2chamf5. If the held contact no longer fits any
        // predicate, the outputs stay at zero and the change is reported below.
        if (cc)
            applyContact(sideMinusLine(p, p.D7, 2, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (d)
            applyContact(sideMinusLine(p, p.D6, 2, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (b)
            applyContact(sideMinusLine(p, p.D4, 4, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
        else if (a)
            applyContact(sideMinusLine(p, p.D5, 4, side1), Load::Chamfer, 1.0, p, law, *mu, *vf, R,
                         out);
    } else if (*state == 1) {
        // Here too the slope index must match the distance: 1 with D22 and D21, 3 with D23 and
        // D24.
        if (h)
            applyContact(sidePlusLine(p, p.D22, 1, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (g)
            applyContact(sidePlusLine(p, p.D21, 1, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (e)
            applyContact(sidePlusLine(p, p.D23, 3, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
        else if (f)
            applyContact(sidePlusLine(p, p.D24, 3, side2), Load::Chamfer, -1.0, p, law, *mu, *vf, R,
                         out);
    } else if (*state == 0) {
        // Flank contact arises only in this state, chosen by the signs of D8 and D25.
        engagedFlanks(p, law, *mu, *vf, R, flank1, flank2, out);
    }
    report(decided != *state);
}
