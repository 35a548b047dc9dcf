/*
 * Keeps process-wide on/off flags for the kind of evaluation under way, each starting at 0.
 * Setters raise or clear them and submodels and solvers poll them; isoutputorla combines the
 * perturbation flag with the monitor status.
 */
#include "engine/extra.h"

#include "engine/monitorstatus.h"
#include "engine/runparams.h"

namespace {
int fullEvaluationColumns = 0;
int jacobianEvaluation = 0;
int linearAnalysisPerturbation = 0;
} // namespace

extern "C" void setfullresjac(void) {
    fullEvaluationColumns = 1;
}
extern "C" int getfullresjac(void) {
    return fullEvaluationColumns;
}
extern "C" void setjacobianeval(void) {
    jacobianEvaluation = 1;
}
extern "C" void clearjacobianeval(void) {
    jacobianEvaluation = 0;
}
extern "C" int isjacobianeval(void) {
    return jacobianEvaluation;
}
extern "C" void setlaperturb(void) {
    linearAnalysisPerturbation = 1;
}
extern "C" void clearlaperturb(void) {
    linearAnalysisPerturbation = 0;
}
extern "C" int islaperturb(void) {
    return linearAnalysisPerturbation;
}

// A nonzero staborcs() wins over both other conditions, so the answer is then 0 even during a
// perturbation.
extern "C" int isoutputorla(void) {
    if (staborcs()) return 0;
    return (getmonitorstatus() || linearAnalysisPerturbation) ? 1 : 0;
}
