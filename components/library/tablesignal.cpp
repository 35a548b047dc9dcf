/*
 * Reads the options and table data of a data-file signal and turns faults into messages and error
 * levels on the caller's SubmodelCheck. The options are tested first, because the reader relies on
 * a column number of at least 1. The format of the file then decides whether one column is cut out
 * of a matrix or the two-column reader takes over.
 */
#include "tablesignal.h"

#include <cstdlib>

namespace kvn {

namespace {

constexpr int kRowsByColumns = 9;

} // namespace

TableSignalOptions tableSignalOptions(const int* ip) {
    return {ip[0], ip[1], ip[2], ip[3], ip[4], ip[5], ip[6]};
}

void testTableSignalOptions(SubmodelCheck& check, const TableSignalOptions& options, bool linear,
                            const char* splineTitle, int splineHigh) {
    if (linear && options.output == 3)
        check.warn("\nSecond derivative is always zero with linear interpolation.\n");
    check.range(options.spline, 1, splineHigh, splineTitle);
    check.range(options.linearMode, 1, 3, "linear data out of range mode");
    check.range(options.discontinuities, 1, 2, "discontinuity handling");
    check.range(options.boundary, 1, 3, "boundary conditions");
    check.range(options.cubicMode, 1, 2, "cubic data out of range mode");
    check.range(options.column, 1, 1000, "column to use for u");
    check.range(options.output, 1, 3, "output value");
}

bool readTableSignal(SubmodelCheck& check, const char* file, int column, std::vector<double>& x,
                     std::vector<double>& y) {
    if (GetTableFormat(file) == kRowsByColumns) {
        int rows = -1, columns = -1;
        double* values = nullptr;
        // A negative row count is refused as well, since rows sizes the copies below.
        if (!rtablexyu(file, &rows, &columns, &values, ";", nullptr) || rows < 0) {
            check.fail("%s", "");
            return false;
        }
        // Only the file knows this upper limit; the option test allows up to 1000.
        bool good = column <= columns;
        if (good) {
            // Columns are stored one after the other.
            const double* chosen = values + static_cast<long>(column - 1) * rows;
            // x is the file's first column. With 4 rows, column 3 starts at values[8].
            x.assign(values, values + rows);
            y.assign(chosen, chosen + rows);
        } else {
            check.fail("\nTrying to use column %d for u whereas the file '%s' has only %d "
                       "columns.\n",
                       column, file, columns);
        }
        std::free(values);
        return good;
    }
    return readTable1d(check, file, x, y);
}

} // namespace kvn
