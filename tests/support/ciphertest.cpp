/*
 * Enciphers test plaintext into tagged hexadecimal text with initialisation blocks computed from
 * the group number, so the same input gives the same output on every run, and writes the two fixed
 * keys in key-file form.
 */
#include "ciphertest.h"

#include "kvnutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kvntest {

const Bytes kCipherKey0 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const Bytes kCipherKey1 = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                           0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

std::string hexOf(const Bytes& bytes) {
    std::string hex;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

std::string encipher(const std::string& tag, const Bytes& key, const std::string& plaintext) {
    size_t groupText = tag == "$0" ? 80 : 24;
    unsigned char expanded[CIPHER_EXPANDED_KEY_LENGTH];
    ExpandCipherKey(key.data(), key.data() + 8, 10, 1, expanded);
    Bytes all;
    // Rounds up: 25 bytes under $1 make (25 + 23) / 24 = 2 groups, the second holding one byte and
    // 23 zeros. An empty plaintext makes no group, so the result is the tag alone.
    size_t groups = (plaintext.size() + groupText - 1) / groupText;
    for (size_t g = 0; g < groups; ++g) {
        Bytes text(groupText, 0);
        std::memcpy(text.data(), plaintext.data() + g * groupText,
                    std::min(groupText, plaintext.size() - g * groupText));
        Bytes feedback(8);
        for (size_t i = 0; i < 8; ++i) feedback[i] = static_cast<unsigned char>(31 * g + 7 * i);
        all.insert(all.end(), feedback.begin(), feedback.end());
        for (size_t at = 0; at < groupText; at += 8) {
            unsigned char stream[8];
            CipherEncryptBlock(feedback.data(), expanded, stream);
            // The ciphertext just made is the input of the next block, so the blocks of a group
            // must be made in order; the next group starts afresh from its own initialisation
            // block.
            for (size_t i = 0; i < 8; ++i) feedback[i] = stream[i] ^ text[at + i];
            all.insert(all.end(), feedback.begin(), feedback.end());
        }
    }
    return tag + hexOf(all);
}

std::string encipher(const std::string& tag, const std::string& plaintext) {
    return encipher(tag, tag == "$0" ? kCipherKey0 : kCipherKey1, plaintext);
}

std::string cipherKeyFile() {
    return "$0 " + hexOf(kCipherKey0) + "\n$1 " + hexOf(kCipherKey1) + "\n";
}

} // namespace kvntest
