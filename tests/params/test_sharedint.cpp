/*
 * Checks a store of integers keyed by a text and an instance number, filled by one function and
 * read by another. The tests pass the text with an explicit length, and instance -1 on reading
 * asks for the first value stored under that text. Values last until the end of the run, and a bad
 * call ends the run, so those are made in a child process.
 */
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <string>

namespace {

class SharedInt : public kvntest::RuntimeTest {};

void put(const char* text, int length, int instance, int value) {
    putsip(text, &length, &instance, &value);
}

int get(const char* text, int length, int instance) {
    return getsip(text, &length, &instance);
}

TEST_F(SharedInt, ValuesAreFoundByTextAndInstance) {
    put("handle", 6, 0, 11);
    put("handle", 6, 2, 12);
    put("handles", 7, 1, 13);
    EXPECT_EQ(get("handle", 6, 2), 12);
    EXPECT_EQ(get("handle", 6, 0), 11);
    EXPECT_EQ(get("handle", 6, -1), 11) << "the first stored under the text";
    EXPECT_EQ(get("handles", 7, -1), 13);
    // The text is compared over 7 characters, so the XYZ behind them does not matter.
    EXPECT_EQ(get("handlesXYZ", 7, 1), 13) << "only the given length counts";
}

TEST_F(SharedInt, EndOfRunForgetsTheValues) {
    put("type", 4, 0, 1);
    runatend(0);
    // Storing the same key twice within a run is an error that ends it, so this second call works
    // because runatend has emptied the store.
    put("type", 4, 0, 2);
    EXPECT_EQ(get("type", 4, 0), 2);
}

TEST_F(SharedInt, BadCallsEndTheRun) {
    struct Case {
        const char* what;
        // These lambdas capture nothing, so they convert to plain function pointers.
        void (*call)();
        std::string err;
    } cases[] = {
        {"twice", [] { put("key", 3, 1, 1), put("key", 3, 1, 2); },
         "Text string key index 1 has already been added to putsip\n"},
        {"put length", [] { put("key", 0, 0, 1); }, "Invalid text length 0 in putsip\n"},
        {"put instance", [] { put("key", 3, -1, 1); }, "Invalid instance index -1 in putsip\n"},
        {"put text", [] { put(nullptr, 3, 0, 1); }, "Invalid text string putsip\n"},
        {"get length", [] { get("key", -2, 0); }, "Invalid text length -2 in getsip\n"},
        {"get instance", [] { get("key", 3, -2); }, "Invalid instance index -2 in getsip\n"},
        {"get text", [] { get(nullptr, 3, 0); }, "Invalid text string getsip\n"},
        {"missing", [] { put("key", 3, 1, 1), get("key", 3, 2); },
         "Cannot find text string key index 2 in getsip\n"},
        {"empty", [] { get("key", 3, -1); }, "Cannot find text string key index -1 in getsip\n"},
    };
    for (const auto& c : cases) {
        // Each call gets its own child, so the key stored by one case is not seen by the next.
        // Instance -1 is refused when storing but is a legal question when reading, where it fails
        // in the last case for want of a value.
        auto result = kvntest::runInChild(c.call);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err)) << c.what;
    }
}

} // namespace
