/*
 * Holds families of curves as flat arrays, with the points of the curves in one run and
 * pointsPerCurve telling where each curve ends. Adding validates the arrays, appends a record
 * under the name and fills it; reading copies the record's arrays out one by one. Both work on the
 * same static store, which the free function empties.
 */
#include "interp/rtablemd_in_memory.h"

#include "interp/memtablestore.h"

#include <string>
#include <vector>

namespace {

struct MemTableMd {
    std::string name;
    std::vector<int> pointsPerCurve;
    std::vector<double> x;
    // One entry per curve, whereas x and values have one per point.
    std::vector<double> curveValues;
    std::vector<double> values;
};

kvn::MemTableStore<MemTableMd> tables(rtablemd_free_all);

} // namespace

extern "C" void rtablemd_add(const char* name, int curves, const int* pointsPerCurve,
                             const double* x, const double* curveValues, const double* values,
                             const char* const*) {
    // Total over the curves: counts of 3 and 2 make 5, the length needed of x and values, while
    // curveValues needs 2.
    size_t points = 0;
    // pointsPerCurve has to pass its check before countSum walks it, and points is filled in
    // before x and values are measured against it.
    if (curves < 0 || kvn::missing(pointsPerCurve, static_cast<size_t>(curves)) ||
        !kvn::countSum(pointsPerCurve, curves, &points) || kvn::missing(x, points) ||
        kvn::missing(curveValues, static_cast<size_t>(curves)) || kvn::missing(values, points))
        kvn::refuseTableSize("rtablemd_add", name);
    MemTableMd& table = tables.append(name, "rtablemd_add failed to do a realloc", "rtablemd_add");
    kvn::allocating("rtablemd_add", [&] {
        kvn::copyInto(table.pointsPerCurve, pointsPerCurve, static_cast<size_t>(curves));
        kvn::copyInto(table.x, x, points);
        kvn::copyInto(table.curveValues, curveValues, static_cast<size_t>(curves));
        kvn::copyInto(table.values, values, points);
    });
}

extern "C" int rtablemd_from_memory(const char* name, int** pointsPerCurve, double** x,
                                    double** curveValues, double** values, char**) {
    *pointsPerCurve = nullptr;
    *x = nullptr;
    *curveValues = nullptr;
    *values = nullptr;
    const MemTableMd* table = tables.find(name);
    // By now the four outputs are null, so a caller that ignores the -1 holds no stale pointers.
    if (!table) return -1;
    const char* who = "rtablemd_from_memory";
    *pointsPerCurve = kvn::heapCopy(table->pointsPerCurve, who);
    *x = kvn::heapCopy(table->x, who);
    *curveValues = kvn::heapCopy(table->curveValues, who);
    *values = kvn::heapCopy(table->values, who);
    return static_cast<int>(table->pointsPerCurve.size());
}

extern "C" int rtablemd_exists(const char* name) {
    return tables.find(name) ? 1 : 0;
}

extern "C" void rtablemd_free_all(void) {
    tables.clear();
}
