// The one implementation behind every store of named in-memory tables: records are kept in
// the order they were added, found by exact name (the first of a name wins), handed out as
// fresh heap copies and released at the end of the run. Each store is an object at file
// scope of its own unit.
#ifndef KVN_MEMTABLESTORE_H
#define KVN_MEMTABLESTORE_H

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kvn {

// Runs body, turning a failed allocation into the memory-error report naming who.
template <class Body> void allocating(const char* who, Body&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    }
}

// A malloc'ed copy of n values that the caller releases with free; null for no values.
template <class T> T* heapCopy(const T* values, size_t n, const char* who) {
    if (n == 0 || !values) return nullptr;
    T* copy = static_cast<T*>(std::malloc(n * sizeof(T)));
    if (!copy) memoryerror(who);
    std::memcpy(copy, values, n * sizeof(T));
    return copy;
}

template <class T> T* heapCopy(const std::vector<T>& values, const char* who) {
    return heapCopy(values.data(), values.size(), who);
}

// The product or sum of table counts as a size, or false when a count is negative or the
// result leaves the int range that every caller counts in.
inline bool countProduct(const int* counts, int n, size_t* result) {
    size_t product = 1;
    for (int i = 0; i < n; ++i) {
        if (counts[i] < 0) return false;
        product *= static_cast<size_t>(counts[i]);
        if (product > static_cast<size_t>(INT_MAX)) return false;
    }
    *result = product;
    return true;
}

inline bool countSum(const int* counts, int n, size_t* result) {
    size_t sum = 0;
    for (int i = 0; i < n; ++i) {
        if (counts[i] < 0) return false;
        sum += static_cast<size_t>(counts[i]);
        if (sum > static_cast<size_t>(INT_MAX)) return false;
    }
    *result = sum;
    return true;
}

// True when an array of n values is not there.
template <class T> bool missing(const T* values, size_t n) {
    return n > 0 && !values;
}

template <class T> void copyInto(std::vector<T>& array, const T* values, size_t n) {
    if (n > 0) array.assign(values, values + n);
}

// Ends the run for an add whose sizes cannot describe a table.
[[noreturn]] inline void refuseTableSize(const char* who, const char* name) {
    msgprint(stderr, "\n%s: invalid size of table '%s'.\n", who, name ? name : "");
    terminaterun(1);
}

template <class Record> class MemTableStore {
  public:
    using FreeAll = void (*)();

    explicit MemTableStore(FreeAll freeAll) : freeAll_(freeAll) {}

    // A new, empty record under the name, appended after the others. The store grows by
    // five records at a time; growth failures report grow, the record's own allocation
    // reports record.
    Record& append(const char* name, const char* grow, const char* record) {
        if (!registered_) {
            registered_ = true;
            KvncallAtEnd(atEnd, this);
        }
        allocating(grow, [&] {
            if (records_.size() == records_.capacity()) records_.reserve(records_.size() + 5);
        });
        allocating(record, [&] {
            records_.push_back(std::make_unique<Record>());
            records_.back()->name = name ? name : "";
        });
        return *records_.back();
    }

    const Record* find(const char* name) const {
        if (!name) return nullptr;
        for (const auto& record : records_)
            if (record->name == name) return record.get();
        return nullptr;
    }

    int count() const { return static_cast<int>(records_.size()); }

    void clear() {
        records_.clear();
        records_.shrink_to_fit();
        registered_ = false;
    }

  private:
    static void atEnd(int, void* store) { static_cast<MemTableStore*>(store)->freeAll_(); }

    std::vector<std::unique_ptr<Record>> records_;
    FreeAll freeAll_;
    bool registered_ = false;
};

} // namespace kvn

#endif
