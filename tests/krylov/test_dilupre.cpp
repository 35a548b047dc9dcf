/*
 * Builds small linear DAE residuals, lets an incomplete-LU preconditioner form A + cj B from
 * difference quotients and factorise it, and compares solutions, status codes, counters and
 * message texts with values known in closed form. A test fills a LinearResidual and hands it to a
 * Preconditioner, which sizes the work arrays and evaluates the base residual; setup() then
 * factorises and solve() applies the factors. The residual callback finds its problem through one
 * global pointer, so the Preconditioner constructed last decides which problem is evaluated. The
 * closing tests call the option check and the fixed-length string helpers directly, without a
 * residual.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;

// Output accumulates here, so a comparison with errText covers everything sent to stderr since the
// last clear.
std::string errText, outText;

// Takes the place of vfprintf as message hook. The text is formatted at once because args is valid
// during this call alone.
int captureHook(FILE* stream, const char* format, va_list args) {
    (stream == stderr ? errText : outText) += kvn::vformat(format, args);
    return 0;
}

// F(t, y, y') = A y + B y' - f. Its iteration matrix is A + cj B, and with small dyadic
// entries, y and y' the difference quotients are exact, so the preconditioner's Jacobian is
// known in closed form.
struct LinearResidual {
    // The order of the system is taken from a; b and f must match it, since residual() indexes
    // them up to size().
    Dense a, b;
    std::vector<double> f;
    int calls = 0;
    // Value of ipar[20] at each call, which during set-up is the number of the column group being
    // perturbed.
    std::vector<int> groups;
    // Turns false, and stays so until reset, once a call arrives with ipar[19] other than 1.
    bool flagWordSet = true;
    int failingCall = 0; // ires = -1 on this call
    int nanRow = -1;     // row made NaN from the second call on

    int size() const { return static_cast<int>(a.size()); }
    Dense iterationMatrix(double cj) const {
        Dense j = a;
        for (int r = 0; r < size(); ++r)
            for (int c = 0; c < size(); ++c) j[r][c] += cj * b[r][c];
        return j;
    }
};

// The callback's arguments carry no link to the test's problem, so it is passed through this
// pointer. It must be set before residual() runs and the problem must outlive those runs.
LinearResidual* problem = nullptr;

void residual(double*, double* y, double* yp, double*, double* delta, int* ires, double*,
              int* ipar) {
    LinearResidual& p = *problem;
    // Counted before the checks below, so the first call is number 1 for both nanRow and
    // failingCall.
    ++p.calls;
    p.groups.push_back(ipar[20]);
    // Works together with the next line: each call leaves 7 behind, so the following call passes
    // this check only if the set-up has written 1 again.
    if (ipar[19] != 1) p.flagWordSet = false;
    ipar[19] = 7; // the model may leave a raised flag behind
    for (int i = 0; i < p.size(); ++i) {
        double sum = -p.f[i];
        for (int j = 0; j < p.size(); ++j) sum += p.a[i][j] * y[j] + p.b[i][j] * yp[j];
        delta[i] = sum;
    }
    // The condition keeps the first group's evaluation finite, so the NaN appears when one column
    // group has already been processed.
    if (p.nanRow >= 0 && p.calls > 1) delta[p.nanRow] = std::numeric_limits<double>::quiet_NaN();
    if (p.calls == p.failingCall) *ires = -1;
}

// A negative size means "derive it from the order": n - 1 for the two bandwidths and n for the
// other sizes. With that fill and a zero drop tolerance the factorisation is complete, and a solve
// is then exact up to rounding.
struct Options {
    int method = 2, reorder = 1, rowScale = 1, normType = 1, columnScale = 1;
    int lower = -1, upper = -1, jacobianPerRow = -1, factorsPerRow = -1, fill = -1;
    double dropTolerance = 0.0, permutationTolerance = 0.05;
    int jacobianOutput = 0;
};

// One preconditioner: options, work arrays sized exactly to the minimum lengths of the
// option check, and the solver's vectors.
class Preconditioner {
  public:
    Preconditioner(LinearResidual& p, const Options& o, std::vector<double> y0 = {},
                   std::vector<double> yp0 = {})
        : n(p.size()), ipar(30, 0), rpar(4, 0.0), y(y0.empty() ? std::vector<double>(n) : y0),
          yp(yp0.empty() ? std::vector<double>(n) : yp0), savr(n), wk(n), rewt(n) {
        // Must come before the residual() call below, which dereferences the pointer.
        problem = &p;
        ipar[0] = o.lower >= 0 ? o.lower : n - 1;
        ipar[1] = o.upper >= 0 ? o.upper : n - 1;
        ipar[2] = o.jacobianPerRow >= 0 ? o.jacobianPerRow : n;
        ipar[3] = o.factorsPerRow >= 0 ? o.factorsPerRow : n;
        ipar[4] = o.method;
        ipar[5] = o.fill >= 0 ? o.fill : n;
        ipar[6] = o.reorder;
        ipar[7] = o.rowScale;
        ipar[8] = o.normType;
        ipar[9] = o.jacobianOutput;
        ipar[10] = o.columnScale;
        ipar[28] = 1;
        rpar[0] = o.dropTolerance;
        rpar[1] = o.permutationTolerance;
        // Reciprocal weights of differing powers of two keep the increments exact.
        for (int i = 0; i < n; ++i) rewt[i] = std::ldexp(1.0, (i % 5) - 2);
        const int plenty = 1 << 20;
        int lwp = 0, liwp = 0, ierr = -1;
        // Called with lengths that cannot be too short, to learn the minimum lengths lwp and liwp
        // for the allocation that follows. Options the check refuses must therefore be put into
        // ipar after construction.
        dspsetup_(&n, &plenty, &plenty, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
        EXPECT_EQ(ierr, 0);
        wp.assign(std::max(lwp, 1), 0.0);
        iwp.assign(std::max(liwp, 1), 0);
        int unused = 0;
        p.calls = 0;
        // The set-up forms its quotients against this base residual, so savr has to hold F at the
        // unperturbed y and yp.
        residual(&t, y.data(), yp.data(), &cj, savr.data(), &unused, rpar.data(), ipar.data());
        // The base evaluation must not show in what the tests count. It also ran with ipar[19] at
        // 0 and left 7 there, so the flag record and both words are put back to their starting
        // state.
        p.calls = 0;
        p.groups.clear();
        p.flagWordSet = true;
        ipar[19] = 1;
        ipar[20] = 0;
    }

    // Leaves the outcome in ires and ier and the factors in wp and iwp, where solve() picks them
    // up. Call it before solve(), with ipar unchanged in between, because both routines read it.
    void setup() {
        djacilu_(residual, &ires, &n, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(),
                 &h, &cj, wp.data(), iwp.data(), &ier, rpar.data(), ipar.data());
    }

    // The right-hand side is taken by value and overwritten with the solution, so the caller's
    // vector survives.
    std::vector<double> solve(std::vector<double> b) {
        std::vector<double> weights(n);
        for (int i = 0; i < n; ++i) weights[i] = rewt[i] / std::sqrt(static_cast<double>(n));
        // Starts at a value that fails the check below unless the solver writes 0.
        int solveError = -1;
        const double eplin = 0.05;
        dpsolilu_(&n, &t, y.data(), yp.data(), savr.data(), wk.data(), &cj, weights.data(),
                  wp.data(), iwp.data(), b.data(), &eplin, &solveError, rpar.data(), ipar.data());
        EXPECT_EQ(solveError, 0);
        return b;
    }

    // Declared before the vectors because their initialisers use it and members are initialised in
    // declaration order.
    int n;
    double t = 0.5, h = 0.0625, cj = 2.0;
    // No test expects 99, so a set-up that forgets to write either status is noticed.
    int ires = 99, ier = 99;
    std::vector<int> ipar;
    std::vector<double> rpar, y, yp, savr, wk, rewt, wp;
    std::vector<int> iwp;
};

std::vector<double> times(const Dense& m, const std::vector<double>& x) {
    std::vector<double> r(m.size(), 0.0);
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j) r[i] += m[i][j] * x[j];
    return r;
}

class IluPreconditioner : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        errText.clear();
        outText.clear();
        setmsghook(captureHook);
    }
    void TearDown() override {
        // The hook is process-wide; leaving captureHook in place would swallow the output of later
        // tests.
        setmsghook(vfprintf);
        // The problem was a local of the test body and no longer exists here.
        problem = nullptr;
        RuntimeTest::TearDown();
    }
};

// A non-symmetric problem whose graph has a long edge (so reordering moves things), one
// row whose diagonal is tiny next to its neighbours (so ILUTP exchanges columns) and
// entries that fill in.
LinearResidual awkwardProblem() {
    LinearResidual p;
    // All entries are dyadic, the small one being 2^-7, as the exact quotients require.
    p.a = {{4, -1, 0, 0, 0, 0, 1.5}, {-1, 5, 2, 0, 0, 0, 0},   {0, 3, 0.0078125, -2, 0, 0, 0},
           {0, 0, 1, 6, -1, 0, 0},   {0, 0.5, 0, -1, 7, 2, 0}, {0, 0, 0, 0, 3, 8, -1},
           {2, 0, 0, 0, 0, -1, 9}};
    p.b = Dense(7, std::vector<double>(7, 0.0));
    for (int i = 0; i < 7; ++i) p.b[i][i] = 0.25 * (i + 1);
    // Otherwise the small diagonal would grow to 0.0078125 + 2 * 0.75 = 1.5078125 in the iteration
    // matrix and stop being small.
    p.b[2][2] = 0.0;
    // An off-diagonal y' term. With cj = 2 the entry becomes 0.5 + 2 * (-0.5) = -0.5, so a set-up
    // that failed to perturb y' along with y would get the wrong sign.
    p.b[4][1] = -0.5;
    p.f.assign(7, 0.0);
    return p;
}

const std::vector<double> kX = {1, -2, 0.5, 3, -1, 2, -0.25};

// A tridiagonal problem: A with the given diagonals, B a multiple of the identity.
LinearResidual tridiagonal(int n, double diagonal, double slope, double below, double above,
                           double b) {
    LinearResidual p;
    p.a = Dense(n, std::vector<double>(n, 0.0));
    p.b = p.a;
    for (int i = 0; i < n; ++i) {
        // A non-zero slope makes the rows differ, so a quotient stored in the wrong row or column
        // changes the result. With diagonal 4, slope 0.5 and below -1, row i = 2 has 5 on the
        // diagonal and -1.5 to its left.
        p.a[i][i] = diagonal + slope * i;
        p.b[i][i] = b;
        if (i > 0) p.a[i][i - 1] = below - 0.5 * slope * i;
        if (i + 1 < n) p.a[i][i + 1] = above;
    }
    p.f.assign(n, 0.0);
    return p;
}

TEST_F(IluPreconditioner, SolveGivesBackXForEveryOptionCombination) {
    struct Case {
        int method, reorder, rowScale, normType, columnScale;
    };
    std::vector<Case> cases;
    for (int method : {1, 2})
        for (int reorder : {0, 1})
            for (int columnScale : {0, 1}) {
                // Without row scaling one norm type is enough. Each of the 8 outer combinations
                // thus gives 1 + 3 cases, 32 in all.
                cases.push_back({method, reorder, 0, 0, columnScale});
                for (int normType : {0, 1, 2})
                    cases.push_back({method, reorder, 1, normType, columnScale});
            }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "method " << c.method << " reorder " << c.reorder << " rows " << c.rowScale
                     << "/" << c.normType << " columns " << c.columnScale);
        LinearResidual p = awkwardProblem();
        Options o;
        o.method = c.method;
        o.reorder = c.reorder;
        o.rowScale = c.rowScale;
        o.normType = c.normType;
        o.columnScale = c.columnScale;
        Preconditioner pre(p, o);
        pre.setup();
        ASSERT_EQ(pre.ier, 0);
        ASSERT_EQ(pre.ires, 0);
        // The right-hand side is computed from the closed-form matrix, so an error in the
        // quotients, the scaling, the reordering or the factors shows up as a deviation from kX.
        const auto x = pre.solve(times(p.iterationMatrix(pre.cj), kX));
        for (int i = 0; i < pre.n; ++i) EXPECT_NEAR(x[i], kX[i], 1e-12) << i;
        // These two words are non-zero exactly when reordering is on.
        EXPECT_EQ(pre.ipar[24] != 0, c.reorder == 1);
        EXPECT_EQ(pre.ipar[25] != 0, c.reorder == 1);
    }
    EXPECT_EQ(errText, "");
}

TEST_F(IluPreconditioner, OneColumnPerGroupCountsAndRestores) {
    LinearResidual p = awkwardProblem();
    Preconditioner pre(p, Options{});
    // The count is global and runs on between tests, so its increase is checked instead of its
    // value.
    const int jacobiansBefore = getjacobiancount();
    // A non-zero start shows that the evaluations are added to the counter and do not replace it:
    // 5 + 7 = 12.
    pre.ipar[29] = 5;
    pre.setup();
    ASSERT_EQ(pre.ier, 0);
    EXPECT_EQ(getjacobiancount(), jacobiansBefore + 1);
    EXPECT_EQ(p.calls, pre.n);
    EXPECT_EQ(pre.ipar[29], 5 + pre.n);
    // Bandwidths of n - 1 mean that any two columns may share a row, so each column needs a group
    // and an evaluation of its own.
    EXPECT_EQ(p.groups, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(p.flagWordSet);
    // The last callback left 7 here; the set-up has to put the 1 back.
    EXPECT_EQ(pre.ipar[19], 1);
    // Exact comparison: the states must be restored from saved values or by arithmetic that does
    // not round.
    EXPECT_EQ(pre.y, std::vector<double>(pre.n, 0.0));
    EXPECT_EQ(pre.yp, std::vector<double>(pre.n, 0.0));
}

TEST_F(IluPreconditioner, BandGroupsPerturbSeveralColumnsAtOnce) {
    // Tridiagonal: with both bandwidths 1 every third column goes in one evaluation.
    const int n = 8;
    LinearResidual p = tridiagonal(n, 4.0, 0.5, -1.0, 1.5, 0.5);
    std::vector<double> y0(n), yp0(n);
    // Non-zero states, different in each component, reveal a restore that mixes up columns of the
    // same group.
    for (int i = 0; i < n; ++i) {
        y0[i] = 0.5 * (i + 1);
        yp0[i] = -0.25 * i;
    }
    Options o;
    o.lower = o.upper = 1;
    o.jacobianPerRow = 3;
    o.factorsPerRow = 2;
    Preconditioner pre(p, o, y0, yp0);
    pre.setup();
    ASSERT_EQ(pre.ier, 0);
    // Column j touches rows j - 1 to j + 1, so columns 1, 4, 7 share no row and go together, as do
    // 2, 5, 8 and 3, 6. That makes 1 + 1 + 1 = 3 evaluations for 8 columns.
    EXPECT_EQ(p.groups, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pre.ipar[29], 3);
    EXPECT_EQ(pre.y, y0);
    EXPECT_EQ(pre.yp, yp0);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.0 - 0.375 * i;
    const auto back = pre.solve(times(p.iterationMatrix(pre.cj), x));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-13) << i;
}

TEST_F(IluPreconditioner, RunTimeOptionsOnAWellConditionedProblem) {
    // The options the run-time sets: fill n - 1, drop tolerance 0.005, everything on. A
    // tridiagonal matrix has no fill and nothing small enough to drop.
    const int n = 6;
    // The iteration matrix has 5 + 2 * 1 = 7 on the diagonal against -1 and -2 beside it.
    LinearResidual p = tridiagonal(n, 5.0, 0.0, -1.0, -2.0, 1.0);
    Options o;
    o.fill = n - 1;
    o.dropTolerance = 0.005;
    Preconditioner pre(p, o);
    pre.setup();
    ASSERT_EQ(pre.ier, 0);
    std::vector<double> x = {1, 2, 3, 4, 5, 6};
    const auto back = pre.solve(times(p.iterationMatrix(pre.cj), x));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-13) << i;
}

TEST_F(IluPreconditioner, ZeroRowGivesItsRowNumber) {
    LinearResidual p = awkwardProblem();
    p.a[3].assign(7, 0.0);
    p.b[3].assign(7, 0.0);
    p.f[3] = 2.0; // constant: every quotient of the row is zero
    Preconditioner pre(p, Options{});
    pre.setup();
    // Row scaling meets the zero norm and reports the row counted from 1, so index 3 gives 4. A
    // positive ier with ires = 0 leaves the failure recoverable.
    EXPECT_EQ(pre.ier, 4);
    EXPECT_EQ(pre.ires, 0);
    EXPECT_EQ(errText, "");
}

TEST_F(IluPreconditioner, ZeroRowWithoutRowScalingFailsInTheFactorisation) {
    LinearResidual p = awkwardProblem();
    p.a[3].assign(7, 0.0);
    p.b[3].assign(7, 0.0);
    Options o;
    // With no norms computed, the empty row gets through to ILUTP, whose own negative code is
    // passed on in ier.
    o.rowScale = 0;
    Preconditioner pre(p, o);
    pre.setup();
    EXPECT_EQ(pre.ier, -5);
    EXPECT_EQ(pre.ires, 0); // recoverable
    EXPECT_EQ(errText, "\n\nDJILU -- Error return from ILUTP:ierr=-5\n\n"
                       "ierr=-5 --> Zero row encountered.\n");
}

TEST_F(IluPreconditioner, ZeroQuotientsAreNotStored) {
    LinearResidual p = awkwardProblem();
    for (auto& row : p.a) row[1] = 0.0; // column 2 has no entries at all
    for (auto& row : p.b) row[1] = 0.0;
    p.a[1][1] = 0.0;
    Options o;
    o.method = 1;
    // Keeps the stored rows in their original order and the column numbers unpermuted, which the
    // checks on iwp below rely on.
    o.reorder = 0;
    Preconditioner pre(p, o);
    pre.setup();
    // The empty column makes the matrix singular, yet ILUT is expected to finish; the test
    // therefore reads the stored structure and does not solve.
    EXPECT_EQ(pre.ier, 0);
    int stored = 0;
    for (const auto& row : p.iterationMatrix(pre.cj))
        for (double v : row) stored += v != 0.0;
    const int n = pre.n;
    // Pointers count from 1 and the last of the n + 1 points one past the final entry. Here 18
    // entries are stored, so iwp[7] is 19, and the column numbers follow from iwp[8].
    EXPECT_EQ(pre.iwp[n] - 1, stored); // row pointers of the Jacobian at the start
    for (int k = 0; k < stored; ++k) EXPECT_NE(pre.iwp[n + 1 + k], 2);
}

TEST_F(IluPreconditioner, InvalidQuotientIsReportedNotDropped) {
    LinearResidual p = awkwardProblem();
    // Row index 2 turns NaN from the second group on. Such a quotient must neither pass as a zero
    // that is left out nor reach the factors.
    p.nanRow = 2;
    Preconditioner pre(p, Options{});
    pre.setup();
    EXPECT_EQ(pre.ier, KVN_ILU_INVALID_QUOTIENT);
    EXPECT_EQ(pre.ires, 0);
    EXPECT_EQ(errText, "At t=0.5 an invalid number has been generated.\n"
                       "This is usually the result of an invalid operation like a division "
                       "by zero.\n\n");
    // The states are restored on this early exit as well.
    EXPECT_EQ(pre.y, std::vector<double>(pre.n, 0.0));
}

TEST_F(IluPreconditioner, ResidualFailureReturnsAtOnceWithStatesRestored) {
    LinearResidual p = awkwardProblem();
    p.failingCall = 3;
    Preconditioner pre(p, Options{});
    pre.ipar[29] = 0;
    pre.setup();
    EXPECT_EQ(pre.ires, -1);
    EXPECT_EQ(pre.ier, 0);
    // Groups 4 to 7 are not evaluated any more, and the model's ires = -1 is handed back unchanged
    // with ier at 0.
    EXPECT_EQ(p.calls, 3);
    // An interrupted set-up adds nothing to the evaluation counter, not even the calls that
    // succeeded.
    EXPECT_EQ(pre.ipar[29], 0);
    EXPECT_EQ(pre.y, std::vector<double>(pre.n, 0.0));
    EXPECT_EQ(pre.yp, std::vector<double>(pre.n, 0.0));
}

TEST_F(IluPreconditioner, JacobianStorageExhausted) {
    LinearResidual p;
    p.a = {{4, 1, 1, 1}, {1, 4, 1, 1}, {1, 1, 4, 1}, {1, 1, 1, 4}};
    p.b = Dense(4, std::vector<double>(4, 0.0));
    p.f.assign(4, 0.0);
    Options o;
    o.jacobianPerRow = 2; // room for 8 of the 16 entries
    Preconditioner pre(p, o);
    pre.setup();
    EXPECT_EQ(pre.ier, 1);
    EXPECT_EQ(pre.ires, -2);
    // Entries arrive column by column. Columns 1 and 2 use up the 8 places with 4 entries each, so
    // the ninth entry, row 1 of column 3, is the one reported.
    EXPECT_EQ(errText, "\nDJCAL -- More storage neeeded for Jacobian\n"
                       "\nIncrease LENPFAC\n"
                       "\nStorage exceeded at (i,j)=(1,3)\n\n");
    EXPECT_EQ(pre.y, std::vector<double>(4, 0.0));
}

TEST_F(IluPreconditioner, FactorStorageExhausted) {
    // An arrow with its point at the top left fills in completely.
    LinearResidual arrow;
    const int n = 6;
    arrow.a = Dense(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        arrow.a[i][i] = 8.0;
        // For i = 0 this replaces the 8 just stored, so the leading element is 1 and the other
        // diagonal entries stay 8.
        arrow.a[0][i] = arrow.a[i][0] = 1.0 + 0.25 * i;
    }
    // A pattern whose U part runs out of room first.
    LinearResidual upperFirst;
    upperFirst.a = {{4, 0, 1.75, 0, 2.25, 0, 1.5, 2.5}, {0, 5, 0, 0, 1, 0, 0, 0},
                    {2.25, 0, 6, 0, 0, 2.5, 0, 0},      {0, 0, 0, 7, 1.75, 0, 0, 0},
                    {2.5, 1.25, 0, 0, 8, 0, 0, 2},      {0, 0, 0, 1, 0, 9, 0, 0},
                    {2.5, 0, 2.25, 0, 0, 0, 10, 0},     {1.75, 0, 0, 0, 0, 0, 0, 11}};
    struct Case {
        LinearResidual* problem;
        int code;
        const char* text;
    } cases[] = {
        {&arrow, -2,
         "\n\nDJILU -- Error return from ILUT:ierr=-2\n\n"
         "ierr=-2 --> Matrix L overflows.\n"
         "Increase value of LENPLUFAC if possible.\n"
         "Otherwhise decrease the value of LFILILUT.\n"},
        {&upperFirst, -3,
         "\n\nDJILU -- Error return from ILUT:ierr=-3\n\n"
         "ierr=-3 --> Matrix U overflows.\n"
         "Increase value of LENPLUFAC if possible.\n"
         "Otherwhise decrease the value of LFILILUT.\n"},
    };
    for (auto& c : cases) {
        errText.clear();
        LinearResidual& p = *c.problem;
        p.b = Dense(p.size(), std::vector<double>(p.size(), 0.0));
        p.f.assign(p.size(), 0.0);
        Options o;
        o.method = 1;
        // Reordering could move the arrow's point away from the top left, where it causes the fill
        // this test depends on.
        o.reorder = 0;
        // Enough for both matrices, with 16 entries in 18 places and 23 in 24. The Jacobian
        // therefore fits and the failure comes from the factors, which get 2 places per row.
        o.jacobianPerRow = 3;
        o.factorsPerRow = 2;
        Preconditioner pre(p, o);
        pre.setup();
        EXPECT_EQ(pre.ier, c.code);
        EXPECT_EQ(pre.ires, -2);
        EXPECT_EQ(errText, c.text);
        EXPECT_NE(pre.ipar[20], 0); // the factor positions are stored even so
    }
}

TEST_F(IluPreconditioner, JacobianOutputScalesAndPermutesTheSavedResidual) {
    LinearResidual p = awkwardProblem();
    // With zero states the saved residual is -f, giving each row a distinct non-zero value to
    // follow through scaling and permutation.
    p.f = {1, 2, 3, 4, 5, 6, 7};
    Options o;
    o.jacobianOutput = 1;
    o.columnScale = 0;
    Preconditioner pre(p, o);
    const auto saved = pre.savr;
    pre.setup();
    // Asking for the output ends the set-up with a non-recoverable status even though nothing went
    // wrong.
    EXPECT_EQ(pre.ier, 1);
    EXPECT_EQ(pre.ires, -2);
    // Row sums of |J| scale the rows; the result is then in the reordered positions.
    const Dense j = p.iterationMatrix(pre.cj);
    std::vector<double> scaled(pre.n), sorted = pre.savr;
    for (int i = 0; i < pre.n; ++i) {
        double sum = 0.0;
        for (double v : j[i]) sum += std::fabs(v);
        // Row 1 sums to 4.5 + 1 + 1.5 = 7, so its value -1 becomes -1/7.
        scaled[i] = saved[i] / sum;
    }
    // Sorting both sides compares the values without knowing the permutation.
    std::sort(scaled.begin(), scaled.end());
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < pre.n; ++i) EXPECT_NEAR(sorted[i], scaled[i], 1e-15);
    EXPECT_NE(pre.savr, saved);
}

TEST_F(IluPreconditioner, OptionsTheCheckRefusesStopTheSetUp) {
    for (int method : {0, 3, 4}) {
        LinearResidual p = awkwardProblem();
        Preconditioner pre(p, Options{});
        // Changed after construction, because the constructor expects the check to accept its
        // options.
        pre.ipar[4] = method;
        pre.setup();
        // The code is the option's position counted from 1, so ipar[4] gives 5. The residual must
        // not be called before the check has passed.
        EXPECT_EQ(pre.ier, 5) << method;
        EXPECT_EQ(pre.ires, -2) << method;
        EXPECT_EQ(p.calls, 0);
    }
}

TEST(OptionCheck, CodesInTheOrderOfTheTests) {
    const int n = 5;
    // A set of options that passes. Each case below changes one value in a copy, so the code
    // returned belongs to that value.
    std::vector<int> good(30, 0);
    good[0] = good[1] = n - 1;
    good[2] = good[3] = n;
    good[4] = 2;
    good[5] = n - 1;
    good[6] = good[7] = good[8] = good[10] = 1;
    const std::vector<double> goodReal = {0.005, 0.05, 0, 0};
    struct Case {
        int position; // from 1; 0 for rpar(1), -1 for rpar(2)
        double value;
        // Position 10 gives 10 for the value 2 but 12 for the value 1, here with ipar[28] at 0.
        // The Preconditioner sets ipar[28] to 1, and the check then accepts the same option.
        int expected;
    } cases[] = {{1, 0, 1},   {2, -1, 2},  {3, 1, 3},   {4, 1, 4},   {5, 3, 5},
                 {5, 0, 5},   {6, -1, 6},  {7, 2, 7},   {8, -1, 8},  {9, 3, 9},
                 {10, 2, 10}, {11, 2, 11}, {10, 1, 12}, {0, -1, 21}, {-1, -1, 22}};
    const int plenty = 1 << 20;
    for (const auto& c : cases) {
        auto ipar = good;
        auto rpar = goodReal;
        if (c.position > 0) ipar[c.position - 1] = static_cast<int>(c.value);
        if (c.position == 0) rpar[0] = c.value;
        if (c.position == -1) rpar[1] = c.value;
        int ierr = -7, lwp = -7, liwp = -7;
        dspsetup_(&n, &plenty, &plenty, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
        EXPECT_EQ(ierr, c.expected) << c.position << " " << c.value;
    }
    auto nanTolerance = goodReal;
    // A NaN is not less than zero, so a plain test for negative values would let it through.
    nanTolerance[0] = std::numeric_limits<double>::quiet_NaN();
    int ierr = 0, lwp = 0, liwp = 0;
    dspsetup_(&n, &plenty, &plenty, nanTolerance.data(), good.data(), &ierr, &lwp, &liwp);
    EXPECT_EQ(ierr, 21);
    // ILUT does not exchange columns, so the permutation tolerance that gave 22 for ILUTP is not
    // looked at.
    auto ilut = good;
    ilut[4] = 1;
    auto badPermutation = goodReal;
    badPermutation[1] = -1;
    dspsetup_(&n, &plenty, &plenty, badPermutation.data(), ilut.data(), &ierr, &lwp, &liwp);
    EXPECT_EQ(ierr, 0);
}

TEST(OptionCheck, MinimumLengthsAreTheSolversWorkLengths) {
    for (int n : {2, 5, 20}) {
        for (int reorder : {0, 1})
            for (int rowScale : {0, 1})
                for (int method : {1, 2}) {
                    std::vector<int> ipar(30, 0);
                    ipar[0] = ipar[1] = n - 1;
                    ipar[2] = ipar[3] = n;
                    ipar[4] = method;
                    ipar[5] = n - 1;
                    ipar[6] = reorder;
                    ipar[7] = rowScale;
                    ipar[8] = ipar[10] = 1;
                    const std::vector<double> rpar = {0.005, 0.05, 0, 0};
                    const int lenpfac = n, lenplufac = n;
                    // For n = 2 with method 1 and no reordering or row scaling this is 8 + 4 + 2 =
                    // 14, and the integer length is 7 + 12 + 8 = 27. Reordering and ILUTP each add
                    // 2n integers, row scaling n reals.
                    const int lenwp = 2 * lenpfac * n + lenplufac * n + n + rowScale * n;
                    const int leniwp = 3 * n + 1 + 3 * lenpfac * n + 2 * lenplufac * n +
                                       2 * reorder * n + 2 * (method - 1) * n;
                    int ierr = -1, lwp = 0, liwp = 0;
                    // Lengths equal to the minimum must be accepted; the calls below show that one
                    // element less is refused.
                    dspsetup_(&n, &lenwp, &leniwp, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
                    EXPECT_EQ(ierr, 0);
                    EXPECT_EQ(lwp, lenwp);
                    EXPECT_EQ(liwp, leniwp);
                    const int shortReal = lenwp - 1, shortInteger = leniwp - 1;
                    liwp = -5;
                    dspsetup_(&n, &shortReal, &leniwp, rpar.data(), ipar.data(), &ierr, &lwp,
                              &liwp);
                    EXPECT_EQ(ierr, 30);
                    EXPECT_EQ(liwp, -5); // not computed when the real length fails
                    dspsetup_(&n, &lenwp, &shortInteger, rpar.data(), ipar.data(), &ierr, &lwp,
                              &liwp);
                    EXPECT_EQ(ierr, 31);
                }
    }
}

TEST(FixedLengthStrings, CompareAsIfPaddedWithBlanks) {
    struct Case {
        const char* a;
        int la;
        const char* b;
        int lb;
        // The result is the difference of the first characters that differ, with the shorter
        // string continued by blanks: 'P' against a blank gives 80 - 32 = 48.
        int expected;
    } cases[] = {
        {"ILUT    ", 8, "ILUT", 4, 0},         {"ILUT", 4, "ILUT    ", 8, 0},
        {"ILUTP   ", 8, "ILUT", 4, 'P' - ' '}, {"ILUT", 4, "ILUTP   ", 8, ' ' - 'P'},
        {"ILU0    ", 8, "ILUT", 4, '0' - 'T'}, {"", 0, "  ", 2, 0},
        {"\xe9", 1, "a", 1, -23 - 'a'}, // characters compare as signed bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(s_cmp(c.a, c.b, c.la, c.lb), c.expected) << c.a << "|" << c.b;
}

TEST(FixedLengthStrings, CopyPadsWithBlanks) {
    char target[9] = "xxxxxxxx";
    s_copy(target, "ILUTP", 8, 5);
    EXPECT_EQ(std::string(target, 8), "ILUTP   ");
    // Length 4 limits the copy to "MILU"; the 'P' and the blanks after it remain from the first
    // copy.
    s_copy(target, "MILU0   ILU0", 4, 12); // no padding when the source is longer
    EXPECT_EQ(std::string(target, 8), "MILUP   ");
}

} // namespace
