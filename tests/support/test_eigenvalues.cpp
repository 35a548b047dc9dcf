#include "eigenvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using Spectrum = std::vector<std::complex<double>>;

void expectSpectrum(const Spectrum& found, const Spectrum& expected, double tolerance) {
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_LE(std::abs(found[k] - expected[k]),
                  tolerance * std::max(1.0, std::abs(expected[k])))
            << "eigenvalue " << k << ": " << found[k] << " against " << expected[k];
}

TEST(Eigenvalues, RootsOfACompanionMatrix) {
    // (x - 1)(x - 2)(x - 3)(x + 4) = x^4 - 2x^3 - 13x^2 + 38x - 24.
    const std::vector<double> companion = {2, 13, -38, 24, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    expectSpectrum(kvntest::eigenvalues(companion, 4), {-4.0, 1.0, 2.0, 3.0}, 1e-12);
}

TEST(Eigenvalues, ComplexPairsOfDampedOscillators) {
    // Two uncoupled oscillators x'' + 2 zeta w x' + w^2 x = 0 in first-order form, mixed by a
    // permutation: -zeta w +- i w sqrt(1 - zeta^2).
    const double w1 = 3.0, z1 = 0.1, w2 = 800.0, z2 = 0.5;
    const std::vector<double> a = {
        0,
        0,
        1,
        0, //
        0,
        0,
        0,
        1, //
        -w1 * w1,
        0,
        -2 * z1 * w1,
        0, //
        0,
        -w2 * w2,
        0,
        -2 * z2 * w2, //
    };
    const Spectrum expected = {{-z2 * w2, -w2 * std::sqrt(1 - z2 * z2)},
                               {-z2 * w2, w2 * std::sqrt(1 - z2 * z2)},
                               {-z1 * w1, -w1 * std::sqrt(1 - z1 * z1)},
                               {-z1 * w1, w1 * std::sqrt(1 - z1 * z1)}};
    expectSpectrum(kvntest::eigenvalues(a, 4), expected, 1e-12);
}

TEST(Eigenvalues, WidelyScaledSimilarityKeepsTheDiagonal) {
    // D T D^-1 with T upper triangular, its rows and columns then taken in reverse order: the
    // eigenvalues are T's diagonal whatever the scales.
    const int n = 5;
    const double diagonal[n] = {-2.5e5, -6.4, 0.0, 0.4, 1e3};
    const double scale[n] = {1e-3, 1.0, 1e4, 1e2, 1e-2};
    std::vector<double> a(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            a[(n - 1 - i) * n + (n - 1 - j)] =
                (i == j ? diagonal[i] : 1.0 + i + 2.0 * j) * scale[i] / scale[j];
    const Spectrum expected = {diagonal[0], diagonal[1], diagonal[2], diagonal[3], diagonal[4]};
    const Spectrum found = kvntest::eigenvalues(a, n);
    ASSERT_EQ(found.size(), expected.size());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(found[k].real(), expected[k].real(), 1e-9 * 2.5e5);
    for (int k = 0; k < n; ++k) EXPECT_EQ(found[k].imag(), 0.0);
}

TEST(Eigenvalues, RefusesAMatrixOfTheWrongSize) {
    EXPECT_TRUE(kvntest::eigenvalues({1.0, 2.0, 3.0}, 2).empty());
    EXPECT_TRUE(kvntest::eigenvalues({}, 0).empty());
}

} // namespace
