// Integers that submodels share under a text key and an instance number.
#ifndef KVN_SHAREDINT_H
#define KVN_SHAREDINT_H

#ifdef __cplusplus
extern "C" {
#endif

// Stores value under the first length characters of text and the instance; a bad argument or
// a key stored before ends the run.
void putsip(const char* text, const int* length, const int* instance, const int* value);
// The value of the first entry with the key (any instance when instance is -1); a bad
// argument or a missing key ends the run.
int getsip(const char* text, const int* length, const int* instance);

#ifdef __cplusplus
}
#endif

#endif
