/*
 * Finds a zero of a function between two ends whose values differ in sign. nlsolv evaluates and
 * checks the ends, while nlsolvb takes their values from its caller; both put the lower end first
 * and hand over to a Bracket. Its iterate starts with quadratic steps and falls back to false
 * position and then bisection when a step fails or gains too little, never returning to an earlier
 * phase.
 */
#include "params/nlsolve.h"

#include "engine/dmessage.h"
#include "engine/linpack.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The order matters: iterate moves to the next method by adding 1 to the phase.
enum Phase { kQuadratic = 0, kFalsePosition = 1, kBisection = 2 };

// Both strictly positive or both strictly negative.
bool sameSign(double u, double v) {
    // Zero and NaN have no sign here, so either operand being one of them gives false.
    return (u > 0.0 && v > 0.0) || (u < 0.0 && v < 0.0);
}

double toleranceFactor() {
    static const double factor = 1000.0 * dmacheps();
    return factor;
}

bool nlsolvConverged(double a, double b) {
    // The test is relative to the larger end: a bracket near 1e6 may stay a million times wider
    // than one near 1.
    return b - a <= toleranceFactor() * std::max(std::fabs(a), std::fabs(b));
}

enum class BisectResult { kGoing, kConverged, kNotANumber };

// Holds the interval [a_, b_] with a_ below b_ and end values of opposite sign; x_ is the current
// estimate and fx_ its value during the quadratic phase.
class Bracket {
  public:
    Bracket(double a, double b, double fa, double fb, NlsolvFunction f)
        : a_(a), b_(b), fa_(fa), fb_(fb), f_(f) {}

    // The root into x; 1 on success, 0 when the iterations ran out.
    int iterate(double& x, int maxIterations);

  private:
    double call(double at) const {
        // The function receives the address of a copy, so a write through its pointer cannot move
        // the estimate.
        double argument = at;
        return f_(&argument);
    }
    // The point takes the place of the end whose sign it shares, which keeps the sign change
    // inside the bracket. A value of 0 or NaN matches neither end and leaves both alone.
    void replaceEnd(double at, double value) {
        if (sameSign(value, fa_)) {
            a_ = at;
            fa_ = value;
        } else if (sameSign(value, fb_)) {
            b_ = at;
            fb_ = value;
        }
    }
    void stepQuadratic();
    void stepFalsePosition();
    BisectResult stepBisect();

    double a_, b_, fa_, fb_;
    double x_ = 0.0, fx_ = 0.0;
    int phase_ = kQuadratic;
    NlsolvFunction f_;
};

// Fits a parabola through both ends and x_, and takes its root inside the bracket as the next
// estimate. Any failure switches to false position with the bracket unchanged.
void Bracket::stepQuadratic() {
    double d1 = x_ - a_, d2 = b_ - a_, d3 = b_ - x_;
    if (d1 == 0.0 || d2 == 0.0 || d3 == 0.0) {
        phase_ = kFalsePosition;
        return;
    }
    // These are the Lagrange weights of the three points. For s * s - 2 at 0, 1 and 3 they are
    // -2/3, 1/2 and 7/6, which gives c2 = 1, c1 = 0, c0 = -2 and the root 1.414.
    double ca = fa_ / (d1 * d2);
    double cx = -fx_ / (d1 * d3);
    double cb = fb_ / (d2 * d3);
    double c2 = ca + cx + cb;
    // A zero c2 means the three points lie on a line, and the root formula would divide by it.
    if (c2 == 0.0 || !std::isfinite(c2)) {
        phase_ = kFalsePosition;
        return;
    }
    double c1 = -(x_ + b_) * ca - (a_ + b_) * cx - (a_ + x_) * cb;
    double c0 = a_ * x_ * cb + a_ * b_ * cx + x_ * b_ * ca;
    double discriminant = c1 * c1 - 4.0 * c2 * c0;
    if (discriminant < 0.0 || !std::isfinite(discriminant)) {
        phase_ = kFalsePosition;
        return;
    }
    auto inBracket = [this](double r) { return r >= a_ && r <= b_; };
    double root = (-c1 + std::sqrt(discriminant)) / (2.0 * c2);
    if (!inBracket(root)) root = (-c1 - std::sqrt(discriminant)) / (2.0 * c2);
    if (!inBracket(root)) {
        phase_ = kFalsePosition;
        return;
    }
    // The old estimate must become an end before it is overwritten. In the example above, 1
    // replaces 0 and the new root lies in [1, 3].
    replaceEnd(x_, fx_);
    x_ = root;
    fx_ = call(root);
}

void Bracket::stepFalsePosition() {
    // This is where the chord between the ends crosses zero: ends 0 and 4 with values -1 and 3
    // give r = 1. Landing on an end would bring no progress, so bisection takes over.
    double r = a_ + (a_ - b_) * fa_ / (fb_ - fa_);
    if (!std::isfinite(r) || r == a_ || r == b_) {
        phase_ = kBisection;
        return;
    }
    replaceEnd(r, call(r));
}

BisectResult Bracket::stepBisect() {
    double m = (a_ + b_) / 2.0;
    double fm = call(m);
    // Neither end would change, and that would pass for convergence.
    if (std::isnan(fm)) return BisectResult::kNotANumber;
    double a = a_, b = b_;
    replaceEnd(m, fm);
    // Unchanged ends mean that the midpoint is an exact zero or has rounded onto an end, so no
    // narrower bracket can be had.
    return a == a_ && b == b_ ? BisectResult::kConverged : BisectResult::kGoing;
}

int Bracket::iterate(double& x, int maxIterations) {
    x_ = x;
    // A starting value outside the open interval, or NaN, is replaced by the midpoint.
    if (!(x_ > a_ && x_ < b_)) x_ = (a_ + b_) / 2.0;
    x = x_;
    // A midpoint equal to an end means there is no number left between the ends.
    if (x_ == a_ || x_ == b_) return 1;
    fx_ = call(x_);
    if (fx_ == 0.0) return 1;
    double width = b_ - a_;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        if (phase_ == kQuadratic) {
            stepQuadratic();
            if (phase_ == kQuadratic && (x_ == a_ || x_ == b_)) {
                // A root on an end gives the next parabola only two distinct points, so the method
                // changes at once.
                phase_ = kFalsePosition;
                replaceEnd(x_, fx_);
            }
        }
        // The phases are tested in order, so a failed step hands over to the next method within
        // the same iteration.
        if (phase_ == kFalsePosition) stepFalsePosition();
        if (phase_ == kBisection) {
            BisectResult result = stepBisect();
            if (result == BisectResult::kNotANumber) break;
            if (result == BisectResult::kConverged) {
                x = (a_ + b_) / 2.0;
                return 1;
            }
        }
        // Outside the quadratic phase the estimate is just the middle of the bracket, and fx_ no
        // longer belongs to it.
        if (phase_ != kQuadratic) x_ = (a_ + b_) / 2.0;
        x = x_;
        if (fa_ == 0.0) {
            x = a_;
            return 1;
        }
        if (phase_ == kQuadratic && fx_ == 0.0) return 1;
        if (fb_ == 0.0) {
            x = b_;
            return 1;
        }
        if (phase_ == kQuadratic && (x_ == a_ || x_ == b_)) return 1;
        double newWidth = b_ - a_;
        // A step that narrows the bracket by less than about 0.1 percent moves on to the next
        // method: 1 to 0.9995 does, 1 to 0.99 does not. Bisection is the last phase and stays.
        if (phase_ != kBisection && width < newWidth * 1.001) {
            ++phase_;
            // The last quadratic estimate has not yet been used as an end; storing it now keeps
            // its evaluation for false position.
            if (phase_ == kFalsePosition) replaceEnd(x_, fx_);
        }
        if (nlsolvConverged(a_, b_)) {
            x = (a_ + b_) / 2.0;
            return 1;
        }
        width = newWidth;
    }
    return 0;
}

double valueAt(NlsolvFunction f, double at) {
    double argument = at;
    return f(&argument);
}

} // namespace

extern "C" void nlsolv(const double* xl, double* x, const double* xr, NlsolvFunction f,
                       const int* max, int* status) {
    *status = 0;
    if (*max < 1) {
        msgerr("Error detected in nlsolv. max must be positive.\n");
        return;
    }
    // The ends are tried before the remaining checks, so a zero at an end succeeds even when xl
    // equals xr. Otherwise *x is the starting value and is left alone by the rejections below.
    double fl = valueAt(f, *xl);
    if (fl == 0.0) {
        *x = *xl;
        *status = 1;
        return;
    }
    double fr = valueAt(f, *xr);
    if (fr == 0.0) {
        *x = *xr;
        *status = 1;
        return;
    }
    if (*xl == *xr) {
        msgerr("Error detected in nlsolv. xl and xr must be distinct.\n");
        return;
    }
    if (!std::isfinite(*xl) || !std::isfinite(*xr)) {
        msgerr("Error detected in nlsolv. xl and xr must be finite.\n");
        return;
    }
    double a = *xl, b = *xr, fa = fl, fb = fr;
    if (a > b) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // This must precede the sign test, which a NaN would pass as a sign change.
    if (std::isnan(fa) || std::isnan(fb)) {
        msgerr("Error detected in nlsolv.\n");
        msgerr("func(xl) or func(xr) is not a number.\n");
        return;
    }
    if (sameSign(fa, fb)) {
        msgerr("Error detected in nlsolv.\n");
        msgerr("func(xl) and func(xr) have the same sign.\n");
        return;
    }
    *status = Bracket(a, b, fa, fb, f).iterate(*x, *max);
    if (*status == 0) msgerr("Convergence not obtained in nlsolv using %d iterations\n", *max);
}

// fxl and fxr must be the function's values at xl and xr and differ in sign, as they are used
// without evaluating the ends again.
extern "C" void nlsolvb(const double* xl, double* x, const double* xr, const double* fxl,
                        const double* fxr, NlsolvFunction f, const int* max, int* status) {
    if (*fxl == 0.0) {
        *x = *xl;
        *status = 1;
        return;
    }
    if (*fxr == 0.0) {
        *x = *xr;
        *status = 1;
        return;
    }
    // A bracket given high end first would pass the convergence test at once.
    double a = *xl, b = *xr, fa = *fxl, fb = *fxr;
    if (a > b) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    *status = Bracket(a, b, fa, fb, f).iterate(*x, *max);
    if (*status == 0) msgerr("Convergence not obtained in nlsolvb using %d iterations\n", *max);
}
