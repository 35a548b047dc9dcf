// Test model run as a slave by the master test model: it receives gain, offset and k, and
// answers every exchange on the master's time t and state x with u (0 before t = 0.53, 1
// from it on, switched as the master's evaluation flag allows and reported in the master's
// check evaluations), g = gain t + offset and h = k x. Its own time is of no account: one
// explicit state s' = 0 keeps its integrator going in step with the master's evaluations.
// Environment variables make it misbehave: KVNTEST_SLAVE_INPUTS changes the number of inputs
// it reports, KVNTEST_SLAVE_DIES_AFTER kills it in that exchange, KVNTEST_SLAVE_HANGS_AFTER
// has it wait for ever in that exchange (0: before its handshake) and KVNTEST_SLAVE_STOPS_AFTER
// stops it there with SIGSTOP; before it hangs or stops it writes its process id to
// "slave.hung".
// Variables: 0 s, 1 s', 2 t received, 3 u, 4 g, 5 h.
#include "testmodel.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int kStates = 1;
constexpr int kVars = 6;
constexpr double kSwitchTime = 0.53;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0};
int algebraic[kStates] = {0};
const int perturbList[] = {0};
KvnRunVariables run;

int handles[2];
double reals[2];
int ints[1];
int nreals = 2, nints = 1, ninputs = 2, noutputs = 3;
int diesAfter = 0;
int hangsAfter = -1;
int stopsAfter = -1;
int exchanges = 0;
bool switched = false;

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

void misbehaveAt(int exchange) {
    if (exchange != hangsAfter && exchange != stopsAfter) return;
    std::ofstream("slave.hung") << getpid() << "\n";
    if (exchange == stopsAfter) std::raise(SIGSTOP);
    for (;;) pause();
}

void TSLAVE(double* received, double* outputs) {
    double inputs[3] = {0.0, 0.0, 0.0}; // room for a third input when it reports one
    int masterFlag = 0;
    slavegetinputs(handles, &ninputs, inputs, &masterFlag);
    if (++exchanges == diesAfter) std::raise(SIGKILL);
    misbehaveAt(exchanges);
    bool passed = inputs[0] >= kSwitchTime;
    if (masterFlag == KVN_EVAL_INITIALISING) switched = passed;
    int changed = passed != switched ? 1 : 0;
    slaveflagdiscon(&changed);
    outputs[0] = switched ? 1.0 : 0.0;
    outputs[1] = reals[0] * inputs[0] + reals[1];
    outputs[2] = ints[0] * inputs[1];
    slavesendoutputs(handles, &noutputs, outputs);
    *received = inputs[0];
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TSLAVE(&vars[2], &vars[3]);
    ev.after("TSLAVE", 1);
    vars[1] = 0.0;
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    residuals[0] = -derivatives[0];
    ev.finish();
}

TESTMODEL_READER(run, 0.0)

extern "C" void model_init_submodels(int, double*) {
    ninputs = fromEnvironment("KVNTEST_SLAVE_INPUTS", ninputs);
    diesAfter = fromEnvironment("KVNTEST_SLAVE_DIES_AFTER", 0);
    hangsAfter = fromEnvironment("KVNTEST_SLAVE_HANGS_AFTER", -1);
    stopsAfter = fromEnvironment("KVNTEST_SLAVE_STOPS_AFTER", -1);
    misbehaveAt(0);
    slavestart(handles, &nreals, reals, &nints, ints, &ninputs, &noutputs);
}
