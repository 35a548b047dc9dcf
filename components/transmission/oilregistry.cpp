/*
 * Keeps a process-wide table of one value and one definition count per oil property and fluid: the
 * setters fill it, and the getters hand back a value only when its count is exactly one, ending
 * the run otherwise. A property must therefore be defined before it is read. The first setter call
 * queues a callback that empties the table, so that the definitions of one run do not count as
 * duplicates in the next. The viscosity fit is independent of the table and works only on its
 * arguments.
 */
#include "oilregistry.h"

#include "kvnutils.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kFluids = 10;

// kProperties comes last because it is the number of properties and sizes the arrays below.
enum Property {
    kDensity,
    kViscosity,
    kAbsoluteViscosity,
    kViscoPressureCoefficient,
    kBulkModulus,
    kVolume,
    kTemperature,
    kProperties
};

// Indexed by Property for the messages, so the order has to follow the enumerators.
const char* const kWords[kProperties] = {
    "density",      "viscosity", "absolute viscosity", "visco pressure coefficient",
    "bulk modulus", "volume",    "temperature"};

struct Registry {
    std::array<std::array<double, kFluids>, kProperties> values{};
    // A count of 0 marks a property as undefined, which a value of 0 alone could not show.
    std::array<std::array<int, kFluids>, kProperties> counts{};
};

Registry registry;
// Limits the callback to one registration per run; resetAtEnd clears it so that the next run
// registers again.
bool resetRegistered = false;

void resetAtEnd(int, void*) {
    registry = Registry{};
    resetRegistered = false;
}

// The index of the fluid's slot; a fluid outside 1..10 ends the run.
int slot(int fluid, Property property) {
    if (fluid < 1 || fluid > kFluids) {
        msgprint(stderr,
                 "\nFatal error : the oil %s is asked for fluid indexed %d, outside [1..%d].\n",
                 kWords[property], fluid, kFluids);
        msgprint(stderr, "Terminating the program.\n");
        terminaterun(1);
    }
    return fluid - 1;
}

// A repeated definition overwrites the value without complaint; the raised count makes get refuse
// it, so a duplicate that is never read goes unreported.
void set(Property property, const int* fluid, const double* value) {
    const int i = slot(*fluid, property);
    if (!resetRegistered) {
        resetRegistered = true;
        KvncallAtEnd(resetAtEnd, nullptr);
    }
    registry.values[property][i] = *value;
    ++registry.counts[property][i];
}

double get(Property property, const int* fluid) {
    const int i = slot(*fluid, property);
    const int count = registry.counts[property][i];
    if (count == 1) return registry.values[property][i];
    if (count == 0)
        msgprint(stderr,
                 "\nFatal error : the oil %s isn't defined for fluid indexed %d. Add a fluid data "
                 "icon on your sketch with a value of fluid index at %d.\n",
                 kWords[property], *fluid, *fluid);
    else
        msgprint(stderr,
                 "\nFatal error : the oil %s is defined several times for fluid indexed %d. You "
                 "must have a unique fluid data icon with a value of fluid index at %d.\n",
                 kWords[property], *fluid, *fluid);
    msgprint(stderr, "Terminating the program.\n");
    // No value is returned on this path, so terminaterun must not come back.
    terminaterun(1);
}

} // namespace

extern "C" {

void set_oil_density(const int* fluid, const double* value) {
    set(kDensity, fluid, value);
}
void set_oil_viscosity(const int* fluid, const double* value) {
    set(kViscosity, fluid, value);
}
void set_oil_abs_viscosity(const int* fluid, const double* value) {
    set(kAbsoluteViscosity, fluid, value);
}
void set_oil_visco_pressure_coef(const int* fluid, const double* value) {
    set(kViscoPressureCoefficient, fluid, value);
}
void set_oil_bulk_modulus(const int* fluid, const double* value) {
    set(kBulkModulus, fluid, value);
}
void set_oil_volume(const int* fluid, const double* value) {
    set(kVolume, fluid, value);
}
void set_oil_temperature(const int* fluid, const double* value) {
    set(kTemperature, fluid, value);
}

double get_oil_density(const int* fluid) {
    return get(kDensity, fluid);
}
double get_oil_viscosity(const int* fluid) {
    return get(kViscosity, fluid);
}
double get_oil_abs_viscosity(const int* fluid) {
    return get(kAbsoluteViscosity, fluid);
}
double get_oil_visco_pressure_coef(const int* fluid) {
    return get(kViscoPressureCoefficient, fluid);
}
double get_oil_bulk_modulus(const int* fluid) {
    return get(kBulkModulus, fluid);
}
double get_oil_volume(const int* fluid) {
    return get(kVolume, fluid);
}
double get_oil_temperature(const int* fluid) {
    return get(kTemperature, fluid);
}

void oil_viscosity_at_temperature(const double* temperature, const int* n,
                                  const double* viscosities, const double* temperatures,
                                  double* result, int* status) {
    // A count of zero or less gives empty arrays, which the fit reports as singular.
    const int points = *n > 0 ? *n : 0;
    std::vector<double> x(points), y(points);
    for (int i = 0; i < points; ++i) {
        x[i] = std::log(temperatures[i]);
        // The double logarithm needs viscosities above 1, and the temperatures must be positive.
        y[i] = std::log(std::log(viscosities[i]));
    }
    double slope = 0.0, intercept = 0.0;
    // With status 2 the result is still evaluated from the line; the two exponentials undo the
    // double logarithm.
    least_squares_line(&points, x.data(), y.data(), status, &slope, &intercept);
    *result = *status == 1 ? 0.0 : std::exp(std::exp(slope * std::log(*temperature) + intercept));
}

void least_squares_line(const int* n, const double* x, const double* y, int* status, double* slope,
                        double* intercept) {
    *status = 0;
    const int points = *n > 0 ? *n : 0;
    double sx = 0.0, sxx = 0.0;
    for (int i = 0; i < points; ++i) {
        sx += x[i];
        sxx += x[i] * x[i];
    }
    // Determinant of the normal equations: a single point x = 3 gives 1 * 9 - 3 * 3 = 0, no line,
    // while x = 1 and 2 give 2 * 5 - 9 = 1.
    const double d = points * sxx - sx * sx;
    if (d == 0.0) {
        *status = 1;
        return;
    }
    double sy = 0.0, sxy = 0.0;
    for (int i = 0; i < points; ++i) {
        sy += y[i];
        sxy += x[i] * y[i];
    }
    *slope = (points * sxy - sx * sy) / d;
    *intercept = (sxx * sy - sx * sxy) / d;
    double residual = 0.0;
    for (int i = 0; i < points; ++i) {
        const double e = y[i] - *intercept - *slope * x[i];
        residual += e * e;
    }
    const double spread = std::fabs(d * (points - 2));
    const double slopeError = std::sqrt(sxx * residual / spread);
    const double interceptError = std::sqrt(points * residual / spread);
    // Slope and intercept are already written here, so status 2 only warns.
    if (slopeError > 1.0 || interceptError > 1.0) *status = 2;
}

} // extern "C"
