// Table data files: the layouts and their header, the header's optional units, and one
// reader per layout. A table is named by a file name; a name that is no file is looked up in
// the in-memory stores. Every array a reader hands out is malloc'ed and belongs to the
// caller (free); a failed read leaves the array outputs null. A table is read whole or not
// at all: a line or word that the layout does not allow, a value that is not finite, and
// values beyond the counts a file announces fail the read with the reader's message naming
// the line.
//
// Unit slots, in the header and in a caller's array of wanted units: slot 0 the table
// values, slot N axis N; in the rows-by-columns layout slot c is column c+1. Nothing is
// converted where either side has no unit.
#ifndef KVN_RTABLE_H
#define KVN_RTABLE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// TableFormat codes.
enum {
    KVN_TABLE_1D = 0, // 1D to 8D: codes 0 to 7, grids over that many axes
    KVN_TABLE_2D = 1,
    KVN_TABLE_3D = 2,
    KVN_TABLE_8D = 7,
    KVN_TABLE_T1D = 8,         // family of curves, one curve value per curve
    KVN_TABLE_XY = 9,          // rows by columns
    KVN_TABLE_0D = 10,         // list of values
    KVN_TABLE_T3D = 11,        // curves grouped by a third input
    KVN_TABLE_RSM = 12,        // response-surface file
    KVN_TABLE_MULTILINES = 13, // text lines
    KVN_TABLE_UNKNOWN = -1,
    KVN_TABLE_MISSING = -2
};
typedef int TableFormat;

typedef struct TableHeader {
    int format;   // TableFormat; -1 until a format line is read
    int rows;     // -1 when absent or unreadable
    int columns;  // -1 when absent or unreadable
    char** units; // unitSlots heap strings (null slots allowed), or null
    int unitSlots;
} TableHeader;

// Null for a name longer than 512 characters or a folder (after a message) or a file that
// cannot be opened. Backslashes become slashes and a leading environment variable is
// expanded.
FILE* OpenTableFile(const char* name, const char* mode);
int GetTableFormat(const char* name);
int GetTableFormatFromDim(const int* dimension);
int GetTableFormatAxes(const TableHeader* header);
int TableFormatFromName(const char* word);
// Consumes the header, leaving the stream at the first data character; format (when given)
// receives the code of the last format line.
void ReadTableFormat(FILE* stream, int* format);
TableHeader* CreateTableHeader(void);
void FreeTableHeader(TableHeader* header);
void GetTableHeader(FILE* stream, TableHeader* header);
// 1 converted, 0 nothing to do, -1 not convertible (data unchanged). label names the data
// in the messages, or is null.
int ConvertTableData(const char* fromUnit, const char* toUnit, double* data, int n,
                     const char* label);

// "0D": count -1 when the table is missing or the read fails.
void rtable0du(const char* name, int* count, double** values, const char* const* units);
void rtable0d(const char* name, int* count, double** values);
// "1D": n -1 on failure.
void rtable1du(const char* name, int* n, double** x, double** y, const char* const* units);
void rtable1d(const char* name, int* n, double** x, double** y);
// "1D" to "8D". dimension: in, the number of axes expected (below 1 for any); out, the
// table's. axes holds every axis, axis 1 first; values has axis 1 fastest. 1 read, 0 failed.
// On the in-memory path units[0] receives a copy of the table's text (the caller frees it).
int rtablendu(const char* name, int* dimension, int** points, double** axes, double** values,
              char** units);
// x holds both axes, y a copy of axis 2, z the table; nx stays -1 on failure.
int rtable2du(const char* name, int* nx, int* ny, double** x, double** y, double** z, char** units);
int rtable2d(const char* name, int* nx, int* ny, double** x, double** y, double** z);
// x holds all three axes, y and z copies of axes 2 and 3.
int rtable3du(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
              double** values, char** units);
int rtable3d(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
             double** values);
// "T1D": the number of curves, -1 on failure.
int rtablet1du(const char* name, int** pointsPerCurve, double** x, double** curveValues,
               double** values, const char* const* units);
// "T3D": the number of curves, -1 on failure; groups receives the number of groups.
int rtablet3du(const char* name, int* groups, int** pointsPerCurve, int** curvesPerGroup,
               double** x, double** y, double** z, double** values, const char* const* units);
// "XY": values column by column (row r of column c at c * rows + r); separators are
// further characters that part numbers. 1 read, 0 failed (rows and columns -1).
int rtablexyu(const char* name, int* rows, int* columns, double** values, const char* separators,
              char** units);
// "MULTILINES": every non-blank line (in pieces of at most 2046 characters) without its
// leading blanks; skip non-zero leaves out lines that begin with '#'. count -1 when the
// table is missing.
char** rtable_multi_line(const char* name, int* count, const int* skip);

// Replaces each axis by its pre-expression (over the axis' name) and then every table value
// by the post-expression over the axis names and the value's name. 1, or 0 when the
// post-expression does not compile.
int ApplyTableExpressions(const int* dimension, const int* points, double* axes, double* values,
                          const char* const* preExpressions, const char* postExpression,
                          const char* const* names);

#ifdef __cplusplus
}
#endif

#endif
