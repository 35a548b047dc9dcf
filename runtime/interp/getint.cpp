/*
 * Locates a coordinate in an ascending knot array, brings coordinates of a periodic axis back into
 * the knot range, tests knot arrays for strict order and keeps named tables of text lines.
 * GetInterval bisects from scratch, while GetIntervalFromHint starts from the interval the caller
 * passes back in. A period count picked in an initialising evaluation is held in later ones, where
 * a difference is only reported. The line tables share one file-wide store and are handed out as
 * separately allocated copies.
 */
#include "interp/getint.h"

#include "engine/discon.h"
#include "interp/memtablestore.h"
#include "params/stringutils.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests interval p without searching. The half-open bounds give a point on a knot to the interval
// on its right, as GetInterval does. p must already lie in -1..n-1, because it serves as an index.
bool holds(double x, const double* knots, int n, int p) {
    if (std::isnan(x)) return p == -1;
    if (p == -1) return x < knots[0];
    if (p == n - 1) return x >= knots[n - 1];
    return knots[p] <= x && x < knots[p + 1];
}

struct Wrapped {
    double value;
    double periods; // whole periods removed
};

// The remainder keeps the wrap exact and its cost independent of how far x lies outside.
Wrapped wrap(double x, const double* knots, int n) {
    double first = knots[0];
    double last = knots[n - 1];
    double period = last - first;
    if (!(period > 0.0) || !std::isfinite(period) || !std::isfinite(x)) return {x, 0.0};
    double offset = x - first;
    // fmod keeps the sign of the offset, so a point below the first knot needs one period added.
    // With knots from 0 to 10, x = 23 gives rest 3 and 2 periods; x = -3 gives rest -3, then 7,
    // and -1 periods.
    double rest = std::fmod(offset, period);
    if (rest < 0.0) rest += period;
    double periods = std::round((offset - rest) / period);
    double w = first + rest;
    // Rounding can lift the rest onto the last knot, which already belongs to the next period.
    // With knots from 0 to 10, x = -1e-20 gives rest 10 and -1 periods, which this step turns into
    // 0 and 0 periods.
    if (w >= last) {
        w -= period;
        periods += 1.0;
        if (w < first) w = first;
    }
    return {w, periods};
}

// Saturates, because converting a double outside the int range is undefined behaviour.
int toCounter(double periods) {
    if (periods >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (periods <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(periods);
}

struct LineTable {
    std::string name;
    std::vector<std::string> lines;
};

kvn::MemTableStore<LineTable> lineTables(rtable_multi_line_free_all);

// A malloc'ed array of malloc'ed copies, or null when there is nothing to hand out.
char** copyLines(const std::vector<const char*>& kept) {
    if (kept.empty()) return nullptr;
    auto** copies = static_cast<char**>(std::calloc(kept.size(), sizeof(char*)));
    if (!copies) memoryerror("CopyStringList failed to malloc memory");
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!CopyString(&copies[i], kept[i])) memoryerror("CopyStringList failed to malloc memory");
    }
    return copies;
}

// Collects pointers to the caller's lines, not copies, so the result must not outlive them. A null
// line counts as an empty one and is kept.
std::vector<const char*> keptLines(const char* const* lines, int count, int skip) {
    std::vector<const char*> kept;
    kvn::allocating("CopyStringList failed to malloc memory", [&] {
        for (int i = 0; i < count; ++i) {
            const char* line = lines[i] ? lines[i] : "";
            if (skip && line[0] == '#') continue;
            kept.push_back(line);
        }
    });
    return kept;
}

} // namespace

extern "C" int GetInterval(const double* x, const double* knots, const int* n) {
    int count = *n;
    double v = *x;
    if (count < 1 || std::isnan(v) || v < knots[0]) return -1;
    if (v >= knots[count - 1]) return count - 1;
    int lo = 0;
    int hi = count - 1;
    // The end tests above establish knots[lo] <= v < knots[hi], and each step keeps it until the
    // two are neighbours.
    while (hi - lo >= 2) {
        int mid = lo + (hi - lo) / 2;
        if (v < knots[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

extern "C" int GetIntervalFromHint(const double* x, const double* knots, const int* n,
                                   int* interval) {
    int count = *n;
    int p = *interval;
    int clamped = 0;
    if (p < -1) {
        p = -1;
        clamped = 1;
    } else if (p >= count) {
        p = count - 1;
        clamped = 1;
    }
    if (count < 1) {
        *interval = -1;
        return clamped || p != -1;
    }
    double v = *x;
    if (holds(v, knots, count, p)) {
        *interval = p;
        return clamped;
    }
    if (std::isnan(v)) {
        p = -1;
    } else if (p >= 0 && v < knots[p]) {
        int j = p - 1;
        while (j >= 0 && v < knots[j]) --j;
        p = j;
    } else {
        // The point is neither in interval p nor below it, so it is at or above knots[p + 1] and
        // the walk can start one knot further on.
        int j = p + 2;
        while (j <= count - 1 && v >= knots[j]) ++j;
        p = j - 1;
    }
    *interval = p;
    return 1;
}

extern "C" double WrapCyclic(const double* x, const double* knots, const int* n) {
    if (*n < 2) return *x;
    return wrap(*x, knots, *n).value;
}

extern "C" double WrapCyclicCounted(const double* x, const double* knots, const int* n,
                                    int* counter) {
    if (*n < 2) return *x;
    double period = knots[*n - 1] - knots[0];
    if (std::isfinite(*x)) {
        int periods = toCounter(wrap(*x, knots, *n).periods);
        if (GetDisconPhase() == KVN_EVAL_INITIALISING) {
            *counter = periods;
        } else if (periods != *counter) {
            int changed = 1;
            RaiseDiscon(&changed);
        }
    }
    // Uses the held count, not the fresh one, so x does not jump in a locked evaluation: with
    // knots from 0 to 10 and counter 0, x = 10.2 stays 10.2 instead of becoming 0.2.
    return *x - static_cast<double>(*counter) * period;
}

extern "C" int IsStrictlyMonotonic(const double* values, int n, int* ascending, int* badIndex) {
    *ascending = 0;
    *badIndex = 0;
    if (n == 1 && !std::isfinite(values[0])) return 0;
    bool notIncreasing = false;
    bool notDecreasing = false;
    for (int i = 0; i + 1 < n; ++i) {
        if (!std::isfinite(values[i]) || !std::isfinite(values[i + 1])) {
            *badIndex = i;
            return 0;
        }
        // An equal pair sets both flags and fails at once; a change of direction fails at the pair
        // where it turns. The values 1, 3, 2 are refused with badIndex 1.
        if (values[i] >= values[i + 1]) notIncreasing = true;
        if (values[i] <= values[i + 1]) {
            notDecreasing = true;
            *ascending = 1;
        }
        if (notIncreasing && notDecreasing) {
            *badIndex = i;
            return 0;
        }
    }
    return 1;
}

extern "C" void rtable_multi_line_add(const char* name, char* const* lines, int count) {
    if (count < 0 || (count > 0 && !lines)) kvn::refuseTableSize("rtable_multi_line_add", name);
    LineTable& table = lineTables.append(name, "rtable_multi_line_add failed to do a realloc",
                                         "rtable_multi_line_add failed to calloc memory");
    kvn::allocating("rtable_multi_line_add failed to calloc memory", [&] {
        table.lines.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) table.lines.emplace_back(lines[i] ? lines[i] : "");
    });
}

// Null comes back in two cases that the count tells apart: -1 when there is no such table, 0 when
// the table exists but no line is kept.
extern "C" char** rtable_multi_line_from_memory(const char* name, int* count, const int* skip) {
    *count = -1;
    const LineTable* table = lineTables.find(name);
    if (!table) return nullptr;
    std::vector<const char*> kept;
    kvn::allocating("CopyStringList failed to malloc memory", [&] {
        for (const auto& line : table->lines)
            if (!(skip && *skip && line[0] == '#')) kept.push_back(line.c_str());
    });
    *count = static_cast<int>(kept.size());
    return copyLines(kept);
}

extern "C" int rtable_multi_line_exists(const char* name) {
    return lineTables.find(name) ? 1 : 0;
}

extern "C" char** CopyStringList(char* const* lines, int count, int* kept, int skip) {
    std::vector<const char*> chosen = keptLines(lines, count, skip);
    *kept = static_cast<int>(chosen.size());
    return copyLines(chosen);
}

extern "C" void rtable_multi_line_free_all(void) {
    lineTables.clear();
}
