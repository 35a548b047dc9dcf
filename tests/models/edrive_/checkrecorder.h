// The checks of the instances that take no line of the data file, recorded in the order in
// which the model's initialisation makes them; each still does its own work. The suites
// that include this are linked with the checks wrapped (see CMakeLists.txt).
#ifndef KVN_TESTS_CHECKRECORDER_H
#define KVN_TESTS_CHECKRECORDER_H

#include <string>
#include <vector>

namespace edrivetest {

// "TYPE #n" of every recorded check since the last call, in order.
std::vector<std::string> takeRecordedChecks();

} // namespace edrivetest

#endif
