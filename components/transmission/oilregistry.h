// The gear-box oil registry: the oil properties of up to ten fluids, each set once by a
// fluid-data submodel and read by the gear submodels' checks, and a viscosity-temperature
// fit on a least-squares line.
#ifndef KVN_OILREGISTRY_H
#define KVN_OILREGISTRY_H

#ifdef __cplusplus
extern "C" {
#endif

// Setters store the value of fluid 1 to 10 and count the definition; getters end the run
// when the property was never set, or set more than once, for that fluid.
void set_oil_density(const int* fluid, const double* value);
void set_oil_viscosity(const int* fluid, const double* value);
void set_oil_abs_viscosity(const int* fluid, const double* value);
void set_oil_visco_pressure_coef(const int* fluid, const double* value);
void set_oil_bulk_modulus(const int* fluid, const double* value);
void set_oil_volume(const int* fluid, const double* value);
void set_oil_temperature(const int* fluid, const double* value);

double get_oil_density(const int* fluid);
double get_oil_viscosity(const int* fluid);
double get_oil_abs_viscosity(const int* fluid);
double get_oil_visco_pressure_coef(const int* fluid);
double get_oil_bulk_modulus(const int* fluid);
double get_oil_volume(const int* fluid);
double get_oil_temperature(const int* fluid);

// ln(ln nu) fitted as a straight line in ln T through n points; status 1 (singular points,
// result 0) or 2 (a fit with a large standard error).
void oil_viscosity_at_temperature(const double* temperature, const int* n,
                                  const double* viscosities, const double* temperatures,
                                  double* result, int* status);
// y = slope * x + intercept; status 0 a fit, 1 singular (nothing written), 2 a fit whose
// standard errors exceed 1.
void least_squares_line(const int* n, const double* x, const double* y, int* status, double* slope,
                        double* intercept);

#ifdef __cplusplus
}
#endif

#endif
