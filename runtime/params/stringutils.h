// String helpers of the run-time's parsers: in-place operations on terminated byte strings
// and operations on heap strings (allocated with malloc, so that callers in any language
// release them with free). Blanks are the space character only; white space is the
// standard classification.
#ifndef KVN_STRINGUTILS_H
#define KVN_STRINGUTILS_H

#ifdef __cplusplus
extern "C" {
#endif

// Heap strings held in a slot (the address of a string pointer).
int CopyString(char** slot, const char* source);
void ResetNewString(char** slot, const char* source);
void AppendString(char** slot, const char* source);
// Replaces the characters start..end (both included) of the slot's string by the
// replacement; end = start - 1 inserts. The string is reallocated to fit.
void ReplaceSlice(char** slot, int start, int end, const char* replacement);
int ReplaceSubstring(char** slot, const char* part, const char* replacement);
// When the string holds '$' or '%', the characters after the first of them up to the first
// '/' or '\' name an environment variable; the string becomes its value followed by the
// rest from that separator on. 1 when replaced.
int ExpandLeadingEnvVar(char** slot);

// Lists of heap strings.
char** SplitString(const char* text, const char* separators, int* count);
void FreeStringList(int count, char*** list);
void DuplicateStringArray(char*** slot, char* const* list, int count);
int FindStringInList(const char* text, char* const* list, int n);
int AllSameNumber(char* const* list, int n);

// In place.
void StripNewline(char* text);
int CountLeadingBlanks(const char* text);
void StripLeadingBlanks(char* text);
void StripTrailingBlanks(char* text);
void RemoveBlanks(char* text);
void RemoveFirstWord(char* text);
char* TrimWhiteSpace(char* text);
void DeleteChars(char* text, int n);
int ReplaceChar(char* text, char from, char to);
int StripExtension(char* path);
void CleanPath(char* path);

// Into a caller's buffer, which must hold the source text and its terminator.
void CopySlice(char* buffer, const char* text, int start, int end);
int ToUpperCopy(char* buffer, const char* text);
void CopyStringTo(char* buffer, const char* text);
void GetBaseName(const char* path, char* buffer);
void GetDirName(const char* path, char* buffer);

// Searching.
int FindSubstring(const char* text, const char* part);
int FindLastSubstring(const char* text, const char* part);
int FindSubstringNoCase(const char* text, const char* part);
int SearchSubstring(const char* text, const char* part, int* position);
int CompareStrings(const char* a, const char* b);

#ifdef __cplusplus
}

#include <cstddef>

namespace kvn {

// Into a caller's buffer of size characters: at most size - 1 of the text, always
// terminated; a buffer of size 0 is not written.
void copyStringBounded(char* buffer, const char* text, std::size_t size);
void getBaseNameBounded(const char* path, char* buffer, std::size_t size);

} // namespace kvn
#endif

#endif
