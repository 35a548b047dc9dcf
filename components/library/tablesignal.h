// What the data-file signals UDA01 and FXA01 share: the tests of their options and the
// reading of their table file, a one-dimensional table or one column of a rows-by-columns
// file against its first column.
#ifndef KVN_TABLESIGNAL_H
#define KVN_TABLESIGNAL_H

#include "submodel.h"

#include <vector>

namespace kvn {

// The integer parameters both types read (ip[0] .. ip[6]).
struct TableSignalOptions {
    int spline;          // interpolation or spline type
    int linearMode;      // linear data out of range mode, 1..3
    int discontinuities; // discontinuity handling, 1..2
    int boundary;        // cubic boundary conditions, 1..3
    int cubicMode;       // cubic data out of range mode, 1..2
    int column;          // column of a rows-by-columns file, 1..1000
    int output;          // 1 value, 2 first derivative, 3 second derivative
    // The check flag the splines take: 1 reports interval changes.
    int checkFlag() const { return discontinuities - 1; }
};

TableSignalOptions tableSignalOptions(const int* ip);

// The warning on a second derivative of a linear spline, then every range test; the spline
// option's title and upper end are the type's.
void testTableSignalOptions(SubmodelCheck& check, const TableSignalOptions& options, bool linear,
                            const char* splineTitle, int splineHigh);

// The table's x and y values; false after the readers' messages (and a fatal fault raised).
bool readTableSignal(SubmodelCheck& check, const char* file, int column, std::vector<double>& x,
                     std::vector<double>& y);

} // namespace kvn

#endif
