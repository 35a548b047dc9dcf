// Enciphered values for tests: the test installation's keys, a key file naming them, and an
// encipherer that writes values the run-time deciphers.
#ifndef KVN_TESTS_CIPHERTEST_H
#define KVN_TESTS_CIPHERTEST_H

#include <string>
#include <vector>

namespace kvntest {

using Bytes = std::vector<unsigned char>;

extern const Bytes kCipherKey0; // of the tag $0
extern const Bytes kCipherKey1; // of the tag $1

std::string hexOf(const Bytes& bytes);

// The plaintext cut into groups of 80 ("$0") or 24 ("$1") bytes, zero-padded, each group
// behind its own initialisation block, in 64-bit cipher feedback with the key (10 rounds,
// strengthened schedule); the tag, then the hexadecimal text.
std::string encipher(const std::string& tag, const Bytes& key, const std::string& plaintext);
// With the test installation's key of the tag.
std::string encipher(const std::string& tag, const std::string& plaintext);

// The text of a key file holding both keys.
std::string cipherKeyFile();

} // namespace kvntest

#endif
