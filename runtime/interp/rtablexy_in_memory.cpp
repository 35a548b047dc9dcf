/*
 * Keeps rows-by-columns tables as one flat run of values beside their two sizes. Adding derives
 * the length from the sizes, checks the values against it, appends a record and fills it in.
 * Reading looks the name up and returns the sizes with heap copies of the values and, on request,
 * the text.
 */
#include "interp/rtablexy_in_memory.h"

#include "interp/memtablestore.h"
#include "params/stringutils.h"

#include <optional>
#include <string>
#include <vector>

namespace {

struct MemTableXY {
    std::string name;
    int rows = 0;
    int columns = 0;
    std::vector<double> values;
    std::optional<std::string> text;
};

kvn::MemTableStore<MemTableXY> tables(rtablexy_free_all);

} // namespace

extern "C" void rtablexy_add(const char* name, int rows, int columns, const double* values,
                             const char* text) {
    // The two sizes are put in an array because countProduct takes a list of counts; 3 rows and 4
    // columns need 12 values.
    int counts[] = {rows, columns};
    size_t size = 0;
    if (!kvn::countProduct(counts, 2, &size) || kvn::missing(values, size))
        kvn::refuseTableSize("rtablexy_add", name);
    MemTableXY& table = tables.append(name, "rtablexy_add failed to do a realloc",
                                      "rtablexy_add failed to calloc memory");
    table.rows = rows;
    table.columns = columns;
    kvn::allocating("rtablexy_add failed to malloc memory", [&] {
        kvn::copyInto(table.values, values, size);
        if (text) table.text = text;
    });
}

extern "C" int rtablexy_from_memory(const char* name, int* rows, int* columns, double** values,
                                    char** units) {
    *rows = -1;
    *columns = -1;
    *values = nullptr;
    const MemTableXY* table = tables.find(name);
    // An unknown name returns with both sizes at -1 and values null, and leaves the units slot
    // untouched.
    if (!table) return -1;
    const char* who = "rtablexy_from_memory failed to malloc memory";
    *rows = table->rows;
    *columns = table->columns;
    *values = kvn::heapCopy(table->values, who);
    // Without a stored text the slot is still passed to CopyString, with null as the source.
    if (units && !CopyString(&units[0], table->text ? table->text->c_str() : nullptr))
        memoryerror(who);
    return static_cast<int>(table->values.size());
}

extern "C" int rtablexy_exists(const char* name) {
    return tables.find(name) ? 1 : 0;
}

extern "C" void rtablexy_free_all(void) {
    tables.clear();
}
