// The outcome of a submodel's check function run in a child process: either it returned
// without a message, or it printed its messages, the type's fatal line and
// "Terminating the program." and ended the run with exit code 1.
#ifndef KVN_TESTS_CHECKOUTCOME_H
#define KVN_TESTS_CHECKOUTCOME_H

#include "kvntest.h"

#include <string>

namespace kvntest {

// messages empty: the check passed silently.
inline void expectCheckOutcome(const ProcessResult& result, const std::string& messages,
                               const std::string& type, int instance, const std::string& what) {
    if (messages.empty()) {
        EXPECT_EQ(result.exitCode, kBodyReturned) << what << "\n" << result.err;
        EXPECT_EQ(result.err, "") << what;
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << what;
    const std::string expected = messages + "\nFatal error in " + type + " instance " +
                                 std::to_string(instance) + ".\nTerminating the program.\n";
    EXPECT_EQ(result.err.rfind(expected, 0), 0u) << what << "\n" << result.err;
}

} // namespace kvntest

#endif
