// What the two DAE solvers share after an accepted step: the restart count that a check
// answer means, the sample times and linear analyses inside the step, the location of a
// discontinuity and the stop before it, and the text of a pending panic request. The
// solvers keep their own counts and histories; the code that handles them is one.
#ifndef KVN_DAESTEP_H
#define KVN_DAESTEP_H

#ifdef __cplusplus

#include <type_traits>

namespace kvn {

// A callable handed down for the length of one call, without a copy and without storage of
// its own.
template <typename Signature> class FunctionRef;
template <typename R, typename... Args> class FunctionRef<R(Args...)> {
  public:
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
    FunctionRef(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(args...);
          }) {}
    R operator()(Args... args) const { return call_(object_, args...); }

  private:
    void* object_;
    R (*call_)(void*, Args...);
};

// The step just accepted, from xold to x, with the divided differences (centred at x) and
// step sizes that interpolate it.
struct AcceptedStep {
    double xold;
    double x;
    int neq;
    int kold;
    const double* phi;
    const double* psi;
};

struct RestartCounts {
    int stepsSinceRestart = 0;
    int consecutiveRestarts = 0;
};

// Counts the accepted step; true from the second step after a restart on, when the step
// is followed by a check evaluation.
bool checkIsDue(RestartCounts& counts);
// A check answer of 3 or 4 is a restart: consecutive when it came on the second step after
// the last one (the second in a row forces state resets, the 20th ends the run), otherwise
// the forced mode ends.
void countRestart(RestartCounts& counts, int answer);

// Sample times and due linear analyses inside a step without a discontinuity; the scratch
// vectors receive interpolated states on the way.
void processStepEvents(const AcceptedStep& step, double* yScratch, double* ypScratch,
                       double* residual, double* tout);

// A check evaluation (flag 2) at t with the states given; answers the flag the model left.
using CheckEvaluation = FunctionRef<int(double t, double* y, double* yp)>;

struct DiscontinuityStop {
    double lower; // the last time known to lie before the discontinuity
    double upper; // where the integration starts again
};

// Locates the discontinuity that the answer shows inside the step and handles what falls
// before it; y and y' end at the upper bound, the before vectors at the lower one.
DiscontinuityStop stopAtDiscontinuity(const AcceptedStep& step, int answer, CheckEvaluation check,
                                      double* y, double* yp, double* yBefore, double* ypBefore,
                                      double* residual, double* tout);

// The advice after "the Jacobian matrix is repeatedly singular".
void reportBadlyConditioned();

// Prints the panic step-reduction text when a request is pending (and takes it); true when
// it did.
bool reportPanicRequest(double t, double h);

} // namespace kvn

#endif

#endif
