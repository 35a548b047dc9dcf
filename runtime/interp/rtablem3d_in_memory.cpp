/*
 * Keeps curve-group tables as flat arrays whose lengths follow from two count lists, one of points
 * per curve and one of curves per group. Adding works out those lengths, checks the caller's
 * arrays against them, appends a record and then copies everything into it. Reading finds the
 * record by name and hands back a separate heap copy of each array. The file's functions share the
 * one static store.
 */
#include "interp/rtablem3d_in_memory.h"

#include "interp/memtablestore.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

struct MemTableM3d {
    std::string name;
    std::vector<int> pointsPerCurve; // one per curve
    std::vector<int> curvesPerGroup; // one per group
    std::vector<double> x;           // every point
    // Its length is the sum of curvesPerGroup: counts of 2 and 3 give 5 entries.
    std::vector<double> y;           // one per curve of every group
    std::vector<double> z;           // one per group
    std::vector<double> values;      // every point
    // The outer optional is empty when no units were passed, an inner one when that single name
    // was null or empty.
    std::optional<std::array<std::optional<std::string>, 4>> units;
};

kvn::MemTableStore<MemTableM3d> tables(rtablem3d_free_all);

} // namespace

extern "C" int rtablem3d_add(const char* name, int groups, int curves, const int* pointsPerCurve,
                             const int* curvesPerGroup, const double* x, const double* y,
                             const double* z, const double* values, const char* const* units) {
    size_t points = 0;
    size_t groupCurves = 0;
    auto nCurves = static_cast<size_t>(curves);
    auto nGroups = static_cast<size_t>(groups);
    // The order matters: the signs are tested before the casted sizes are used, each count list is
    // checked before countSum reads it, and the sums must exist before the arrays measured by them
    // are checked. Points per curve of 3, 2 and 4 demand 9 entries in both x and values.
    if (curves < 0 || groups < 0 || kvn::missing(pointsPerCurve, nCurves) ||
        kvn::missing(curvesPerGroup, nGroups) || !kvn::countSum(pointsPerCurve, curves, &points) ||
        !kvn::countSum(curvesPerGroup, groups, &groupCurves) || kvn::missing(x, points) ||
        kvn::missing(y, groupCurves) || kvn::missing(z, nGroups) || kvn::missing(values, points))
        kvn::refuseTableSize("rtablem3d_add", name);
    MemTableM3d& table =
        tables.append(name, "rtablem3d_add failed to do a realloc", "rtablem3d_add tablesmd_ptr");
    kvn::allocating("rtablem3d_add name, x_f_sizes, y_sizes, xvalues etc.", [&] {
        kvn::copyInto(table.pointsPerCurve, pointsPerCurve, nCurves);
        kvn::copyInto(table.curvesPerGroup, curvesPerGroup, nGroups);
        kvn::copyInto(table.x, x, points);
        kvn::copyInto(table.y, y, groupCurves);
        kvn::copyInto(table.z, z, nGroups);
        kvn::copyInto(table.values, values, points);
    });
    if (units) {
        // The array of four has to exist before the next step writes through the optional.
        kvn::allocating("rtablem3d_add units", [&] { table.units.emplace(); });
        kvn::allocating("rtablem3d_add units i", [&] {
            for (size_t i = 0; i < 4; ++i)
                if (units[i] && units[i][0]) (*table.units)[i] = units[i];
        });
    }
    return tables.count();
}

extern "C" int rtablem3d_from_memory(const char* name, int* groups, int** pointsPerCurve,
                                     int** curvesPerGroup, double** x, double** y, double** z,
                                     double** values, char**) {
    *groups = -1;
    *pointsPerCurve = nullptr;
    *curvesPerGroup = nullptr;
    *x = nullptr;
    *y = nullptr;
    *z = nullptr;
    *values = nullptr;
    const MemTableM3d* table = tables.find(name);
    // The outputs were reset above, so an unknown name leaves groups at -1 and the pointers null.
    if (!table) return -1;
    const char* who = "rtablem3d_from_memory";
    *groups = static_cast<int>(table->curvesPerGroup.size());
    *pointsPerCurve = kvn::heapCopy(table->pointsPerCurve, who);
    *curvesPerGroup = kvn::heapCopy(table->curvesPerGroup, who);
    *x = kvn::heapCopy(table->x, who);
    *y = kvn::heapCopy(table->y, who);
    *z = kvn::heapCopy(table->z, who);
    *values = kvn::heapCopy(table->values, who);
    // This counts curves, not groups; the group count goes out through the groups parameter.
    return static_cast<int>(table->pointsPerCurve.size());
}

extern "C" int rtablem3d_exists(const char* name) {
    return tables.find(name) ? 1 : 0;
}

extern "C" void rtablem3d_free_all(void) {
    tables.clear();
}
