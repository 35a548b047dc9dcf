// Engine maps: families of curves read from T1D table files and built into multiple splines
// with linear members, for the combustion engine and its control unit.
#ifndef KVN_ENGINEMAPS_H
#define KVN_ENGINEMAPS_H

#include <vector>

namespace kvn {

struct CurveMap {
    std::vector<int> points;    // per curve
    std::vector<double> x;      // every curve's x values, curve after curve
    std::vector<double> curves; // the curve parameter of each curve
    std::vector<double> values; // as x
};

// False, after the reader's message, when the file yields no curve.
bool readCurveMap(const char* file, CurveMap& map);

// A multiple spline with every out-of-range indicator equal to the given one; -1 after the
// spline's message.
int buildCurveMap(const CurveMap& map, int indicator);

} // namespace kvn

#endif
