/*
 * Checks how checkenvvar expands a file name that begins with an environment variable, written
 * $NAME or %NAME%, and what it prints when it refuses one. The names go through expand(), which
 * turns the pointer handed back into a string, so that a null result and a text can be compared in
 * the same way. The fixture sets one variable and removes another before each test, since both
 * outcomes depend on the process environment.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cstdlib>
#include <string>

namespace {

class CheckEnvVar : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        setenv("KVN_TEST_TMP", "/scratch/tmp", 1);
        unsetenv("NOSUCHVAR");
    }
    void TearDown() override {
        unsetenv("KVN_TEST_TMP");
        RuntimeTest::TearDown();
    }
};

// The expanded name, or "(none)".
std::string expand(const std::string& name) {
    // Starts as neither null nor a heap address, so a call that forgets to set it cannot pass for
    // "(none)".
    char* expanded = reinterpret_cast<char*>(1);
    checkenvvar(name.c_str(), &expanded);
    std::string result = expanded ? expanded : "(none)";
    // The text was copied above, and freeing null does nothing, so both outcomes can come through
    // here.
    std::free(expanded);
    return result;
}

TEST_F(CheckEnvVar, ExpandsBothFormsAndKeepsTheRestAsWritten) {
    kvntest::MessageCapture capture;
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"$KVN_TEST_TMP/dir/file", "/scratch/tmp/dir/file"},
        {"%KVN_TEST_TMP%/dir/file", "/scratch/tmp/dir/file"},
        {"%KVN_TEST_TMP%", "/scratch/tmp"},
        {"$KVN_TEST_TMP", "/scratch/tmp"},
        {"%KVN_TEST_TMP%\\a\\b", "/scratch/tmp\\a\\b"},
        {"$KVN_TEST_TMP/a\\b", "/scratch/tmp/a\\b"},
        {"plain/file", "(none)"},
        {"dir/$KVN_TEST_TMP", "(none)"},
    };
    // The last two rows hold no variable at their start: they give null, yet without a message.
    for (const auto& c : cases) EXPECT_EQ(expand(c.name), c.expected) << c.name;
    EXPECT_EQ(capture.err(), "");
}

TEST_F(CheckEnvVar, RefusalsPrintTheirLinesAndGiveNone) {
    // The 14 characters of "$KVN_TEST_TMP/" and 499 more make 513, one over the limit.
    std::string tooLong = "$KVN_TEST_TMP/" + std::string(499, 'x');
    ASSERT_EQ(tooLong.size(), 513u);
    // With "/abc" the expanded name has 515 + 4 = 519 characters and passes; "/abcd" makes 520 and
    // is refused.
    std::string longValue(515, 'v');
    setenv("KVN_TEST_LONG", longValue.c_str(), 1);
    struct Case {
        std::string name;
        std::string messages;
    } cases[] = {
        {"$NOSUCHVAR/x",
         "Cannot interpret path of file $NOSUCHVAR/x. NOSUCHVAR is not a known environment "
         "variable.\n"},
        {"%NOSUCHVAR%",
         "Cannot interpret path of file %NOSUCHVAR%. NOSUCHVAR is not a known environment "
         "variable.\n"},
        {tooLong, "Filename '" + tooLong +
                      "' too long (exceeds 512 characters).\nUnable to interpret environment "
                      "variable.\n"},
        {"%KVN_TEST_TMP/x",
         "Cannot interpret path of file %KVN_TEST_TMP/x. The environment variable is not "
         "closed by '%'.\n"},
        {"%/x", "Cannot interpret path of file %/x. The environment variable is not closed by "
                "'%'.\n"},
        {"$KVN_TEST_LONG/abcd", "Filename '" + longValue +
                                    "/abcd' too long (exceeds 519 characters).\nUnable to "
                                    "interpret environment variable.\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that err() holds the lines of this name alone.
        kvntest::MessageCapture capture;
        EXPECT_EQ(expand(c.name), "(none)") << c.name;
        EXPECT_EQ(capture.err(), c.messages) << c.name;
    }
    EXPECT_EQ(expand("$KVN_TEST_LONG/abc").size(), 519u);
    // TearDown does not remove this variable, so the test does.
    unsetenv("KVN_TEST_LONG");
}

TEST_F(CheckEnvVar, FiveHundredTwelveCharactersAreAccepted) {
    // The limit counts the name as written: 14 + 498 = 512. Expanded it is shorter, 13 + 498 =
    // 511.
    std::string name = "$KVN_TEST_TMP/" + std::string(498, 'x');
    ASSERT_EQ(name.size(), 512u);
    EXPECT_EQ(expand(name), "/scratch/tmp/" + std::string(498, 'x'));
}

} // namespace
