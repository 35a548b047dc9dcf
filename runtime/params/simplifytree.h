// The expression simplifier, run once on every compiled tree, and the symbolic derivatives
// of expression trees.
#ifndef KVN_SIMPLIFYTREE_H
#define KVN_SIMPLIFYTREE_H

#include "params/binarytree.h"

#ifdef __cplusplus
extern "C" {
#endif

// Folds constants and removes neutral operands in place, bottom-up. A constant operation
// whose value would break a rule of the evaluator (a division by zero, a function outside
// its domain, a power without a finite result) is left for the evaluator.
void LocalSimplifyTree(BinaryTree* node);
// 0 when the two subtrees are equal (the operands of +, *, max and min in either order).
int CompareTrees(const BinaryTree* a, const BinaryTree* b);
// The node takes over its left (which = 0) or right (which = 1) child; the other subtree is
// released.
void ReplaceByChild(BinaryTree* node, int which);

// New trees (the given tree is only read): the partial derivative in the variable of the
// given 0-based index; null for no node.
BinaryTree* DifferentiateBinaryTree(const BinaryTree* node, int variable, BinaryTree* parent);
BinaryTree* GetFunctionDerivative(const BinaryTree* node, int variable, BinaryTree* parent);
BinaryTree* GetAsinDerivative(BinaryTree* parent, const BinaryTree* node, int variable);

#ifdef __cplusplus
}
#endif

#endif
