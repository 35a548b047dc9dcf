// Response surfaces: polynomial models of one or more responses over a set of factors, read
// from a response-surface file and evaluated with their first and second partial
// derivatives by handle.
//
// Types: 0 first order, 1 first order with interactions, 2 second order (and -1, a file
// without a type line): per response an (n+1) x (n+1) matrix C, the value p'Cp at the
// augmented point p = (1, x1, ..., xn). Type N >= 3: per response one coefficient per
// monomial of degree at most N, C(n+N, N) of them, in the monomial order (non-decreasing
// factor sequences in lexicographic order: 1, x1, x2, x1^2, x1 x2, x2^2 for n = N = 2).
#ifndef KVN_RSM_H
#define KVN_RSM_H

#ifdef __cplusplus
extern "C" {
#endif

// The number of non-constant monomials of degree at most order in n factors,
// C(n+order, order) - 1; -1 for negative arguments or a count beyond an int.
int rsmnterms(int nfactors, int order);

// Reads a response-surface file, opened as table files are. matrices receives one block per
// response, each an array of rows (n+1 rows of n+1 doubles up to type 2, C(n+N, N) rows of
// one double for order N). The name outputs may be null when not wanted; the unused-input
// arrays end with a null slot. Every array handed out is malloc'ed and belongs to the caller
// (the matrices are released with rsmfreemats). 1 read; 0 failed, the array outputs null.
int rsmread(const char* filename, int* nfactors, int* nresponses, char*** factorNames,
            char*** responseNames, double**** matrices, char*** unusedNames, char*** unusedValues,
            int* type);
// A new surface from matrices as rsmread gives them; names may be null. The handle, or -1.
int rsminit(const int* type, const int* nfactors, const int* nresponses, double*** matrices,
            char** factorNames, char** responseNames);
void rsmfreemats(const int* type, const int* nfactors, const int* nresponses, double*** matrices);

// response: 1..number of responses, or -1 for every response (one result per response);
// axes are 1-based. 1, or 0 after a message for a bad handle, response or axis.
int rsmeval(const int* handle, const int* response, const double* point, double* result);
int rsmevald(const int* handle, const int* response, const int* axis, const double* point,
             double* result);
int rsmevald2(const int* handle, const int* response, const int* axes, const double* point,
              double* result);
// Every first derivative, n per response (response r, axis a at r*n + a); every second
// derivative, the upper triangle a <= b row by row per response.
int rsmevalalld(const int* handle, const int* response, const double* point, double* result);
int rsmevalalld2(const int* handle, const int* response, const double* point, double* result);

void rsmfree(const int* handle);
void FreeAllRsm(void);

#ifdef __cplusplus
}
#endif

#endif
