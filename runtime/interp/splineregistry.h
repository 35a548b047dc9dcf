// The registry behind each spline family: records addressed by their index (the handle),
// appended one per creation and released at the end of the run. Each registry is an object
// at file scope of its own unit.
#ifndef KVN_SPLINEREGISTRY_H
#define KVN_SPLINEREGISTRY_H

#include "engine/kvnatexit.h"
#include "interp/memtablestore.h"

#include <utility>
#include <vector>

namespace kvn {

template <class Record> class SplineRegistry {
  public:
    using FreeAll = void (*)();

    explicit SplineRegistry(FreeAll freeAll) : freeAll_(freeAll) {}

    // Appends the record and gives its handle; a failed growth reports who.
    int add(Record&& record, const char* who) {
        if (!registered_) {
            registered_ = true;
            KvncallAtEnd(atEnd, this);
        }
        allocating(who, [&] { records_.push_back(std::move(record)); });
        return count() - 1;
    }

    bool contains(int handle) const { return handle >= 0 && handle < count(); }
    Record& operator[](int handle) { return records_[static_cast<size_t>(handle)]; }
    int count() const { return static_cast<int>(records_.size()); }
    bool isLast(int handle) const { return handle == count() - 1; }

    void dropLast() {
        records_.pop_back();
        if (records_.empty()) records_.shrink_to_fit();
    }

    void clear() {
        records_.clear();
        records_.shrink_to_fit();
        registered_ = false;
    }

  private:
    static void atEnd(int, void* registry) { static_cast<SplineRegistry*>(registry)->freeAll_(); }

    std::vector<Record> records_;
    FreeAll freeAll_;
    bool registered_ = false;
};

} // namespace kvn

#endif
