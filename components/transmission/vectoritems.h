// The item count shared by the vector multiplexer and demultiplexer: how many vectors of the
// given dimension the port items make, rounded to the nearest and at least one.
#ifndef KVN_VECTORITEMS_H
#define KVN_VECTORITEMS_H

namespace kvn {

inline int vectorCount(int portItems, int dimension) {
    double ratio = static_cast<double>(portItems) / dimension;
    if (ratio < 1.0) ratio = 1.0;
    return static_cast<int>(ratio + 0.5);
}

} // namespace kvn

#endif
