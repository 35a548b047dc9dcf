// The generated model of edrive_ called in process: its Jacobian columns against full
// evaluations at points of the example run and what each column re-runs, the checks of the
// instances without data-file lines, the control perturbation of a linearising evaluation,
// and the example's linearisation against finite differences of the model function.
#include "checkrecorder.h"
#include "columnharness.h"
#include "edrivetest.h"
#include "eigenvalues.h"
#include "engine/LAfuncs.h"
#include "explicit/lsodalinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <set>

extern "C" void __real_emdblm01_calc(
    const int* instance, const double* va, const double* vb, const double* vc, double* torque,
    double* speed, const double* temperature, double* speedSecondPort, double* van,
    const double* ia, double* dia, double* vbn, const double* ib, double* dib, double* vcn,
    double* ic, double* vn, double* relativeSpeed, const double* thetae, double* dthetae,
    double* ea, double* eb, double* ec, double* rs, double* resistiveActivity,
    double* inductiveActivity, const double* rp, const int* ip, char** tp, int* is);

namespace {

// The copper losses of the store whenever the machine's calculation starts.
std::vector<double> copperLossesSeen;

} // namespace

extern "C" void __wrap_emdblm01_calc(
    const int* instance, const double* va, const double* vb, const double* vc, double* torque,
    double* speed, const double* temperature, double* speedSecondPort, double* van,
    const double* ia, double* dia, double* vbn, const double* ib, double* dib, double* vcn,
    double* ic, double* vn, double* relativeSpeed, const double* thetae, double* dthetae,
    double* ea, double* eb, double* ec, double* rs, double* resistiveActivity,
    double* inductiveActivity, const double* rp, const int* ip, char** tp, int* is) {
    copperLossesSeen.push_back(kvnGeneratedModel.vars[edrivetest::kCopperLosses]);
    __real_emdblm01_calc(instance, va, vb, vc, torque, speed, temperature, speedSecondPort, van, ia,
                         dia, vbn, ib, dib, vcn, ic, vn, relativeSpeed, thetae, dthetae, ea, eb, ec,
                         rs, resistiveActivity, inductiveActivity, rp, ip, tp, is);
}

namespace {

using namespace edrivetest;

// The model set up from the example's files, with the records of one run of the program.
class EdriveModel : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        results = runExample("edrive_", runFolder->path());
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    void SetUp() override {
        takeRecordedChecks();
        startExampleModel("edrive_", folder.path());
        checksAtStart = takeRecordedChecks();
    }

    // The states of the run at time t; its discrete variables are put in place.
    static std::vector<double> pointAt(double t) { return statesOf(recordAt(results, t)); }

    static std::vector<double> evaluate(std::vector<double> y, double t, int flagValue = 1) {
        std::vector<double> dy(kStates, 0.0);
        int flag = flagValue;
        model_equations(dy.data(), y.data(), t, &flag);
        return dy;
    }

    std::vector<std::string> checksAtStart;
    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

TEST_F(EdriveModel, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    // At rest before the first sample, while the torque builds up, while the load
    // accelerates, and at the steady point of the linearisation.
    for (double t : {0.0, 0.0105, 0.3005, 1.2505}) {
        SCOPED_TRACE(t);
        const std::vector<double> y = pointAt(t);
        kvntest::ColumnCheck at;
        at.t = t;
        at.y = y.data();
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

// The load's angle reaches nothing but the load; the machine's electrical angle reaches the
// machine and, through its torque, the controller of the torque loop and the load, but not
// the inverter or the current controller.
TEST_F(EdriveModel, ColumnsOfTheAnglesReRunOnlyWhatDependsOnThem) {
    EXPECT_EQ(instancesOfColumn(1), (std::vector<std::string>{"RL04 #1"}));
    EXPECT_EQ(kvntest::columnEntries(1), (std::vector<int>{0, 1}));
    EXPECT_EQ(instancesOfColumn(5),
              (std::vector<std::string>{"EMDBLM01 #1", "SIGZPID00 #1", "RL04 #1"}));
    EXPECT_EQ(kvntest::columnEntries(5), (std::vector<int>{0, 1, 3, 4, 5}));
    // The controller's angle and the two integral terms reach everything but the angle's
    // integrator.
    for (int c : {6, 7})
        EXPECT_EQ(kvntest::columnEntries(c), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
}

TEST_F(EdriveModel, ColumnOutsideTheStatesChangesNothingButTheCount) {
    const double t = 1.2505;
    std::vector<double> y = pointAt(t);
    evaluate(y, t);
    const std::vector<double> store(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars);
    for (int column : {-1, kStates, kStates + 5}) {
        std::vector<double> dy(kStates, 7.0);
        const int count = getfunctioncount();
        model_jacobian_column(dy.data(), y.data(), t, column);
        EXPECT_EQ(dy, std::vector<double>(kStates, 7.0)) << column;
        EXPECT_EQ(std::vector<double>(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars),
                  store)
            << column;
        EXPECT_EQ(getfunctioncount(), count + 1) << column;
    }
}

// The copper losses, 2 R (ia^2 + ib^2 + ia ib) = R (ia^2 + ib^2 + ic^2), are recomputed in
// the columns of the two integrated phase currents, before the machine's calculation; the
// column of the electrical angle leaves them alone.
TEST_F(EdriveModel, CopperLossesAreRedoneInTheColumnsOfThePhaseCurrentsOnly) {
    const double t = 1.2505;
    const double resistance = 0.015 * (1.0 + 0.00393 * (80.0 - 20.0));
    std::vector<double> y = pointAt(t);
    evaluate(y, t);
    const double base = kvnGeneratedModel.vars[kCopperLosses];
    for (int c : {3, 4, 5}) {
        SCOPED_TRACE(c);
        std::vector<double> moved = y;
        moved[c] += 1.0;
        std::vector<double> dy(kStates, 0.0);
        copperLossesSeen.clear();
        model_jacobian_column(dy.data(), moved.data(), t, c);
        ASSERT_EQ(copperLossesSeen.size(), 1u);
        if (c == 5) {
            EXPECT_EQ(copperLossesSeen[0], base);
            continue;
        }
        const double ia = moved[3], ib = moved[4], ic = -ia - ib;
        EXPECT_NEAR(copperLossesSeen[0], resistance * (ia * ia + ib * ib + ic * ic), 1e-9 * base);
        EXPECT_GT(std::fabs(copperLossesSeen[0] - base), 1.0);
    }
}

// The source, the node, the splits, the transforms and the junction take no line of the data
// file and still get their checks, the second split before the first.
TEST_F(EdriveModel, InstancesWithoutDataFileLinesAreCheckedInTheirOrder) {
    const std::vector<std::string> expected = {"SPLT0 #2",    "SPLT0 #1",  "EMDDPT01 #1",
                                               "EMDRPT01 #1", "EB3N03 #1", "EBVS01 #1",
                                               "EB4N04 #1",   "JUN3M #1"};
    EXPECT_EQ(checksAtStart, expected);
}

// A linearising evaluation that perturbs the ground potential through the model's hook
// perturbs it before the first statement copies it, so that every copy, the inverter's second
// DC terminal among them, sees it; a common shift of both DC potentials moves no derivative.
TEST_F(EdriveModel, PerturbedGroundReachesBothDcTerminals) {
    const double t = 1.2505;
    std::vector<double> y = pointAt(t);
    const std::vector<double> base = evaluate(y, t);
    int flag = KVN_EVAL_PERTURBATION;
    std::vector<double> dy(kStates, 0.0);
    model_equations(dy.data(), y.data(), t, &flag);
    EXPECT_EQ(flag, KVN_EVAL_PERTURBATION);
    EXPECT_EQ(kvnGeneratedModel.vars[66], 0.0);

    kvnSetExplicitPerturbationHook(PerturbControlVariableLsoda);
    kvn::controlPerturbation() = {20, 0.5, 1.0};
    flag = KVN_EVAL_PERTURBATION;
    model_equations(dy.data(), y.data(), t, &flag);
    kvn::controlPerturbation() = {};
    kvnSetExplicitPerturbationHook(nullptr);
    EXPECT_EQ(flag, KVN_EVAL_NORMAL);
    for (int s : {20, 66, 56, 0}) EXPECT_EQ(kvnGeneratedModel.vars[s], 0.5) << "slot " << s;
    EXPECT_EQ(kvnGeneratedModel.vars[3], 300.5);
    EXPECT_EQ(kvnGeneratedModel.vars[kDcVoltage], 300.0);
    for (int k = 0; k < kStates; ++k)
        EXPECT_NEAR(dy[k], base[k], 1e-9 * (1.0 + std::fabs(base[k]))) << "dy[" << k << "]";
}

struct Linearisation {
    int nfree = 0, ncontrols = 0, nobservers = 0;
    double time = 0.0;
    std::vector<double> a, b, c, d, states; // row-major blocks, then the free states
};

Linearisation readLinearisation(const fs::path& file) {
    std::istringstream in(readFile(file));
    Linearisation l;
    in >> l.nfree >> l.ncontrols >> l.nobservers >> l.time;
    auto block = [&](std::vector<double>& m, int rows, int columns) {
        m.assign(static_cast<size_t>(rows) * columns, 0.0);
        for (double& v : m) in >> v;
    };
    block(l.a, l.nfree, l.nfree);
    block(l.b, l.nfree, l.ncontrols);
    block(l.c, l.nobservers, l.nfree);
    block(l.d, l.nobservers, l.ncontrols);
    block(l.states, l.nfree, 1);
    EXPECT_TRUE(in) << file;
    return l;
}

// The example linearises at 1.2505 s in the torque command and the load torque, observing
// the measured torque and the speed. Its A matrix is the Jacobian of the model function at
// the written states (central differences here, with the controller's held values of the
// run), its entries for the load are the closed forms of its equation, and its eigenvalues
// are the Jacobian's.
TEST_F(EdriveModel, LinearisationMatchesFiniteDifferencesOfTheModelFunction) {
    const Linearisation l = readLinearisation(runFolder->path() / "edrive_.jac0");
    ASSERT_EQ(l.nfree, kStates);
    ASSERT_EQ(l.ncontrols, 2);
    ASSERT_EQ(l.nobservers, 2);
    EXPECT_EQ(l.time, 1.2505);

    const double t = l.time;
    std::vector<double> y = pointAt(t);
    for (int k = 0; k < kStates; ++k) EXPECT_NEAR(l.states[k], y[k], 1e-9 * (1 + std::fabs(y[k])));
    y = l.states;
    // An initialising evaluation takes the held choices; the controller's held values are
    // those of the run again after it.
    const std::vector<double> held(kvnGeneratedModel.discrete,
                                   kvnGeneratedModel.discrete + kvnGeneratedModel.ndiscrete);
    evaluate(y, t, KVN_EVAL_INITIALISING);
    std::copy(held.begin(), held.end(), kvnGeneratedModel.discrete);

    const int n = kStates;
    std::vector<double> jacobian(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
        const double h = 1e-6 * std::max(std::fabs(y[j]), 1.0);
        std::vector<double> up = y, down = y;
        up[j] += h;
        down[j] -= h;
        const std::vector<double> fu = evaluate(up, t), fd = evaluate(down, t);
        for (int i = 0; i < n; ++i) jacobian[i * n + j] = (fu[i] - fd[i]) / (2.0 * h);
    }
    for (int i = 0; i < n; ++i) {
        double rowScale = 0.0;
        for (int j = 0; j < n; ++j) rowScale = std::max(rowScale, std::fabs(jacobian[i * n + j]));
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(l.a[i * n + j], jacobian[i * n + j], 1e-6 * rowScale)
                << "A(" << i << ", " << j << ")";
    }

    // The load: the speed's derivative falls by c / J per rev/min, the angle turns 6 degrees
    // a second per rev/min, both electrical angles by p pi / 30 radians a second, the
    // controller's backwards; a load torque accelerates by 30 / (pi J) rev/min per second.
    const double viscous = kViscousPerRpm * 9.54929658551372;
    EXPECT_NEAR(l.a[0 * n + 0], -viscous / kInertia, 1e-8);
    EXPECT_NEAR(l.a[1 * n + 0], 6.0, 1e-8);
    EXPECT_NEAR(l.a[2 * n + 0], -kPolePairs * kRpmToRadPerSecond, 1e-9);
    EXPECT_NEAR(l.a[5 * n + 0], kPolePairs * kRpmToRadPerSecond, 1e-9);
    EXPECT_NEAR(l.b[0 * 2 + 1], 1.0 / (kInertia * kRpmToRadPerSecond), 1e-6);
    // The torque command drives the current controllers, not the load directly.
    EXPECT_EQ(l.b[0 * 2 + 0], 0.0);
    EXPECT_EQ(l.d, std::vector<double>(4, 0.0));

    const auto fromFile = kvntest::eigenvalues(l.a, n);
    const auto fromModel = kvntest::eigenvalues(jacobian, n);
    ASSERT_EQ(fromFile.size(), static_cast<size_t>(n));
    ASSERT_EQ(fromModel.size(), static_cast<size_t>(n));
    double radius = 0.0;
    for (const auto& lambda : fromModel) radius = std::max(radius, std::abs(lambda));
    // Each eigenvalue of the file against the nearest of the model's not matched yet.
    std::set<size_t> matched;
    for (const auto& lambda : fromFile) {
        size_t best = fromModel.size();
        for (size_t k = 0; k < fromModel.size(); ++k)
            if (!matched.count(k) &&
                (best == fromModel.size() ||
                 std::abs(fromModel[k] - lambda) < std::abs(fromModel[best] - lambda)))
                best = k;
        matched.insert(best);
        EXPECT_LE(std::abs(fromModel[best] - lambda), 1e-6 * radius)
            << lambda << " against " << fromModel[best];
    }
    // The load's angle drives nothing: one eigenvalue is zero.
    EXPECT_TRUE(std::any_of(fromFile.begin(), fromFile.end(),
                            [&](const auto& lambda) { return std::abs(lambda) <= 1e-9 * radius; }));
}

} // namespace
