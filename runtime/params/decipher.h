// Enciphered parameter values: a tag ("$0" or "$1") followed by hexadecimal text, deciphered
// with a 64-bit block cipher of the SAFER SK-128 family in 64-bit cipher-feedback mode. The
// user keys are a setting of the installation: the text file named by the environment
// variable KVN_CIPHER_KEYS (format in docs/inputs.md), read once, on the first deciphering.
#ifndef KVN_DECIPHER_H
#define KVN_DECIPHER_H

#ifdef __cplusplus
extern "C" {
#endif

// An expanded key: the round count, then 8-byte subkeys for up to 13 rounds.
enum { CIPHER_EXPANDED_KEY_LENGTH = 217 };

// Deciphers text (tag and hexadecimal digits) into the caller's heap buffer, growing it
// (release and zero-filled reallocation) when the text's byte length exceeds *capacity.
// Gives the buffer holding the plaintext, or null for a text that is not an enciphered value;
// the caller's buffer then stays as it was.
char* DecipherText(char* buffer, int* capacity, const char* text);
char* DecipherTextV1(char* buffer, int* capacity, const char* text);

// One group: its first block loads the feedback register, every further block gives 8
// plaintext bytes; the plaintext out holds 80 ("$0") or 24 ("$1") bytes and a terminator.
void DecipherGroupV0(char* plaintext, const unsigned char* group, unsigned char* feedback);
void DecipherGroupV1(char* plaintext, const unsigned char* group, unsigned char* feedback);

void HexToBytes(unsigned char* bytes, const char* hex);
const unsigned char* GetCipherKeyV0(void);
const unsigned char* GetCipherKeyV1(void);
void BuildCipherTables(void);
void ExpandCipherKey(const unsigned char* keyA, const unsigned char* keyB, int rounds,
                     int strengthened, unsigned char* expanded);
void CipherEncryptBlock(const unsigned char* in, const unsigned char* expanded, unsigned char* out);

#ifdef __cplusplus
}

#include <string>

namespace kvn {

// What makes text (a tag and hexadecimal digits) no enciphered value, as the rest of a
// sentence that begins "The enciphered value" says it; empty for an enciphered value.
std::string encipheredValueFault(const char* text);

} // namespace kvn
#endif

#endif
