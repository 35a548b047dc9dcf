// Test aids for expression trees: compiling a text with its messages captured, a plain
// evaluator (ordinary arithmetic and functions, no domain rules and no held branches) and a
// printer that shows the structure of a tree.
#ifndef KVN_TESTS_EXPRESSIONTREE_H
#define KVN_TESTS_EXPRESSIONTREE_H

#include "kvnutils.h"

#include <memory>
#include <string>
#include <vector>

namespace kvntest {

struct TreeDeleter {
    void operator()(BinaryTree* tree) const { FreeTree(tree); }
};
using Tree = std::unique_ptr<BinaryTree, TreeDeleter>;

struct Compiled {
    Tree tree;
    std::vector<std::string> names;
    std::string err; // what the compiler printed on standard error
};

Compiled compile(const std::string& text, const std::vector<std::string>& variables = {},
                 int checkNames = 1, kvn::GlobalConstantsLookup globals = nullptr);

double evaluateTree(const BinaryTree* tree, const std::vector<double>& values);

// Operators in brackets, functions by name, variables by name, constants with %g.
std::string showTree(const BinaryTree* tree, const std::vector<std::string>& names);

} // namespace kvntest

#endif
