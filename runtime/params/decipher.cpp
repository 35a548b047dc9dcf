/*
 * Turns tagged hexadecimal text into plain text with a block cipher run in cipher feedback mode.
 * The tag selects the group size and the key; decipherWith cuts the digits into groups and
 * decipherGroup handles them one at a time. Keys come from a file named by an environment
 * variable, read when a key is first needed, then expanded and cached per tag until forgetKeys
 * clears them at the end of the run. The tables, tags and key state are shared static data, filled
 * on first use.
 */
#include "params/decipher.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "params/getvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The key schedule reads expTable at up to 18 * rounds + 17. For 13 rounds that is 251, while 14
// would reach 269, past the 256 entries.
constexpr int kMaxRounds = 13;
constexpr int kRounds = 10;
constexpr size_t kBlock = 8;
constexpr size_t kUserKey = 2 * kBlock;
constexpr const char* kKeyVariable = "KVN_CIPHER_KEYS";

// The two tables are inverse to each other: expTable[1] is 45, so logTable[45] is 1, and
// expTable[128] is 0, so logTable[0] is 128.
unsigned char expTable[256];
unsigned char logTable[256];
bool tablesBuilt = false;

// State of one kind of enciphered value: hasUserKey says the key file gave a key, built says
// expanded has been derived from it. group is scratch space for the bytes of the group being
// deciphered.
struct Tag {
    Tag(const char* tagName, size_t bytes) : name(tagName), groupBytes(bytes) {}
    const char* name;
    size_t groupBytes;
    bool hasUserKey = false;
    unsigned char userKey[kUserKey] = {};
    bool built = false;
    unsigned char expanded[CIPHER_EXPANDED_KEY_LENGTH] = {};
    std::vector<unsigned char> group;
};

// A $0 group is 88 bytes, or 176 digits, and carries up to 80 characters; a $1 group is 32 bytes,
// or 64 digits, and carries up to 24. The first block of each group is no text. The positions here
// also index keyLines.
Tag tags[2] = {{"$0", 11 * kBlock}, {"$1", 4 * kBlock}};
bool keyFileRead = false;
std::string keyFilePath;

// The flags must go down together with the key bytes, or keyOf would go on handing out a zeroed
// key. With keyFileRead false, a later run in the same process reads the file again.
void forgetKeys(int, void*) {
    for (Tag& tag : tags) {
        std::fill(std::begin(tag.userKey), std::end(tag.userKey), 0);
        std::fill(std::begin(tag.expanded), std::end(tag.expanded), 0);
        tag.hasUserKey = false;
        tag.built = false;
        std::vector<unsigned char>().swap(tag.group);
    }
    keyFileRead = false;
    keyFilePath.clear();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True for an empty text, so a tag without digits passes this test.
bool allHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hexValue(c) >= 0; });
}

// Meant for 1 to 7 bits; the cast drops what the shift pushes above the byte. 0x81 rotated by 5 is
// 0x20 | 0x10 = 0x30.
unsigned char rotateLeft(unsigned char x, int bits) {
    return static_cast<unsigned char>((x << bits) | (x >> (8 - bits)));
}

// One key line: a tag and the 16-byte user key as 32 hexadecimal digits (half A, then B).
// keyLines holds the line of each tag's key, 0 while it has none; a line that gives a tag a
// second key is refused, and repeated names the tag.
bool readKeyLine(const std::string& line, int number, int keyLines[2], int* repeated) {
    std::istringstream words(line);
    std::string tagName, digits, extra;
    // A third word makes the line invalid. A trailing carriage return counts as white space and
    // does no harm.
    if (!(words >> tagName >> digits) || (words >> extra)) return false;
    // The exact length matters beyond the format: HexToBytes writes as many bytes as there are
    // digit pairs, and userKey has room for 16.
    if (digits.size() != 2 * kUserKey || !allHex(digits)) return false;
    for (int i = 0; i < 2; ++i) {
        if (tagName != tags[i].name) continue;
        if (keyLines[i]) {
            *repeated = i;
            return false;
        }
        keyLines[i] = number;
        HexToBytes(tags[i].userKey, digits.c_str());
        tags[i].hasUserKey = true;
        return true;
    }
    return false;
}

// Reads the file once per run; any malformed line ends the run, but a file with only one of the
// two tags is accepted, and keyOf complains only when the absent key is needed.
void readKeyFile() {
    if (keyFileRead) return;
    KvncallAtEnd(forgetKeys, nullptr);
    keyFileRead = true;
    const char* path = std::getenv(kKeyVariable);
    if (!path || !*path)
        kvn::fatalf("\nAn enciphered value needs the cipher key file named by the environment "
                    "variable %s, which is not set.\nTerminating the program.",
                    kKeyVariable);
    // Kept for the message in keyOf, which may come long after the file was closed.
    keyFilePath = path;
    kvn::OpenFile file(std::fopen(path, "r"));
    if (!file)
        kvn::fatalf("\nUnable to open the cipher key file '%s' named by %s.\nTerminating the "
                    "program.",
                    path, kKeyVariable);
    std::string refusal = kvn::refusedTextStart(file.get(), path);
    if (!refusal.empty())
        kvn::fatalf("\nUnable to read the cipher key file named by %s.\n%s\nTerminating the "
                    "program.",
                    kKeyVariable, refusal.c_str());
    int keyLines[2] = {0, 0};
    std::string line;
    kvn::LineStatus status;
    // Blank lines and notes are counted too, so the number in a message is the line's position in
    // the file.
    for (int number = 1;
         (status = kvn::readWholeLine(file.get(), line, std::string::npos)) != kvn::LineStatus::End;
         ++number) {
        // A line that holds a NUL character is no key line, nor a blank line or a note.
        bool text = status == kvn::LineStatus::Read;
        size_t first = line.find_first_not_of(" \t\r");
        if (text && (first == std::string::npos || line[first] == '#')) continue;
        int repeated = -1;
        if (text && readKeyLine(line, number, keyLines, &repeated)) continue;
        std::string why = repeated < 0 ? std::string()
                                       : kvn::format("\nThe tag %s has its key on line %d; a "
                                                     "tag has one key.",
                                                     tags[repeated].name, keyLines[repeated]);
        kvn::fatalf("\nError in the cipher key file '%s' at line %d: a key line holds $0 or $1 "
                    "and 32 hexadecimal digits.%s\nTerminating the program.",
                    path, number, why.c_str());
    }
}

// Returns the tag's own array, which stays filled until forgetKeys zeroes it. The first half of
// the user key is passed as half A, the second as half B.
const unsigned char* keyOf(Tag& tag) {
    if (tag.built) return tag.expanded;
    readKeyFile();
    if (!tag.hasUserKey)
        kvn::fatalf("\nThe cipher key file '%s' holds no key for values tagged %s.\nTerminating "
                    "the program.",
                    keyFilePath.c_str(), tag.name);
    ExpandCipherKey(tag.userKey, tag.userKey + kBlock, kRounds, 1, tag.expanded);
    tag.built = true;
    return tag.expanded;
}

// The first block starts the feedback and each cipher block then becomes the feedback for the
// next, so a group can be deciphered without its neighbours. plaintext needs groupBytes - 7 bytes,
// 81 for $0 and 25 for $1, and feedback needs 8.
void decipherGroup(Tag& tag, char* plaintext, const unsigned char* group, unsigned char* feedback) {
    const unsigned char* key = keyOf(tag);
    std::memcpy(feedback, group, kBlock);
    size_t blocks = tag.groupBytes / kBlock;
    for (size_t b = 1; b < blocks; ++b) {
        const unsigned char* cipher = group + b * kBlock;
        unsigned char stream[kBlock];
        // Deciphering also runs the cipher forwards: the encrypted feedback is XORed with the
        // cipher block, so no inverse cipher is needed.
        CipherEncryptBlock(feedback, key, stream);
        for (size_t i = 0; i < kBlock; ++i)
            plaintext[(b - 1) * kBlock + i] = static_cast<char>(stream[i] ^ cipher[i]);
        std::memcpy(feedback, cipher, kBlock);
    }
    plaintext[tag.groupBytes - kBlock] = '\0';
}

// Returns the buffer to use from then on, which may differ from the one passed in. A refused text
// gives null and leaves the old buffer allocated and still the caller's.
char* decipherWith(Tag& tag, char* buffer, int* capacity, const char* text) {
    std::string_view hex(text + 2);
    size_t groupDigits = 2 * tag.groupBytes;
    if (hex.size() % groupDigits != 0 || !allHex(hex)) return nullptr;
    size_t bytes = hex.size() / 2;
    // The old buffer is released with free, so it must come from the malloc family. The byte count
    // is an upper bound: 128 digits tagged $1 are 64 bytes but at most 48 characters.
    if (!buffer || *capacity < 0 || bytes > static_cast<size_t>(*capacity)) {
        std::free(buffer);
        buffer = static_cast<char*>(std::calloc(bytes + 1, 1));
        if (!buffer) memoryerror("DecipherText");
        *capacity = static_cast<int>(bytes);
    }
    buffer[0] = '\0';
    tag.group.resize(tag.groupBytes);
    std::string digits;
    std::vector<char> plaintext(tag.groupBytes - kBlock + 1);
    unsigned char feedback[kBlock];
    size_t used = 0;
    for (size_t at = 0; at < hex.size(); at += groupDigits) {
        // HexToBytes stops at a NUL, so each group's digits are copied into a string of their own.
        digits.assign(hex.substr(at, groupDigits));
        HexToBytes(tag.group.data(), digits.c_str());
        decipherGroup(tag, plaintext.data(), tag.group.data(), feedback);
        // A NUL inside a group ends that group's text only; the next group is appended directly
        // after it.
        size_t length = std::strlen(plaintext.data());
        std::memcpy(buffer + used, plaintext.data(), length);
        used += length;
        buffer[used] = '\0';
    }
    return buffer;
}

// strncmp stops at the end of a shorter text, so a match also proves that text + 2 lies within the
// string.
bool hasTag(const char* text, const Tag& tag) {
    return text && std::strncmp(text, tag.name, 2) == 0;
}

// The tag in the text decides, not the entry point: DecipherText and DecipherTextV1 both take
// either kind.
char* decipherEither(char* buffer, int* capacity, const char* text) {
    if (!capacity) return nullptr;
    for (Tag& tag : tags)
        if (hasTag(text, tag)) return decipherWith(tag, buffer, capacity, text);
    return nullptr;
}

} // namespace

// Applies the same tests as decipherWith but says which one failed; an empty string means no
// fault, and a null text also gives that. Stray characters are looked for first, so the digit
// count is reported only for text that is all digits: 65 digits after $1 fail, as 65 is no
// multiple of 64.
std::string kvn::encipheredValueFault(const char* text) {
    if (!text) return {};
    for (const Tag& tag : tags) {
        if (!hasTag(text, tag)) continue;
        std::string_view hex(text + 2);
        size_t other = hex.find_first_not_of("0123456789abcdefABCDEF");
        if (other != std::string_view::npos)
            return kvn::format("holds '%s', which is not a hexadecimal digit, after %d "
                               "hexadecimal digits",
                               kvn::shownText(hex.substr(other, 1)).c_str(),
                               static_cast<int>(other));
        size_t groupDigits = 2 * tag.groupBytes;
        if (hex.size() % groupDigits != 0)
            return kvn::format("holds %d hexadecimal digits, where a %s value holds %d or a "
                               "multiple of %d",
                               static_cast<int>(hex.size()), tag.name,
                               static_cast<int>(groupDigits), static_cast<int>(groupDigits));
        return {};
    }
    return kvn::format("has the tag '%s', where an enciphered value has the tag $0 or $1",
                       kvn::shownText(std::string_view(text).substr(0, 2)).c_str());
}

extern "C" char* DecipherText(char* buffer, int* capacity, const char* text) {
    return decipherEither(buffer, capacity, text);
}

extern "C" char* DecipherTextV1(char* buffer, int* capacity, const char* text) {
    return decipherEither(buffer, capacity, text);
}

// The group size is fixed by the tag: 88 bytes here and 32 in DecipherGroupV1, with no length
// passed to check it against.
extern "C" void DecipherGroupV0(char* plaintext, const unsigned char* group,
                                unsigned char* feedback) {
    decipherGroup(tags[0], plaintext, group, feedback);
}

extern "C" void DecipherGroupV1(char* plaintext, const unsigned char* group,
                                unsigned char* feedback) {
    decipherGroup(tags[1], plaintext, group, feedback);
}

// Does not check its input, as hexValue gives -1 for other characters; callers test the digits
// first. An unpaired last digit is ignored.
extern "C" void HexToBytes(unsigned char* bytes, const char* hex) {
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes[i / 2] = static_cast<unsigned char>(16 * hexValue(hex[i]) + hexValue(hex[i + 1]));
}

extern "C" const unsigned char* GetCipherKeyV0(void) {
    return keyOf(tags[0]);
}

extern "C" const unsigned char* GetCipherKeyV1(void) {
    return keyOf(tags[1]);
}

extern "C" void BuildCipherTables(void) {
    if (tablesBuilt) return;
    // The powers of 45 modulo 257 take each value from 1 to 256 once as i runs from 0 to 255, so
    // every logTable entry gets filled. The first ones are 1, 45 and 226.
    unsigned power = 1;
    for (int i = 0; i < 256; ++i) {
        // 45^128 mod 257 is 256, stored as 0.
        expTable[i] = static_cast<unsigned char>(power & 0xFF);
        logTable[power & 0xFF] = static_cast<unsigned char>(i);
        power = power * 45 % 257;
    }
    tablesBuilt = true;
}

// Writes the round count, the 8 bytes of half B and then 16 bytes per round: 169 bytes for 10
// rounds, 217 for the maximum of 13. CipherEncryptBlock reads them back in this order.
extern "C" void ExpandCipherKey(const unsigned char* keyA, const unsigned char* keyB, int rounds,
                                int strengthened, unsigned char* expanded) {
    BuildCipherTables();
    rounds = std::clamp(rounds, 0, kMaxRounds);
    unsigned char* out = expanded;
    *out++ = static_cast<unsigned char>(rounds);
    unsigned char ka[kBlock + 1] = {};
    unsigned char kb[kBlock + 1] = {};
    for (size_t j = 0; j < kBlock; ++j) {
        ka[j] = rotateLeft(keyA[j], 5);
        kb[j] = keyB[j];
        // The ninth byte gathers the XOR of the other eight, and the strengthened schedule draws
        // on it as well.
        ka[kBlock] ^= ka[j];
        kb[kBlock] ^= kb[j];
        *out++ = keyB[j];
    }
    for (int i = 1; i <= rounds; ++i) {
        for (size_t j = 0; j <= kBlock; ++j) {
            ka[j] = rotateLeft(ka[j], 6);
            kb[j] = rotateLeft(kb[j], 6);
        }
        for (size_t j = 0; j < kBlock; ++j) {
            // The strengthened schedule slides its starting point over the nine bytes by two per
            // round: round 1 takes ka[1] to ka[8], round 2 takes ka[3] to ka[8], then ka[0] and
            // ka[1].
            size_t from = strengthened ? (j + 2 * i - 1) % (kBlock + 1) : j;
            *out++ = static_cast<unsigned char>(ka[from] + expTable[expTable[18 * i + j + 1]]);
        }
        for (size_t j = 0; j < kBlock; ++j) {
            size_t from = strengthened ? (j + 2 * i) % (kBlock + 1) : j;
            *out++ = static_cast<unsigned char>(kb[from] + expTable[expTable[18 * i + j + 10]]);
        }
    }
    std::fill(std::begin(ka), std::end(ka), 0);
    std::fill(std::begin(kb), std::end(kb), 0);
}

// Works on a copy of the block and writes out only at the end, so in and out may be the same
// array. It uses 16 key bytes per round and 8 more after the last.
extern "C" void CipherEncryptBlock(const unsigned char* in, const unsigned char* expanded,
                                   unsigned char* out) {
    BuildCipherTables();
    unsigned char x[kBlock];
    std::memcpy(x, in, kBlock);
    int rounds = std::min<int>(expanded[0], kMaxRounds);
    const unsigned char* k = expanded + 1;
    // Bytes 0, 3, 4 and 7 take XOR and exponent, bytes 1, 2, 5 and 6 addition and logarithm.
    auto mixIn = [&x](const unsigned char* key) {
        x[0] ^= key[0];
        x[1] = static_cast<unsigned char>(x[1] + key[1]);
        x[2] = static_cast<unsigned char>(x[2] + key[2]);
        x[3] ^= key[3];
        x[4] ^= key[4];
        x[5] = static_cast<unsigned char>(x[5] + key[5]);
        x[6] = static_cast<unsigned char>(x[6] + key[6]);
        x[7] ^= key[7];
    };
    // Turns the pair (a, b) into (2a + b, a + b) modulo 256; x[b] has to be updated first because
    // x[a] builds on it. 200 and 100 become 244 and 44.
    auto pht = [&x](int a, int b) {
        x[b] = static_cast<unsigned char>(x[b] + x[a]);
        x[a] = static_cast<unsigned char>(x[a] + x[b]);
    };
    for (int r = 0; r < rounds; ++r) {
        mixIn(k);
        k += kBlock;
        // The second eight key bytes go in the opposite way to mixIn: added to the exponentiated
        // bytes, XORed onto the logarithms.
        x[0] = static_cast<unsigned char>(expTable[x[0]] + k[0]);
        x[1] = static_cast<unsigned char>(logTable[x[1]] ^ k[1]);
        x[2] = static_cast<unsigned char>(logTable[x[2]] ^ k[2]);
        x[3] = static_cast<unsigned char>(expTable[x[3]] + k[3]);
        x[4] = static_cast<unsigned char>(expTable[x[4]] + k[4]);
        x[5] = static_cast<unsigned char>(logTable[x[5]] ^ k[5]);
        x[6] = static_cast<unsigned char>(logTable[x[6]] ^ k[6]);
        x[7] = static_cast<unsigned char>(expTable[x[7]] + k[7]);
        k += kBlock;
        pht(0, 1);
        pht(2, 3);
        pht(4, 5);
        pht(6, 7);
        pht(0, 2);
        pht(4, 6);
        pht(1, 3);
        pht(5, 7);
        pht(0, 4);
        pht(1, 5);
        pht(2, 6);
        pht(3, 7);
        // Reorders the bytes to old positions 0, 4, 1, 5, 2, 6, 3, 7, so that the next round pairs
        // different ones; the first and last stay in place.
        unsigned char t = x[1];
        x[1] = x[4];
        x[4] = x[2];
        x[2] = t;
        t = x[3];
        x[3] = x[5];
        x[5] = x[6];
        x[6] = t;
    }
    mixIn(k);
    std::memcpy(out, x, kBlock);
}
