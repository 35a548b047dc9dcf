#include "exampleinput.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <optional>
#include <string>

using kvntest::runInChild;

namespace {

struct LockCase {
    const char* name;
    std::optional<std::string> file; // none: no lock file
    int expected[5];
    const char* messages;
};

const LockCase kLockCases[] = {
    {"all values", "1 0\n0 1\t7", {1, 0, 0, 1, 7}, ""},
    {"short file",
     "1 1 0",
     {1, 1, 0, 0, 0},
     "Cannot read file m.lock.\nWill assume explicit states 4 to 5 are unlocked.\n"},
    {"unreadable value",
     "1 x 1 1 1",
     {1, 0, 0, 0, 0},
     "Cannot read file m.lock.\nWill assume explicit states 2 to 5 are unlocked.\n"},
    {"no file", std::nullopt, {0, 0, 0, 0, 0}, "Unable to open file m.lock\n"},
    // A byte-order mark at the start is read as nothing; a part of one is read as it stands.
    {"a byte-order mark",
     "\xEF\xBB\xBF"
     "1 0\n0 1\t7",
     {1, 0, 0, 1, 7},
     ""},
    {"a byte-order mark alone",
     "\xEF\xBB\xBF",
     {0, 0, 0, 0, 0},
     "Cannot read file m.lock.\nWill assume explicit states 1 to 5 are unlocked.\n"},
    {"a part of a mark",
     "\xEF\xBB"
     "1 1 1 1 1",
     {0, 0, 0, 0, 0},
     "Cannot read file m.lock.\nWill assume explicit states 1 to 5 are unlocked.\n"},
    // UTF-16 text and a second mark are refused, the file named, every state unlocked.
    {"UTF-16 text",
     kvntest::savedAs(kvntest::SavedAs::kUtf16LittleEndian, "1 1 1 1 1"),
     {0, 0, 0, 0, 0},
     "File m.lock is UTF-16 text; save it as UTF-8 (or plain ASCII) text.\nWill assume "
     "explicit states 1 to 5 are unlocked.\n"},
    {"a second mark",
     kvntest::savedAs(kvntest::SavedAs::kWithTwoMarks, "1 1 1 1 1"),
     {0, 0, 0, 0, 0},
     "File m.lock begins with a second byte-order mark (EF BB BF after the first one); save "
     "it as UTF-8 (or plain ASCII) text.\nWill assume explicit states 1 to 5 are "
     "unlocked.\n"},
};

// The lock file of the case gives its flags and messages, read by a set-up alone or after an
// earlier one in the same process that locked every state.
void expectFlags(const LockCase& c, bool afterAnEarlierSetUp) {
    kvntest::TempFolder folder;
    folder.write("first.lock", "1 1 1 1 1");
    if (c.file) folder.write("m.lock", *c.file);
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        if (afterAnEarlierSetUp) SetUpLockesStates("first", 5);
        SetUpLockesStates("m", 5);
        for (int i = 0; i < 5; ++i) std::printf("%d ", IsStateLocked(i));
    });
    const std::string which = std::string(c.name) + (afterAnEarlierSetUp ? ", second set-up" : "");
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << which;
    std::string flags;
    for (int v : c.expected) flags += std::to_string(v) + " ";
    EXPECT_EQ(result.out, flags) << which;
    EXPECT_EQ(result.err, c.messages) << which;
}

TEST(LockedStates, ReadFromTheLockFile) {
    for (const auto& c : kLockCases) expectFlags(c, false);
}

// Each set-up reads its lock file afresh, so a state whose value does not read is unlocked
// whatever an earlier set-up read ("1 x 1 1 1" after "1 1 1 1 1" gives 1 0 0 0 0).
TEST(LockedStates, ASetUpKeepsNoFlagOfAnEarlierOne) {
    for (const auto& c : kLockCases)
        if (c.file) expectFlags(c, true);
}

TEST(LockedStates, OutOfRangeRequestIsFatal) {
    struct Case {
        int index;
        const char* expected;
    } cases[] = {
        {3, "Fatal error in IsStateLocked.\nRequest for status of explicit state number 4 but "
            "there are 3 explicit states.\nTerminating the simulation.\n\n"},
        {-1, "Fatal error in IsStateLocked.\nRequest for status of explicit state number 0.\n"
             "Terminating the simulation.\n\n"},
    };
    for (const auto& c : cases) {
        kvntest::TempFolder folder;
        folder.write("m.lock", "0 0 0");
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            SetUpLockesStates("m", 3);
            IsStateLocked(c.index);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind(c.expected, 0), 0u) << result.err;
    }
}

TEST(LockedStates, NoExplicitStatesReadsNothing) {
    kvntest::TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        SetUpLockesStates("m", 0);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "");
}

} // namespace
