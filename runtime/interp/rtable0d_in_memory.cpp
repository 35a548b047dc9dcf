/*
 * Adding checks the caller's array before a record is appended and filled, and reading looks the
 * name up and copies the list out to fresh heap memory.
 */
#include "interp/rtable0d_in_memory.h"

#include "interp/memtablestore.h"

#include <string>
#include <vector>

namespace {

struct MemTable0d {
    std::string name;
    std::vector<double> values;
};

kvn::MemTableStore<MemTable0d> tables(rtable0d_free_all);

} // namespace

extern "C" int rtable0d_add(const char* name, int count, const double* values) {
    // The sign test comes first because a negative count cast to size_t would turn into a huge
    // length.
    if (count < 0 || kvn::missing(values, static_cast<size_t>(count)))
        kvn::refuseTableSize("rtable0d_add", name);
    MemTable0d& table = tables.append(name, "rtable0d_add failed to do a realloc",
                                      "rtable0d_add failed to calloc memory");
    kvn::allocating("rtable0d_add failed to malloc memory",
                    [&] { kvn::copyInto(table.values, values, static_cast<size_t>(count)); });
    return tables.count();
}

extern "C" int rtable0d_from_memory(const char* name, int* count, double** values) {
    *count = -1;
    *values = nullptr;
    const MemTable0d* table = tables.find(name);
    // An unknown name leaves count at -1 and values null, while a stored empty list gives 0.
    if (!table) return -1;
    *count = static_cast<int>(table->values.size());
    *values = kvn::heapCopy(table->values, "rtable0d_from_memory");
    return *count;
}

extern "C" int rtable0d_exists(const char* name) {
    return tables.find(name) ? 1 : 0;
}

extern "C" void rtable0d_free_all(void) {
    tables.clear();
}
