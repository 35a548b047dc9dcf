// Every table reader on arbitrary bytes as a table file. The first byte chooses the options:
// bit 0 asks for converted units in every slot, bits 1-2 the number of axes the grid reader
// expects (0 for any), bit 3 the skip flag of the text-line reader; the rest is the file.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Wanted units for as many slots as any header can name.
std::vector<char*>& wantedUnits() {
    static char metre[] = "m", kelvin[] = "K", none[] = "null";
    static std::vector<char*> units = [] {
        std::vector<char*> slots(10001);
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = i % 3 == 0 ? metre : i % 3 == 1 ? kelvin : none;
        return slots;
    }();
    return units;
}

// Gives each reader its own catch, so that one which ends the run on a bad file does not keep the
// next ones from seeing it.
template <class Body> void guarded(Body&& body) {
    try {
        body();
    } catch (const kvnfuzz::RunEnded&) {
        runatend(0);
    }
}

// The arrays belong to the caller. They start as null, and free ignores null, so a reader that
// delivered nothing needs no special case.
void release(std::initializer_list<void*> arrays) {
    for (void* p : arrays) std::free(p);
}

// All readers get the same file, whatever kind of table it resembles, so most of them meet a
// format that is not theirs.
void readEveryWay(const char* name, int options) {
    char** units = (options & 1) ? wantedUnits().data() : nullptr;
    const char* const* constUnits = units;
    // Gives 0 to 3: an option byte of 5 asks for converted units and a grid of 2 axes.
    int expected = (options >> 1) & 3;
    int skip = (options >> 3) & 1;

    guarded([&] { GetTableFormat(name); });
    guarded([&] {
        int count;
        double* values = nullptr;
        rtable0du(name, &count, &values, constUnits);
        release({values});
    });
    guarded([&] {
        int n;
        double *x = nullptr, *y = nullptr;
        rtable1du(name, &n, &x, &y, constUnits);
        release({x, y});
    });
    guarded([&] {
        // A copy, since the reader is given its address and may write the dimension it found.
        int dimension = expected;
        int* points = nullptr;
        double *axes = nullptr, *values = nullptr;
        rtablendu(name, &dimension, &points, &axes, &values, units);
        release({points, axes, values});
    });
    guarded([&] {
        int nx, ny, nz;
        double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
        // Here z receives the table values; in the call for three axes below it is the third axis.
        rtable2du(name, &nx, &ny, &x, &y, &z, units);
        release({x, y, z});
        rtable3du(name, &nx, &ny, &nz, &x, &y, &z, &values, units);
        release({x, y, z, values});
    });
    guarded([&] {
        int* points = nullptr;
        double *x = nullptr, *curves = nullptr, *values = nullptr;
        rtablet1du(name, &points, &x, &curves, &values, constUnits);
        release({points, x, curves, values});
    });
    guarded([&] {
        int groups;
        int *points = nullptr, *curves = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
        rtablet3du(name, &groups, &points, &curves, &x, &y, &z, &values, constUnits);
        release({points, curves, x, y, z, values});
    });
    guarded([&] {
        int rows, columns;
        double* values = nullptr;
        rtablexyu(name, &rows, &columns, &values, ";,", units);
        release({values});
    });
    guarded([&] {
        int count;
        char** lines = rtable_multi_line(name, &count, &skip);
        // Each line is an allocation of its own, released before the array that holds them.
        for (int i = 0; i < count && lines; ++i) std::free(lines[i]);
        std::free(lines);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    if (size == 0) return 0;
    kvnfuzz::enterScratchFolder();
    // The option byte is left out of the file, so an input of one byte gives an empty table.
    kvnfuzz::writeFile("table", data + 1, size - 1);
    readEveryWay("table", data[0]);
    runatend(0);
    return 0;
}
