// The inertia routine: its frictionless form, the held motion state and the reversal at a
// restart, evaluation by evaluation.
#include "kvntest.h"
#include "kvnutils.h"
#include "linert.h"
#include "phasescript.h"
#include "rinert.h"

#include <cmath>

namespace {

// Drives linert one evaluation at a time through chosen phases, using PhaseScript to set the phase
// and collect the flags raised. An initialising evaluation decides the motion state, stuck at 0 or
// moving at 1 or -1. Normal and check evaluations hold that state, and the check raises KVN_DISCON
// when it no longer fits. State lives in the Body between calls, so the order of the calls is part
// of each test.
class Inertia : public kvntest::RuntimeTest {};

struct Body {
    // The outputs start at -1.0, so an expected 0.0 proves that the evaluation wrote them.
    double mass = 2.0, force = 0.0, viscous = 0.0, coulomb = 0.0, stiction = 0.0, windage = 0.0;
    double velocity = 0.0, positionDerivative = -1.0, acceleration = -1.0;
    int motion = 0;

    // Everything goes by address because linert also writes back: a restart can set velocity to 0,
    // change motion and, for a massless body, raise stiction. The position derivative comes before
    // the velocity in the argument list.
    void evaluate() {
        linert(&mass, &force, &viscous, &coulomb, &stiction, &windage, &positionDerivative,
               &velocity, &acceleration, &motion);
    }
};

TEST_F(Inertia, WithoutCoulombOrStictionNothingIsHeldOrRaised) {
    struct Case {
        double mass, force, velocity, acceleration;
    } cases[] = {
        // F - cv v - cw v|v|, over m when m is not 0 (cv = 0.5, cw = 0.1)
        {2.0, 10.0, 3.0, (10.0 - 1.5 - 0.9) / 2.0},
        {2.0, 10.0, -3.0, (10.0 + 1.5 + 0.9) / 2.0},
        {2.0, -4.0, 0.0, -2.0},
        {0.0, 10.0, 3.0, 10.0 - 1.5 - 0.9},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        for (int phase : {KVN_EVAL_INITIALISING, KVN_EVAL_NORMAL, KVN_EVAL_CHECK}) {
            Body body;
            body.mass = c.mass;
            body.force = c.force;
            body.viscous = 0.5;
            body.windage = 0.1;
            body.velocity = c.velocity;
            // 7 is no valid motion state, so finding it unchanged shows that the frictionless form
            // leaves the state alone.
            body.motion = 7;
            script.call(phase, [&] { body.evaluate(); });
            EXPECT_DOUBLE_EQ(body.acceleration, c.acceleration) << c.force << " at " << c.velocity;
            EXPECT_EQ(body.positionDerivative, c.velocity);
            EXPECT_EQ(body.velocity, c.velocity);
            EXPECT_EQ(body.motion, 7);
        }
    }
    EXPECT_TRUE(script.raised().empty());
}

TEST_F(Inertia, AStuckBodyMovesOffOnlyAboveStiction) {
    kvntest::PhaseScript script;
    Body body;
    body.coulomb = 3.0;
    body.stiction = 5.0;
    // A force equal to stiction, in either direction, still holds the body; the limit must be
    // exceeded.
    for (double force : {0.0, 5.0, -5.0}) {
        body.force = force;
        script.call(KVN_EVAL_INITIALISING, [&] { body.evaluate(); });
        EXPECT_EQ(body.motion, 0) << force;
        EXPECT_EQ(body.acceleration, 0.0);
        EXPECT_EQ(body.positionDerivative, 0.0);
        script.call(KVN_EVAL_CHECK, [&] { body.evaluate(); });
    }
    EXPECT_TRUE(script.raised().empty());
    // Just above stiction: the check raises, and the next decision moves the body off.
    body.force = std::nextafter(5.0, 6.0);
    // The force is already above stiction, but a normal evaluation keeps the held state, so the
    // acceleration stays 0.
    script.call(KVN_EVAL_NORMAL, [&] { body.evaluate(); });
    EXPECT_EQ(body.acceleration, 0.0);
    script.call(KVN_EVAL_CHECK, [&] { body.evaluate(); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    script.call(KVN_EVAL_INITIALISING, [&] { body.evaluate(); });
    EXPECT_EQ(body.motion, 1);
    EXPECT_DOUBLE_EQ(body.acceleration, (body.force - 3.0) / 2.0);
}

TEST_F(Inertia, AReversalAtARestartStopsTheBody) {
    // The restart first stops the body, then decides afresh from the force against a stiction of
    // 5: 10 moves it off forward, -10 backward, and 2 leaves it stuck.
    struct Case {
        int motion;
        double force;
        int next;
    } cases[] = {
        {1, 10.0, 1}, {1, -10.0, -1}, {1, 2.0, 0}, {-1, -10.0, -1}, {-1, 10.0, 1}, {-1, -2.0, 0},
    };
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [] {}); // the first evaluation of the run is over
    for (const auto& c : cases) {
        Body body;
        body.coulomb = 3.0;
        body.stiction = 5.0;
        body.force = c.force;
        body.motion = c.motion;
        // Slightly past rest against the held direction: still held, and raised.
        body.velocity = -c.motion * 1e-12;
        script.call(KVN_EVAL_CHECK, [&] { body.evaluate(); });
        EXPECT_EQ(script.lastFlag(), KVN_DISCON);
        script.call(KVN_EVAL_INITIALISING, [&] { body.evaluate(); });
        EXPECT_EQ(body.velocity, 0.0) << c.motion << " " << c.force;
        EXPECT_EQ(body.motion, c.next) << c.motion << " " << c.force;
        // Zero even where the body moves off again, as it starts from the velocity just set to
        // rest.
        EXPECT_EQ(body.positionDerivative, 0.0);
    }
}

TEST_F(Inertia, TheFirstEvaluationDecidesWithoutTheReversal) {
    kvntest::PhaseScript script;
    Body body;
    body.coulomb = 3.0;
    body.stiction = 5.0;
    body.motion = 1;
    body.velocity = -2.0;
    script.call(KVN_EVAL_INITIALISING, [&] { body.evaluate(); });
    EXPECT_EQ(body.velocity, -2.0);
    EXPECT_EQ(body.motion, -1);
    EXPECT_DOUBLE_EQ(body.acceleration, 3.0 / 2.0);
}

// A massless body takes the force as its stiction when it reverses, so that it stays stuck
// under that force.
TEST_F(Inertia, AMasslessBodyThatReversesHoldsTheForce) {
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [] {});
    Body body;
    body.mass = 0.0;
    body.coulomb = 3.0;
    body.stiction = 5.0;
    // Above the stiction of 5, so a body with mass would move off. Raising stiction to 8 holds
    // this one, since 8 does not exceed 8.
    body.force = 8.0;
    body.motion = 1;
    body.velocity = -1e-9;
    script.call(KVN_EVAL_INITIALISING, [&] { body.evaluate(); });
    EXPECT_EQ(body.stiction, 8.0);
    EXPECT_EQ(body.motion, 0);
    EXPECT_EQ(body.acceleration, 0.0);
    // Put in motion by hand, because the decision above left the body stuck; the normal evaluation
    // then keeps this state.
    body.motion = 1;
    body.velocity = 1.0;
    script.call(KVN_EVAL_NORMAL, [&] { body.evaluate(); });
    EXPECT_EQ(body.acceleration, 8.0 - 3.0); // not divided by a zero mass
}

TEST_F(Inertia, TheRotaryFormIsTheSameBody) {
    kvntest::PhaseScript script;
    double inertia = 0.5, torque = 4.0, viscous = 0.2, coulomb = 1.0, stiction = 2.0, windage = 0.0;
    double speed = 10.0, acceleration = 0.0;
    int motion = 0;
    script.call(KVN_EVAL_INITIALISING, [&] {
        rinert(&inertia, &torque, &viscous, &coulomb, &stiction, &windage, &speed, &acceleration,
               &motion);
    });
    EXPECT_EQ(motion, 1);
    EXPECT_DOUBLE_EQ(acceleration, (4.0 - 1.0 - 2.0) / 0.5);
}

} // namespace
