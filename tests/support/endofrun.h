// What a fatal path prints on standard error in a test process, where the run has no model
// name: its own message, then the terminate routine's status line.
#ifndef KVN_TESTS_ENDOFRUN_H
#define KVN_TESTS_ENDOFRUN_H

#include <string>

namespace kvntest {

inline std::string endedAbnormally(const std::string& message) {
    return message + "Korvan model  did an abnormal exit!\n";
}

} // namespace kvntest

#endif
