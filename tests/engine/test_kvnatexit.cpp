/*
 * Checks the callbacks that run when a model run ends, and what the ending itself prints. The
 * in-process tests register callbacks that append to one shared string, call runatend, and compare
 * that string with the expected sequence. The tests that call terminaterun do so in a child
 * process, because it ends the process, and judge only the exit code and the captured output.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <string>

using kvntest::runInChild;

namespace {

std::string order;

// The tag must point to a NUL-terminated string. Tag "A" with code 3 appends "A3".
void record(int code, void* tag) {
    order += static_cast<const char*>(tag);
    order += std::to_string(code);
}

// Puts the tag before the code, unlike a plain number pair: tag 7 with code 3 gives "i7:3".
void recordInt(int code, int tag) {
    order += "i" + std::to_string(tag) + ":" + std::to_string(code);
}

void registersAnother(int, void*) {
    KvncallAtEnd(record, const_cast<char*>("late"));
}

void failsWhileEnding(int, void*) {
    msgfatal("callback failed");
}

class EndOfRun : public kvntest::RuntimeTest {
  protected:
    // The string outlives each test, so without this a test would see what an earlier one
    // appended.
    void SetUp() override { order.clear(); }
};

TEST_F(EndOfRun, CallbacksRunInReverseOrderWithTheExitCode) {
    KvncallAtEnd(record, const_cast<char*>("A"));
    callAtEndInt(recordInt, 7);
    KvncallAtEnd(record, const_cast<char*>("C"));
    runatend(3);
    EXPECT_EQ(order, "C3i7:3A3");
    order.clear();
    runatend(0); // the lists were emptied
    EXPECT_EQ(order, "");
}

TEST_F(EndOfRun, NullFunctionRegistersNothing) {
    EXPECT_EQ(KvncallAtEnd(nullptr, nullptr), 0);
    EXPECT_EQ(callAtEndInt(nullptr, 1), 0);
    runatend(0);
    EXPECT_EQ(order, "");
}

// The value registered first wins: i starts at 5, is registered with 1 and then 2, and must end as
// 1.
TEST_F(EndOfRun, RestoreEntriesLeaveTheFirstRegisteredValue) {
    int i = 5;
    double d = 1.5;
    restoreintatend(&i, 1);
    restoreintatend(&i, 2);
    restoredoubleatend(&d, -1.0);
    restoredoubleatend(&d, -2.0);
    runatend(0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(d, -1.0);
}

TEST_F(EndOfRun, CallbackRegisteredDuringTheRunIsNotCalledByIt) {
    KvncallAtEnd(registersAnother, nullptr);
    runatend(0);
    EXPECT_EQ(order, "");
    runatend(4); // it went to a fresh list
    EXPECT_EQ(order, "late4");
}

TEST_F(EndOfRun, ManyRegistrationsGrowTheList) {
    static char tag[] = "x";
    for (int k = 0; k < 1000; ++k) KvncallAtEnd(record, tag);
    runatend(0);
    // Each call appends the two characters "x0", so 1000 calls give 2000; a lost or repeated entry
    // changes the size.
    EXPECT_EQ(order.size(), 2000u);
}

TEST(Terminate, NormalEndPrintsTimeAndStatusLine) {
    auto result = runInChild([] {
        setrunfilenames("model.exe", nullptr);
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(kvntest::maskCpuTime(result.out),
              "\nTotal CPU time: T seconds\nKorvan model model terminated normally\n");
    EXPECT_EQ(result.err, "");
}

TEST(Terminate, AbnormalEndPrintsStatusLineOnBothStreams) {
    for (int code : {1, 2}) {
        auto result = runInChild([code] {
            setrunfilenames("model", nullptr);
            // terminaterun_ takes the code by address, and the captured copy is const inside the
            // lambda, so a modifiable local is needed.
            int c = code;
            terminaterun_(&c);
        });
        EXPECT_EQ(result.exitCode, code);
        EXPECT_EQ(result.err, "Korvan model model did an abnormal exit!\n");
        EXPECT_EQ(kvntest::maskCpuTime(result.out),
                  "\nTotal CPU time: T seconds\nKorvan model model did an abnormal exit!\n");
    }
}

TEST(Terminate, CallbacksRunBeforeTheStatusLine) {
    auto result = runInChild([] {
        KvncallAtEnd([](int code, void*) { std::printf("cleanup %d\n", code); }, nullptr);
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(result.out.find("cleanup 0"), result.out.find("Total CPU time"));
}

// Registration order matters here: in reverse order "later callback" prints first, then the
// failing callback ends the run, so "earlier callback" is never reached.
TEST(Terminate, FatalErrorWhileEndingRunsTheListsOnceAndEndsWithCodeOne) {
    auto result = runInChild([] {
        KvncallAtEnd([](int, void*) { std::printf("earlier callback\n"); }, nullptr);
        KvncallAtEnd(failsWhileEnding, nullptr);
        KvncallAtEnd([](int, void*) { std::printf("later callback\n"); }, nullptr);
        setrunparams(0, 1e-6, 0, 1, 0, 0, 8, 0, 0.1, 0, 1, 1); // statistics on
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("callback failed\n"), std::string::npos);
    auto once = [&](const std::string& text) {
        size_t first = result.out.find(text);
        // The npos test must come first: npos + 1 wraps to 0 and would restart the search at the
        // beginning.
        return first != std::string::npos && result.out.find(text, first + 1) == std::string::npos;
    };
    EXPECT_TRUE(once("later callback")) << result.out;
    EXPECT_EQ(result.out.find("earlier callback"), std::string::npos)
        << "the list is detached and not run again";
    EXPECT_TRUE(once("Run statistics")) << result.out;
    EXPECT_TRUE(once("did an abnormal exit!")) << result.out;
}

} // namespace
