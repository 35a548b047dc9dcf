// The generated model tderiv_, whose implicit residual z = (a x0' - b x1') + x2 reads two state
// derivatives: the linearisation's blocks over every state, as the re-initialisation and the
// integrator's second try at its iteration matrix take them, against full evaluations and the
// closed form.
#include "columnharness.h"
#include "engine/DASSL.h"
#include "engine/LAfuncs.h"
#include "engine/linpack.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kStates = 4;
constexpr int kZ = 3;
constexpr double kX0 = 0.5, kX1 = -0.25, kX2 = 1.5;

// a and b, the start values of x0 and x1, the gain of x2' = -x2 and the start value of x2.
std::string dataFile(double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, "%.17g\n%.17g\n%.17g\n%.17g\n-1\n%.17g\n", a, b, kX0, kX1,
                  kX2);
    return text;
}

int fullEvaluations = 0;
int columnCalls = 0;

void countedEquations(double t, double* y, double* yp, double* delta, int* flag) {
    ++fullEvaluations;
    model_equations(t, y, yp, delta, flag);
}

// Computes nothing: a matrix that takes its columns is wrong.
void idleColumn(double, double*, double*, double*, int) {
    ++columnCalls;
}

std::vector<uint64_t> bitsOf(const std::vector<double>& values) {
    std::vector<uint64_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    return bits;
}

double element(const std::vector<double>& dense, int row, int col) {
    return dense[static_cast<size_t>(row + col * kStates)];
}

class DerivativeBlocks : public kvntest::ModelFolderTest {
  protected:
    void start(double a, double b) {
        kvntest::startGeneratedModel(folder.path(), "tderiv_", kvntest::SimParams().text(),
                                     dataFile(a, b).c_str());
        kvnBindDaeModel(model_equations, model_jacobian_column);
    }
    void TearDown() override {
        kvnBindDaeModel(nullptr, nullptr);
        kvntest::ModelFolderTest::TearDown();
    }

    // -dF/dy' over every state as the re-initialisation asks for it (allStates 1), or by full
    // evaluations over the free states, which without a linear-analysis file are every state.
    static std::vector<double> derivativeBlock(int allStates, std::vector<double> y,
                                               std::vector<double> yp) {
        int flag = KVN_EVAL_NORMAL;
        std::vector<double> delta(kStates);
        model_equations(0.0, y.data(), yp.data(), delta.data(), &flag);
        SparseMatrix* m = GetSparseMatrixPtr(kStates, kStates, 0);
        EXPECT_EQ(
            JacobianWrtStateDerivatives(kStates, kStates, 0.0, y.data(), yp.data(), allStates, m),
            1);
        std::vector<double> values(m->dense, m->dense + kStates * kStates);
        FreeSparseMatrix(m);
        return values;
    }
};

TEST_F(DerivativeBlocks, TheGeneratorFindsTheRowThatReadsDerivatives) {
    start(1.0, 1.0);
    EXPECT_EQ(kvnGeneratedModel.derivativesOnlyInExplicitResiduals, 0);
}

// At rest both derivatives are 0; stepped together by the same amount, equal derivatives and
// equal and opposite ones leave their difference as it was.
TEST_F(DerivativeBlocks, ADifferenceOfTwoDerivativesIsFoundAtEveryPoint) {
    start(1.0, 1.0);
    const struct {
        const char* name;
        double yp0, yp1;
    } cases[] = {{"at rest", 0.0, 0.0},
                 {"equal", 0.3, 0.3},
                 {"equal and opposite", 0.3, -0.3},
                 {"unequal", 0.2, -0.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> yp = {c.yp0, c.yp1, -kX2, 0.0};
        const std::vector<double> y = {kX0, kX1, kX2, (c.yp0 - c.yp1) + kX2};
        const std::vector<double> byColumns = derivativeBlock(1, y, yp);
        EXPECT_EQ(bitsOf(byColumns), bitsOf(derivativeBlock(0, y, yp)));
        // F = (-x0 - x0', -x1 - x1', -x2 - x2', (x0' - x1') + x2 - z) with a = b = 1.
        for (int row = 0; row < kStates; ++row)
            for (int col = 0; col < kStates; ++col) {
                double expected = row == col && row < kZ ? 1.0 : 0.0;
                if (row == kZ && col == 0) expected = -1.0;
                if (row == kZ && col == 1) expected = 1.0;
                EXPECT_NEAR(element(byColumns, row, col), expected, 1e-7)
                    << "row " << row << " column " << col;
            }
    }
}

// z = 1e-12 x0' + x2 with x2 = 1e-3: at the block's first step x0' moves z by 1e-20, below the
// rounding of x2 (1e-19); the block's larger steps resolve it to within some 2 %.
TEST_F(DerivativeBlocks, ADerivativeWithACoefficientOf1e12IsFound) {
    start(1e-12, 0.0);
    const double x2 = 1e-3;
    const std::vector<double> yp = {0.0, 0.0, -x2, 0.0};
    const std::vector<double> y = {kX0, kX1, x2, x2};
    const std::vector<double> byColumns = derivativeBlock(1, y, yp);
    EXPECT_EQ(bitsOf(byColumns), bitsOf(derivativeBlock(0, y, yp)));
    EXPECT_NEAR(element(byColumns, kZ, 0), -1e-12, 5e-14);
    EXPECT_EQ(element(byColumns, kZ, 1), 0.0);
    EXPECT_NEAR(element(byColumns, 0, 0), 1.0, 1e-7);
}

TEST_F(DerivativeBlocks, EveryColumnAgreesWithFullEvaluations) {
    start(1.0, 1.0);
    const double y[kStates] = {kX0, kX1, kX2, 1.2};
    const double yp[kStates] = {0.3, -0.3, -kX2, 0.0};
    for (bool linearisation : {false, true}) {
        SCOPED_TRACE(linearisation ? "linearisation" : "iteration matrix");
        kvntest::ColumnCheck at;
        at.y = y;
        at.yp = yp;
        at.linearisation = linearisation;
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

// The integrator's second try, after a matrix by columns that would not factor, takes full
// evaluations only: with a column function that computes nothing it still gives
// G = dF/dy + cj dF/dy', which solves G v = b for the v that b was made from.
TEST_F(DerivativeBlocks, TheSecondTryAtTheIterationMatrixLeansOnNoColumn) {
    start(1.0, 1.0);
    kvnBindDaeModel(countedEquations, idleColumn);
    std::vector<double> y = {kX0, kX1, kX2, kX2}, yp = {0.0, 0.0, -kX2, 0.0};
    const double cj = 10.0;
    SparseMatrix* m = GetSparseMatrixPtr(kStates, kStates, 0);
    columnCalls = 0;
    fullEvaluations = 0;
    const int counted = getfunctioncount();
    int ier = -1;
    NumericalIterationMatrix(m, 0.0, kStates, cj, y.data(), yp.data(), &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(columnCalls, 0);
    EXPECT_EQ(fullEvaluations, getfunctioncount() - counted);
    const double v[kStates] = {1.0, 2.0, 3.0, 4.0};
    double b[kStates] = {(-1.0 - cj) * v[0], (-1.0 - cj) * v[1], (-1.0 - cj) * v[2],
                         cj * v[0] - cj * v[1] + v[2] - v[3]};
    const int n = kStates;
    dgesl(m->dense, &n, m->pivots, b);
    for (int k = 0; k < kStates; ++k) EXPECT_NEAR(b[k], v[k], 1e-7) << k;
    FreeSparseMatrix(m);
}

} // namespace
