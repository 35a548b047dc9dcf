// The end of a submodel check that found fatal faults: its messages, the type's fatal line
// and the end of the run with exit code 1.
#ifndef KVN_TESTS_CHECKFAILURE_H
#define KVN_TESTS_CHECKFAILURE_H

#include "endofrun.h"
#include "kvntest.h"

#include <functional>
#include <string>

namespace kvntest {

// Runs check in a child and expects it to print messages, then the fatal line of type.
inline void expectCheckFails(const std::function<void()>& check, const std::string& messages,
                             const std::string& type, int instance = 1) {
    ProcessResult result = runInChild(check);
    EXPECT_EQ(result.exitCode, 1) << messages;
    EXPECT_EQ(result.err,
              endedAbnormally(messages + "\nFatal error in " + type + " instance " +
                              std::to_string(instance) + ".\nTerminating the program.\n"));
}

} // namespace kvntest

#endif
