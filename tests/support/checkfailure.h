// The end of a submodel check that found fatal faults: its messages, the type's fatal line
// and the end of the run with exit code 1.
#ifndef KVN_TESTS_CHECKFAILURE_H
#define KVN_TESTS_CHECKFAILURE_H

#include "endofrun.h"
#include "kvntest.h"

#include <functional>
#include <string>

namespace kvntest {

// What a check that found fatal faults prints on standard error.
inline std::string checkFailure(const std::string& messages, const std::string& type,
                                int instance) {
    return endedAbnormally(messages + "\nFatal error in " + type + " instance " +
                           std::to_string(instance) + ".\nTerminating the program.\n");
}

// Runs check in a child and expects it to print messages, then the fatal line of type.
inline void expectCheckFails(const std::function<void()>& check, const std::string& messages,
                             const std::string& type, int instance = 1) {
    ProcessResult result = runInChild(check);
    EXPECT_EQ(result.exitCode, 1) << messages;
    EXPECT_EQ(result.err, checkFailure(messages, type, instance));
}

// The outcome of a check already run in a child: with messages empty it returned without a
// word, otherwise it failed with those messages.
inline void expectCheckOutcome(const ProcessResult& result, const std::string& messages,
                               const std::string& type, int instance, const std::string& what) {
    if (messages.empty()) {
        EXPECT_EQ(result.exitCode, kBodyReturned) << what << "\n" << result.err;
        EXPECT_EQ(result.err, "") << what;
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << what;
    EXPECT_EQ(result.err, checkFailure(messages, type, instance)) << what;
}

} // namespace kvntest

#endif
