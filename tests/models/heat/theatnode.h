// THEATNODE: one node of the heat equation by lines on n interior nodes of (0, 1),
// u' = (u_left - 2 u + u_right) / dx^2 with dx = 1 / (n + 1); a missing neighbour is the
// boundary value 0.
#ifndef KVN_TESTS_THEATNODE_H
#define KVN_TESTS_THEATNODE_H

#ifdef __cplusplus
extern "C" {
#endif

// Sets the node's start value sin(pi x) at x = instance dx. The first node also chooses the
// solver of the test build.
void theatnode_check(const int* instance, const int* nodes, double* u);
void theatnode_calc(const int* instance, const int* nodes, const double* left, const double* u,
                    const double* right, double* rate, double* du);

#ifdef __cplusplus
}
#endif

#endif
