// The data file of the implicit test model tdecay_ (tests/models/decay): the rate 2, then
// the initial value 1, so that x = e^-2t.
#ifndef KVN_TESTS_DECAYMODEL_H
#define KVN_TESTS_DECAYMODEL_H

namespace kvntest {

constexpr const char* kDecayData = "2\n1\n";

} // namespace kvntest

#endif
