// ESCAVINV01: average model of a two-level three-phase voltage inverter with conduction and
// switching losses. Each arm's duty cycle follows its voltage set point within the limits
// that the drop voltages leave, by clamped (sector) or per-arm limited modulation.
#ifndef KVN_ESCAVINV01_H
#define KVN_ESCAVINV01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: switching frequency, diode drop and resistance, transistor drop and resistance,
// switching energy at the reference DC voltage and current, those two references.
// ip: interpolation, linear out-of-range mode, discontinuity handling and cubic
// out-of-range mode of the transistor (0-3), diode (4-7) and switching-loss (8-11)
// characteristics; the kinds of those three laws (12-14, 1 constant plus resistance, 2 a
// characteristic); modulation (15, 1 clamped, 2 per arm); discontinuity handling (16).
// tp: the three characteristics of "Temp" and "i". is: 15 ints (handles, held limiter
// branches, warning, current signs, sector, activity index).
void escavinv01_check(const int* instance, double* rp, int* ip, char** tp, int* is);

// Per arm the ten outputs: transistor drop Uce, diode drop Ud, switching energy Esw, duty
// cycle d, switching-loss voltage Usw, dmin, dmax, current ia into the first DC terminal,
// current ib into the second, losses P.
void escavinv01_calc(const int* instance, const double* v1Set, const double* v2Set,
                     const double* v3Set, double* v3, const double* i3, double* v2,
                     const double* i2, double* v1, const double* i1, double* losses,
                     const double* temperature, double* dcCurrent1, const double* u1,
                     double* dcCurrent2, const double* u2, double* uce1, double* ud1, double* esw1,
                     double* d1, double* usw1, double* dmin1, double* dmax1, double* ia1,
                     double* ib1, double* p1, double* uce2, double* ud2, double* esw2, double* d2,
                     double* usw2, double* dmin2, double* dmax2, double* ia2, double* ib2,
                     double* p2, double* uce3, double* ud3, double* esw3, double* d3, double* usw3,
                     double* dmin3, double* dmax3, double* ia3, double* ib3, double* p3, double* r1,
                     double* r2, double* r3, double* m1, double* m2, double* m3,
                     double* minusDcCurrent1, double* dcVoltage, double* activity, const double* rp,
                     const int* ip, char** tp, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
