// The gear-box oil registry: one value per property and fluid, each to be set exactly once,
// and the viscosity-temperature fit on a least-squares line.
#include "endofrun.h"
#include "kvntest.h"
#include "oilregistry.h"

#include <cmath>
#include <string>

namespace {

using Setter = void (*)(const int*, const double*);
using Getter = double (*)(const int*);

struct Property {
    Setter set;
    Getter get;
    const char* word;
};

const Property kProperties[] = {
    {set_oil_density, get_oil_density, "density"},
    {set_oil_viscosity, get_oil_viscosity, "viscosity"},
    {set_oil_abs_viscosity, get_oil_abs_viscosity, "absolute viscosity"},
    {set_oil_visco_pressure_coef, get_oil_visco_pressure_coef, "visco pressure coefficient"},
    {set_oil_bulk_modulus, get_oil_bulk_modulus, "bulk modulus"},
    {set_oil_volume, get_oil_volume, "volume"},
    {set_oil_temperature, get_oil_temperature, "temperature"},
};

std::string notDefined(const std::string& word, int fluid) {
    const std::string i = std::to_string(fluid);
    return "\nFatal error : the oil " + word + " isn't defined for fluid indexed " + i +
           ". Add a fluid data icon on your sketch with a value of fluid index at " + i +
           ".\nTerminating the program.\n";
}

std::string definedTwice(const std::string& word, int fluid) {
    const std::string i = std::to_string(fluid);
    return "\nFatal error : the oil " + word + " is defined several times for fluid indexed " + i +
           ". You must have a unique fluid data icon with a value of fluid index at " + i +
           ".\nTerminating the program.\n";
}

class OilRegistry : public kvntest::RuntimeTest {};

TEST_F(OilRegistry, EveryPropertyAndFluidHasASlotOfItsOwn) {
    for (int p = 0; p < 7; ++p)
        for (int fluid = 1; fluid <= 10; ++fluid) {
            const double value = 100.0 * p + fluid;
            kProperties[p].set(&fluid, &value);
        }
    for (int p = 0; p < 7; ++p)
        for (int fluid = 1; fluid <= 10; ++fluid)
            EXPECT_EQ(kProperties[p].get(&fluid), 100.0 * p + fluid) << kProperties[p].word;
}

TEST_F(OilRegistry, TheRegistryStartsEmptyInEveryTest) {
    // The test before filled every slot; a getter now finds the density undefined.
    auto result = kvntest::runInChild([] {
        const int fluid = 1;
        get_oil_density(&fluid);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally(notDefined("density", 1)));
}

TEST_F(OilRegistry, APropertyNeverSetOrSetTwiceEndsTheRunWhenRead) {
    for (const Property& property : kProperties) {
        auto never = kvntest::runInChild([&] {
            const int fluid = 10, other = 9;
            const double value = 1.0;
            // Another fluid's value is no definition of this one.
            property.set(&other, &value);
            property.get(&fluid);
        });
        EXPECT_EQ(never.exitCode, 1) << property.word;
        EXPECT_EQ(never.err, kvntest::endedAbnormally(notDefined(property.word, 10)));
        auto twice = kvntest::runInChild([&] {
            const int fluid = 3;
            const double first = 1.0, second = 2.0;
            property.set(&fluid, &first);
            property.set(&fluid, &second);
            property.get(&fluid);
        });
        EXPECT_EQ(twice.exitCode, 1) << property.word;
        EXPECT_EQ(twice.err, kvntest::endedAbnormally(definedTwice(property.word, 3)));
    }
}

TEST_F(OilRegistry, AFluidIndexOutsideOneToTenEndsTheRun) {
    for (int fluid : {0, 11, -5}) {
        auto set = kvntest::runInChild([&] {
            const double value = 1.0;
            set_oil_volume(&fluid, &value);
        });
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(set.err,
                  kvntest::endedAbnormally(
                      "\nFatal error : the oil volume is asked for fluid indexed " +
                      std::to_string(fluid) + ", outside [1..10].\nTerminating the program.\n"));
        auto get = kvntest::runInChild([&] { get_oil_temperature(&fluid); });
        EXPECT_EQ(get.exitCode, 1);
    }
}

TEST(LeastSquaresLine, FitsALineAndReportsSingularOrUncertainPoints) {
    {
        const double x[] = {1.0, 2.0, 3.0, 4.0}, y[] = {5.0, 7.0, 9.0, 11.0};
        const int n = 4;
        int status = -1;
        double slope = 0.0, intercept = 0.0;
        least_squares_line(&n, x, y, &status, &slope, &intercept);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(slope, 2.0, 1e-14);
        EXPECT_NEAR(intercept, 3.0, 1e-14);
    }
    {
        // Two points: an exact fit whose standard errors are 0/0, which is no large error.
        const double x[] = {1.0, 3.0}, y[] = {2.0, -2.0};
        const int n = 2;
        int status = -1;
        double slope = 0.0, intercept = 0.0;
        least_squares_line(&n, x, y, &status, &slope, &intercept);
        EXPECT_EQ(status, 0);
        EXPECT_DOUBLE_EQ(slope, -2.0);
        EXPECT_DOUBLE_EQ(intercept, 4.0);
    }
    for (int n : {0, 1, 3}) {
        // All abscissas equal: singular; nothing is written.
        const double x[] = {2.0, 2.0, 2.0}, y[] = {1.0, 2.0, 3.0};
        int status = -1;
        double slope = 7.0, intercept = 8.0;
        least_squares_line(&n, x, y, &status, &slope, &intercept);
        EXPECT_EQ(status, 1) << n;
        EXPECT_EQ(slope, 7.0);
        EXPECT_EQ(intercept, 8.0);
    }
    {
        // Scattered points: residual sum 32, D = 20, S_xx = 30; both errors above 1.
        const double x[] = {1.0, 2.0, 3.0, 4.0}, y[] = {0.0, 4.0, -4.0, 0.0};
        const int n = 4;
        int status = -1;
        double slope = 0.0, intercept = 0.0;
        least_squares_line(&n, x, y, &status, &slope, &intercept);
        EXPECT_EQ(status, 2);
        EXPECT_NEAR(slope, -0.8, 1e-14);
        EXPECT_NEAR(intercept, 2.0, 1e-14);
    }
}

// Either standard error alone makes a fit uncertain: the intercept's, sqrt(S_xx S / (D (n -
// 2))), is 4.3 for points far from x = 0 whose slope is well known (0.042); the slope's,
// sqrt(n S / (D (n - 2))), is 1.8 for points close about x = 0 whose intercept is known to 0.71.
TEST(LeastSquaresLine, EitherStandardErrorAloneMakesTheFitUncertain) {
    struct Case {
        const char* what;
        double x[4], y[4], slope, intercept;
    } cases[] = {
        {"the intercept's", {100.0, 101.0, 102.0, 103.0}, {0.0, 0.1, -0.1, 0.0}, -0.02, 2.03},
        {"the slope's", {-0.5, -0.25, 0.25, 0.5}, {1.0, -1.0, -1.0, 1.0}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const int n = 4;
        int status = -1;
        double slope = 7.0, intercept = 8.0;
        least_squares_line(&n, c.x, c.y, &status, &slope, &intercept);
        EXPECT_EQ(status, 2) << c.what;
        EXPECT_NEAR(slope, c.slope, 1e-12) << c.what;
        EXPECT_NEAR(intercept, c.intercept, 1e-9) << c.what;
    }
}

// Points on ln ln nu = a ln T + b give back the law's viscosity at any other temperature.
TEST(OilViscosity, TheFitRecoversALogLogLaw) {
    const double a = -3.5, b = 20.5;
    auto law = [&](double t) { return std::exp(std::exp(a * std::log(t) + b)); };
    const double temperatures[] = {313.15, 333.15, 353.15, 373.15};
    double viscosities[4];
    for (int i = 0; i < 4; ++i) viscosities[i] = law(temperatures[i]);
    const int n = 4;
    const double t = 343.15;
    double result = 0.0;
    int status = -1;
    oil_viscosity_at_temperature(&t, &n, viscosities, temperatures, &result, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(result, law(t), 1e-9 * law(t));

    // Points scattered about the law so that it stays their least-squares line (residuals
    // orthogonal to 1 and ln T): the fit is uncertain, and its line is still used.
    double x[4], scattered[4];
    for (int i = 0; i < 4; ++i) x[i] = std::log(temperatures[i]);
    const double residuals[4] = {x[1] - x[2], x[2] - x[0], x[0] - x[1], 0.0};
    for (int i = 0; i < 4; ++i) scattered[i] = std::exp(std::exp(a * x[i] + b + residuals[i]));
    oil_viscosity_at_temperature(&t, &n, scattered, temperatures, &result, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NEAR(result, law(t), 1e-9 * law(t));

    const double same[] = {320.0, 320.0};
    const int two = 2;
    oil_viscosity_at_temperature(&t, &two, viscosities, same, &result, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result, 0.0);
}

} // namespace
