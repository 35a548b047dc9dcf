// The expression language: node records of the binary expression tree, their constructors,
// the parser's messages and the compiler that turns a text into a simplified tree.
#ifndef KVN_BINARYTREE_H
#define KVN_BINARYTREE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BinaryTree {
    int type;       /* a node type below */
    int index;      /* function index, or 0-based variable index; -1 otherwise */
    double value;   /* of a constant */
    int nargs;      /* function call: 1, 2, or -1 for a variable count; -1 otherwise */
    int bracket;    /* 1 when the node is the root of a bracketed group */
    int64_t branch; /* the branch the evaluator holds for a non-smooth node; 0 when new */
    struct BinaryTree* left;
    struct BinaryTree* right;
    struct BinaryTree* parent;
} BinaryTree;

/* One-argument functions hold their argument as right child, two-argument functions the
   first argument left and the second right; max and min chain their further arguments
   through right children of the same function. Every operator node has both children. */
enum BinaryTreeNodeType {
    NODE_FUNCTION = 1,
    NODE_VARIABLE = 2,
    NODE_CONSTANT = 3,
    NODE_PLUS = 6,
    NODE_MINUS = 7,
    NODE_TIMES = 8,
    NODE_DIVIDE = 9,
    NODE_POWER = 10,
    NODE_GREATER = 12,
    NODE_GREATER_EQUAL = 13,
    NODE_LESS = 14,
    NODE_LESS_EQUAL = 15,
    NODE_EQUAL = 16,
    NODE_NOT_EQUAL = 17,
    NODE_AND = 18,
    NODE_OR = 19
};

enum ExpressionFunction {
    FUNCTION_SIN,
    FUNCTION_COS,
    FUNCTION_TAN,
    FUNCTION_ASIN,
    FUNCTION_ACOS,
    FUNCTION_ATAN,
    FUNCTION_ATAN2,
    FUNCTION_ABS,
    FUNCTION_FABS,
    FUNCTION_SQRT,
    FUNCTION_EXP,
    FUNCTION_LOG,
    FUNCTION_LOG10,
    FUNCTION_MAX,
    FUNCTION_MIN,
    FUNCTION_SINH,
    FUNCTION_COSH,
    FUNCTION_TANH,
    FUNCTION_ASINH,
    FUNCTION_ACOSH,
    FUNCTION_ATANH,
    FUNCTION_SIGN,
    FUNCTION_LSQRTA,
    FUNCTION_MOD,
    FUNCTION_FLOOR,
    FUNCTION_CEIL,
    FUNCTION_ROUND,
    FUNCTION_COUNT
};

/* A new node: type 0, index -1, argument count -1, no children. */
BinaryTree* GetBinaryTreePtr(BinaryTree* parent);
BinaryTree* GetConstantNodePtr(BinaryTree* parent, double value);
/* A function call, its argument count taken from the function table. */
BinaryTree* GetFunctionNodePtr(BinaryTree* parent, int index);
BinaryTree* CopyTree(const BinaryTree* node, BinaryTree* parent);
void FreeTree(BinaryTree* node);

/* Prints message, text and a caret under the character at position, unless quiet. */
void PrintExpressionError(const char* message, const char* text, int position);
void expsetquietparse(int flag);
int expgetquietparse(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace kvn {

// The real and integer global parameters as the tokenizer sees them: names in the order of
// their definition and their current values.
struct GlobalConstants {
    int count = 0;
    const char* const* names = nullptr;
    const double* values = nullptr;
};

// Asked only when a name is neither a function, pi nor a variable of the expression, so that
// the global-parameter table is loaded on that first need and not before.
using GlobalConstantsLookup = GlobalConstants (*)();

// Compiles a text short of storing it: checks the variable names (when checkNames is set)
// and the text, builds the tree and simplifies it. Gives the tree, owned by the caller and
// released with FreeTree, or null after the parser's message. The caller's strings are not
// changed; names receives the names the variable indexes refer to (blank-free when checked).
BinaryTree* compileExpression(const char* text, int n, const char* const* variableNames,
                              int checkNames, GlobalConstantsLookup globals,
                              std::vector<std::string>& names);

// The name of a function of the table and its argument count (1, 2, or -1 for max and
// min); null and 0 for an index outside it.
const char* functionName(int index);
int functionArgumentCount(int index);

// The longest blank-free text the compiler takes: every tree walk recurses once per level.
constexpr int kMaxExpressionLength = 4095;

} // namespace kvn
#endif

#endif
