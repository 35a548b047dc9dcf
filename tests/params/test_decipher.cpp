/*
 * Checks the block cipher against known vectors and then the deciphering of tagged texts: a tag,
 * $0 or $1, followed by hexadecimal digits in whole groups. The fixture writes a key file, names
 * it in KVN_CIPHER_KEYS and keeps one buffer that DecipherText fills and grows from call to call.
 * Texts are made with encipher() from the same keys, so a round trip must give back the plaintext.
 * A text that is no enciphered value gives null, whereas a bad key setting ends the run and is
 * therefore tried in a child process.
 */
#include "ciphertest.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using kvntest::runInChild;

namespace {

using kvntest::Bytes;
using kvntest::encipher;
using kvntest::hexOf;

const Bytes& kKey0 = kvntest::kCipherKey0;
const Bytes& kKey1 = kvntest::kCipherKey1;

class Decipher : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        // The file mixes a note, a blank line, leading and trailing blanks, a tab and a carriage
        // return, so each test that deciphers with it also shows that these may surround a key.
        keys = folder.write("keys.txt", "# cipher keys of the test installation\n\n$0 " +
                                            hexOf(kKey0) + "\n  $1\t" + hexOf(kKey1) + "  \r\n");
        setenv("KVN_CIPHER_KEYS", keys.c_str(), 1);
    }
    void TearDown() override {
        // Still null when no text was deciphered, which free accepts.
        std::free(buffer);
        unsetenv("KVN_CIPHER_KEYS");
        RuntimeTest::TearDown();
    }
    // The plaintext, or "(none)".
    std::string decipher(const std::string& text) {
        // The call may move the buffer while growing it, so the returned pointer replaces the old
        // one. After a null result the old pointer stays in place and TearDown still frees it.
        char* result = DecipherText(buffer, &capacity, text.c_str());
        if (!result) return "(none)";
        buffer = result;
        return result;
    }

    kvntest::TempFolder folder;
    std::filesystem::path keys;
    // Null with a capacity of 0 is the valid start: the first deciphered text allocates the
    // buffer.
    char* buffer = nullptr;
    int capacity = 0;
};

// The rows cover both values of the strengthened flag and two round counts. CipherEncryptBlock is
// given no round count of its own, so it depends on the one that ExpandCipherKey put into the
// expanded key.
TEST(CipherBlock, PublishedTestVectors) {
    struct Case {
        const char* name;
        Bytes keyA, keyB;
        int rounds, strengthened;
        Bytes plaintext, ciphertext;
    } cases[] = {
        {"K-64",
         {8, 7, 6, 5, 4, 3, 2, 1},
         {8, 7, 6, 5, 4, 3, 2, 1},
         6,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0xc8, 0xf2, 0x9c, 0xdd, 0x87, 0x78, 0x3e, 0xd9}},
        {"SK-64",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         6,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0x5f, 0xce, 0x9b, 0xa2, 0x05, 0x84, 0x38, 0xc7}},
        {"SK-128",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 0, 0, 0, 0, 0, 0, 0},
         10,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0xff, 0x78, 0x11, 0xe4, 0xb3, 0xa7, 0x2e, 0x71}},
    };
    for (const auto& c : cases) {
        unsigned char expanded[CIPHER_EXPANDED_KEY_LENGTH];
        ExpandCipherKey(c.keyA.data(), c.keyB.data(), c.rounds, c.strengthened, expanded);
        Bytes out(8);
        CipherEncryptBlock(c.plaintext.data(), expanded, out.data());
        EXPECT_EQ(out, c.ciphertext) << c.name;
    }
}

TEST(CipherBlock, KeyRecordHoldsRoundsCappedAtThirteenThenKeyHalfB) {
    Bytes a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char expanded[CIPHER_EXPANDED_KEY_LENGTH];
    // Asks for 20 rounds to reach the cap: byte 0 must hold 13, and bytes 1 to 8 the second key
    // half unchanged.
    ExpandCipherKey(a.data(), b.data(), 20, 1, expanded);
    EXPECT_EQ(expanded[0], 13);
    EXPECT_EQ(Bytes(expanded + 1, expanded + 9), b);
}

TEST(CipherBlock, HexToBytesReadsPairsInEitherCase) {
    unsigned char bytes[4] = {};
    HexToBytes(bytes, "00fFa5C3");
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x00, 0xff, 0xa5, 0xc3}));
}

TEST_F(Decipher, RoundTripOfBothTagsAndGroupLengths) {
    // Eighty characters fill one $0 group: its 176 digits are 88 bytes, eight more than the text.
    // Anything longer takes a second group, 352 digits. A $1 group has 64 digits, or 32 bytes, and
    // holds 24 characters, so 30 characters need two.
    std::string eighty(80, 'q');
    struct Case {
        std::string tag;
        std::string plaintext;
        size_t digits;
    } cases[] = {
        {"$0", "2*pi+gamma", 176},
        {"$0", eighty, 176},
        {"$0", eighty + "second group", 352},
        {"$1", "zz__k 12.5", 64},
        {"$1", std::string(24, 'w'), 64},
        {"$1", std::string(30, 'w'), 128},
    };
    for (const auto& c : cases) {
        std::string text = encipher(c.tag, c.tag == "$0" ? kKey0 : kKey1, c.plaintext);
        // The two characters of the tag are not counted.
        ASSERT_EQ(text.size() - 2, c.digits) << c.plaintext;
        EXPECT_EQ(decipher(text), c.plaintext);
        // The returned pointer is not kept. This relies on the call before having already grown
        // the buffer enough for the same text.
        EXPECT_EQ(DecipherTextV1(buffer, &capacity, text.c_str()), std::string(c.plaintext));
        std::string upper = text;
        // The tag has no letters, so only the digits a to f change.
        for (char& digit : upper) digit = static_cast<char>(std::toupper(digit));
        EXPECT_EQ(decipher(upper), c.plaintext) << "digits in either case";
    }
}

TEST_F(Decipher, TextsThatAreNoEncipheredValueGiveNoneAndKeepTheBuffer) {
    // A first success gives the buffer and capacity that the refusals below must leave alone.
    EXPECT_EQ(decipher(encipher("$1", kKey1, "first")), "first");
    char* kept = buffer;
    int keptCapacity = capacity;
    // The 64 digits of one $1 group, without the tag.
    std::string valid = encipher("$1", kKey1, "x").substr(2);
    // In order: one and a half groups, an unknown tag, 64 digits where $0 needs 176, an odd number
    // of digits, a last digit that is not hexadecimal, a text without a tag, and an empty text.
    for (const std::string& text :
         {"$1" + valid + valid.substr(0, 32), "$2" + valid, "$0" + valid, "$1" + valid.substr(1),
          "$1" + valid.substr(0, 63) + "g", std::string("x"), std::string("")}) {
        EXPECT_EQ(decipher(text), "(none)") << text;
        EXPECT_EQ(buffer, kept);
        EXPECT_EQ(capacity, keptCapacity);
    }
    // A tag with no digits has zero groups, which is a valid value with an empty plaintext, not a
    // refusal.
    EXPECT_EQ(decipher("$0"), "");
    EXPECT_EQ(decipher("$1"), "");
}

TEST_F(Decipher, BufferGrowsAndHoldsOnlyTheLatestPlaintext) {
    EXPECT_EQ(decipher(encipher("$1", kKey1, "short")), "short");
    // The capacity follows the enciphered bytes, not the plaintext: one $1 group is 32. The 150
    // characters below take two $0 groups, 2 * 88 = 176.
    EXPECT_EQ(capacity, 32);
    std::string longer(150, 'L');
    EXPECT_EQ(decipher(encipher("$0", kKey0, longer)), longer);
    EXPECT_EQ(capacity, 176);
    EXPECT_EQ(decipher(encipher("$1", kKey1, "tiny")), "tiny");
    // The buffer does not shrink, and the short text must end where it ends, with nothing of the
    // 150 characters after it.
    EXPECT_EQ(capacity, 176);
}

TEST_F(Decipher, KeyFileIsReadOnceAndEachKeyExpandedOnce) {
    EXPECT_EQ(decipher(encipher("$0", kKey0, "before")), "before");
    const unsigned char* key0 = GetCipherKeyV0();
    // With the file gone, the $1 key can only come from the first read, although only $0 had been
    // used by then.
    std::filesystem::remove(keys);
    EXPECT_EQ(decipher(encipher("$1", kKey1, "after")), "after");
    // The same address shows that the expanded key is kept and handed out again.
    EXPECT_EQ(GetCipherKeyV0(), key0);
    unsigned char expected[CIPHER_EXPANDED_KEY_LENGTH];
    // The first 8 bytes of the key are half A and the next 8 are half B.
    ExpandCipherKey(kKey0.data(), kKey0.data() + 8, 10, 1, expected);
    // The round count, then two subkeys per round and the output subkey.
    EXPECT_EQ(std::memcmp(key0, expected, 1 + 8 * 21), 0);
}

TEST_F(Decipher, GroupDecipheringLeavesTheLastBlockInTheRegister) {
    std::string text = encipher("$1", kKey1, "abc");
    Bytes group(32);
    HexToBytes(group.data(), text.c_str() + 2);
    // Room for the 24 characters of a $1 group and the closing NUL.
    char plaintext[25];
    unsigned char feedback[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    DecipherGroupV1(plaintext, group.data(), feedback);
    EXPECT_STREQ(plaintext, "abc");
    // The register must end as the last 8 enciphered bytes, because the next group of a longer
    // text is chained to them.
    EXPECT_EQ(Bytes(feedback, feedback + 8), Bytes(group.end() - 8, group.end()));
}

TEST_F(Decipher, MissingOrBadKeySettingEndsTheRun) {
    std::string valid0 = encipher("$0", kKey0, "v");
    std::string valid1 = encipher("$1", kKey1, "v");
    auto path = keys.string();
    struct Case {
        const char* setting; // null: the variable is not set
        const char* keyFile; // written when given
        std::string text;
        std::string message;
    } cases[] = {
        {nullptr, nullptr, valid0,
         "\nAn enciphered value needs the cipher key file named by the environment variable "
         "KVN_CIPHER_KEYS, which is not set.\nTerminating the program.\n"},
        {"/nonexistent/keys", nullptr, valid1,
         "\nUnable to open the cipher key file '/nonexistent/keys' named by "
         "KVN_CIPHER_KEYS.\nTerminating the program.\n"},
        {"file", "$0 0011\n", valid0,
         "\nError in the cipher key file '" + path +
             "' at line 1: a key line holds $0 or $1 and 32 hexadecimal digits.\nTerminating the "
             "program.\n"},
        // A second key for a tag names the line of the first.
        {"file",
         "# keys\n$1 00112233445566778899aabbccddeeff\n$1 00112233445566778899aabbccddeeff\n",
         valid1,
         "\nError in the cipher key file '" + path +
             "' at line 3: a key line holds $0 or $1 and 32 hexadecimal digits.\nThe tag $1 has "
             "its key on line 2; a tag has one key.\nTerminating the program.\n"},
        {"file",
         "$0 00112233445566778899aabbccddeeff\n\n# the other\n$1 00112233445566778899aabbccddeeff"
         "\n $0\tffeeddccbbaa99887766554433221100\n",
         valid1,
         "\nError in the cipher key file '" + path +
             "' at line 5: a key line holds $0 or $1 and 32 hexadecimal digits.\nThe tag $0 has "
             "its key on line 1; a tag has one key.\nTerminating the program.\n"},
        {"file", "$1 00112233445566778899aabbccddeeff\n", valid0,
         "\nThe cipher key file '" + path +
             "' holds no key for values tagged $0.\nTerminating the program.\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            // Written to the shared folder, so the file outlives the child. Each row with the
            // setting "file" writes its own, so no row sees the file of an earlier one.
            if (c.keyFile) folder.write("keys.txt", c.keyFile);
            // For "file" the variable stays as SetUp set it. A change made here stays in the child
            // and does not reach the next row.
            if (!c.setting)
                unsetenv("KVN_CIPHER_KEYS");
            else if (std::string(c.setting) != "file")
                setenv("KVN_CIPHER_KEYS", c.setting, 1);
            int size = 0;
            DecipherText(nullptr, &size, c.text.c_str());
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        // Only the beginning is compared, which leaves open what the ending run prints after the
        // message.
        EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
    }
}

// A byte-order mark at the start of the key file is read as nothing: its first line is a key
// line.
TEST_F(Decipher, AByteOrderMarkAtTheStartOfTheKeyFileIsReadAsNothing) {
    // The escape \xBF ends at '$', which is no hexadecimal digit, so the tag follows the three
    // bytes intact.
    folder.write("keys.txt", "\xEF\xBB\xBF$0 " + hexOf(kKey0) + "\n$1 " + hexOf(kKey1) + "\n");
    // A refused key line would end the run, hence the child. Its memory is not shared with the
    // test, so the plaintexts come back through standard output.
    auto result = runInChild([&] {
        std::printf("%s|", decipher(encipher("$0", kKey0, "2*pi")).c_str());
        std::printf("%s|", decipher(encipher("$1", kKey1, "3")).c_str());
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    EXPECT_EQ(result.out, "2*pi|3|");
}

// A line that holds a NUL character is no key line, nor a note: the key file is no text file,
// and on /dev/zero, an endless run of them, the read ends at its first line.
TEST_F(Decipher, AKeyFileThatHoldsANulCharacterEndsTheRunAtOnce) {
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
    // The NUL is added as a char to a std::string; inside a plain literal it would cut the text
    // short.
    struct Case {
        std::string keyFile; // empty: the link to /dev/zero
        int line;
    } cases[] = {
        {"", 1},
        {std::string("# keys\n$0 ") + hexOf(kKey0) + "\n" + '\0' + "\n", 3},
        {std::string("# key") + '\0' + "s\n$0 " + hexOf(kKey0) + "\n", 1},
        // A NUL after a whole key line: the key before it is not taken.
        {"$0 " + hexOf(kKey0) + '\0' + "\n", 1},
        {"# keys\n$1 " + hexOf(kKey1) + "\n$0 " + hexOf(kKey0) + " " + '\0' + "x\n", 3},
    };
    for (const auto& c : cases) {
        std::filesystem::path path = folder.path() / (c.keyFile.empty() ? "zero" : "keys.txt");
        if (!c.keyFile.empty()) folder.write("keys.txt", c.keyFile);
        // A read that never ends fails the test when the child's time is up.
        auto result = runInChild(
            [&] {
                setenv("KVN_CIPHER_KEYS", path.c_str(), 1);
                int size = 0;
                DecipherText(nullptr, &size, encipher("$0", kKey0, "v").c_str());
            },
            20);
        EXPECT_FALSE(result.timedOut) << "line " << c.line << ": the read did not end";
        EXPECT_EQ(result.exitCode, 1) << "line " << c.line;
        // Searching backwards from position 0 can match only there, so this asks whether the
        // output starts with the message.
        EXPECT_EQ(result.err.rfind(kvn::format("\nError in the cipher key file '%s' at line %d: a "
                                               "key line holds $0 or $1 and 32 hexadecimal "
                                               "digits.\nTerminating the program.\n",
                                               path.c_str(), c.line),
                                   0),
                  0u)
            << result.err;
    }
}

} // namespace
