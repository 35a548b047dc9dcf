// Reading parameter values and free-format numbers from text files: the line readers shared
// by the data-file, table, linear-analysis and units readers, and the simulation-parameter
// file reader.
#ifndef KVN_GETVALUES_H
#define KVN_GETVALUES_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

char* ReadNextLine(char* buffer, int size, FILE* stream, int keepEmpty);
char* ReadNextNonBlankLine(char* buffer, int size, FILE* stream);
char* ReadNonBlankLineCounted(char* buffer, int size, int* counter, FILE* stream);
char* ReadLineOrBlank(char* buffer, int size, FILE* stream);
int ReadLineAsNewString(FILE* stream, char** slot);
void GetValues(FILE* stream, char** texts, int n, const char* message);
int ReadIntegerValues(FILE* stream, int n, int* integers);
int ReadRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                         const char* message);
const char* DecipherIfMarked(const char* line);
int ReadValueLine(FILE* stream, char* buffer, int size);
void ReportLongLine(char* line, FILE* stream, const char* replacement);
int AppendLineWithLimit(char* destination, const char* source, FILE* stream,
                        const char* replacement, int limit);

#ifdef __cplusplus
}
#endif

#endif
