/*
 * Stores grids of varying dimension in flat arrays and derives their lengths from the points per
 * axis. Adding checks the input against those lengths, appends a record and copies the data in;
 * reading matches name and dimension and then copies the data out. The 1-D table functions go
 * through this store as well, so a 1-D table and a grid are looked up among the same names.
 */
#include "interp/rtablend_in_memory.h"

#include "engine/dmessage.h"
#include "interp/memtablestore.h"
#include "params/stringutils.h"

#include <optional>
#include <string>
#include <vector>

namespace {

struct MemTableNd {
    std::string name;
    int dimension = 0;
    std::vector<int> points;
    std::vector<double> axes;
    std::vector<double> values;
    // Empty when no text was given, which stays distinct from a text of length zero.
    std::optional<std::string> text;
};

kvn::MemTableStore<MemTableNd> tables(rtablend_free_all);

} // namespace

extern "C" void rtablend_add(const char* name, int dimension, const int* points, const double* axes,
                             const double* values, const char* text) {
    size_t axisValues = 0;
    size_t tableValues = 0;
    // Axes need the sum of the points, values their product: a grid of 3 by 4 has 7 axis values
    // and 12 table values.
    if (dimension < 0 || kvn::missing(points, static_cast<size_t>(dimension)) ||
        !kvn::countSum(points, dimension, &axisValues) ||
        !kvn::countProduct(points, dimension, &tableValues) || kvn::missing(axes, axisValues) ||
        kvn::missing(values, tableValues))
        kvn::refuseTableSize("rtablend_add", name);
    MemTableNd& table = tables.append(name, "rtablend_add failed to do a realloc",
                                      "rtablend_add failed to calloc memory");
    table.dimension = dimension;
    kvn::allocating("rtablend_add failed to malloc memory", [&] {
        kvn::copyInto(table.points, points, static_cast<size_t>(dimension));
        kvn::copyInto(table.axes, axes, axisValues);
        kvn::copyInto(table.values, values, tableValues);
        if (text) table.text = text;
    });
}

extern "C" int rtablend_from_memory(const char* name, int* dimension, int** points, double** axes,
                                    double** values, char** units) {
    *points = nullptr;
    *axes = nullptr;
    *values = nullptr;
    const MemTableNd* table = tables.find(name);
    if (!table) return -1;
    // A request of 0 or less skips this test and accepts the stored dimension. On a mismatch, the
    // caller's dimension keeps the requested number and the arrays stay null.
    if (*dimension >= 1 && *dimension != table->dimension) {
        msgprint(stderr, "Table dimension does not correspond to requested value (%d and %d).\n",
                 *dimension, table->dimension);
        return -1;
    }
    const char* who = "rtablend_from_memory failed to malloc memory";
    *dimension = table->dimension;
    *points = kvn::heapCopy(table->points, who);
    *axes = kvn::heapCopy(table->axes, who);
    *values = kvn::heapCopy(table->values, who);
    // A table without text passes null to CopyString, and a false result is handled as a memory
    // failure.
    if (units && !CopyString(&units[0], table->text ? table->text->c_str() : nullptr))
        memoryerror(who);
    return static_cast<int>(table->values.size());
}

extern "C" int rtablend_exists(const char* name, int* dimension) {
    const MemTableNd* table = tables.find(name);
    if (!table) return 0;
    // Written only for a table that was found, so an unknown name leaves the caller's variable as
    // it was.
    if (dimension) *dimension = table->dimension;
    return 1;
}

extern "C" void rtablend_free_all(void) {
    tables.clear();
}
