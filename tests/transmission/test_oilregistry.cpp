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

    const double same[] = {320.0, 320.0};
    const int two = 2;
    oil_viscosity_at_temperature(&t, &two, viscosities, same, &result, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result, 0.0);
}

} // namespace
