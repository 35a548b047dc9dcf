/*
 * Compiles expression text for tests and walks the resulting tree in two ways, to a number and to
 * text. compile keeps what was reported on standard error beside the tree. evaluateTree and
 * function call each other recursively, as a function's arguments are trees themselves. Variables
 * are looked up by index, so the values and names passed in must follow the order given to
 * compile.
 */
#include "expressiontree.h"

#include "messagecapture.h"

#include <cmath>

namespace kvntest {

Compiled compile(const std::string& text, const std::vector<std::string>& variables, int checkNames,
                 kvn::GlobalConstantsLookup globals) {
    std::vector<const char*> pointers;
    // The pointers refer into variables, whose strings outlive the compile call.
    for (const auto& name : variables) pointers.push_back(name.c_str());
    MessageCapture capture;
    Compiled result;
    result.tree.reset(kvn::compileExpression(text.c_str(), static_cast<int>(pointers.size()),
                                             pointers.data(), checkNames, globals, result.names));
    result.err = capture.err();
    return result;
}

namespace {

// A single argument hangs on the right; a missing left one counts as 0.
double function(const BinaryTree* node, const std::vector<double>& values) {
    double a = node->left ? evaluateTree(node->left, values) : 0.0;
    double b = node->right ? evaluateTree(node->right, values) : 0.0;
    switch (node->index) {
    case FUNCTION_SIN:
        return std::sin(b);
    case FUNCTION_COS:
        return std::cos(b);
    case FUNCTION_TAN:
        return std::tan(b);
    case FUNCTION_ASIN:
        return std::asin(b);
    case FUNCTION_ACOS:
        return std::acos(b);
    case FUNCTION_ATAN:
        return std::atan(b);
    case FUNCTION_ATAN2:
        return std::atan2(a, b);
    case FUNCTION_ABS:
    case FUNCTION_FABS:
        return std::fabs(b);
    case FUNCTION_SQRT:
        return std::sqrt(b);
    case FUNCTION_EXP:
        return std::exp(b);
    case FUNCTION_LOG:
        return std::log(b);
    case FUNCTION_LOG10:
        return std::log10(b);
    case FUNCTION_MAX:
        // A single argument is returned as it is; the 0 that a holds then must not take part.
        return !node->left ? b : (a >= b ? a : b);
    case FUNCTION_MIN:
        return !node->left ? b : (a >= b ? b : a);
    case FUNCTION_SINH:
        return std::sinh(b);
    case FUNCTION_COSH:
        return std::cosh(b);
    case FUNCTION_TANH:
        return std::tanh(b);
    case FUNCTION_ASINH:
        return std::asinh(b);
    case FUNCTION_ACOSH:
        return std::acosh(b);
    case FUNCTION_ATANH:
        return std::atanh(b);
    case FUNCTION_SIGN:
        // The magnitude of a with the sign of b, where b = 0 counts as positive.
        return b >= 0 ? std::fabs(a) : -std::fabs(a);
    case FUNCTION_LSQRTA:
        // A square root made linear between -b and b. With b = 4, a = 9 gives 3, a = 2 gives 2 / 2
        // = 1 and a = -9 gives -3; at a = 4 both formulas give 2.
        return a >= b ? std::sqrt(a) : a >= -b ? a / std::sqrt(b) : -std::sqrt(-a);
    case FUNCTION_MOD:
        // The result takes the sign of the divisor, unlike std::fmod: -1 and 3 give -1 - 3 * -1 =
        // 2.
        return a - b * std::floor(a / b);
    case FUNCTION_FLOOR:
        return std::floor(b);
    case FUNCTION_CEIL:
        return std::ceil(b);
    case FUNCTION_ROUND:
        // Halves go up: 2.5 gives 3 and -2.5 gives -2, where std::round gives -3.
        return std::ceil(b) - b <= 0.5 ? std::ceil(b) : std::floor(b);
    default:
        return NAN;
    }
}

const char* symbol(int type) {
    switch (type) {
    case NODE_PLUS:
        return "+";
    case NODE_MINUS:
        return "-";
    case NODE_TIMES:
        return "*";
    case NODE_DIVIDE:
        return "/";
    case NODE_POWER:
        return "^";
    case NODE_GREATER:
        return ">";
    case NODE_GREATER_EQUAL:
        return ">=";
    case NODE_LESS:
        return "<";
    case NODE_LESS_EQUAL:
        return "<=";
    case NODE_EQUAL:
        return "==";
    case NODE_NOT_EQUAL:
        return "!=";
    case NODE_AND:
        return "&&";
    case NODE_OR:
        return "||";
    default:
        return "?";
    }
}

} // namespace

double evaluateTree(const BinaryTree* node, const std::vector<double>& values) {
    if (node->type == NODE_CONSTANT) return node->value;
    // An index beyond the end of values throws.
    if (node->type == NODE_VARIABLE) return values.at(static_cast<size_t>(node->index));
    if (node->type == NODE_FUNCTION) return function(node, values);
    // Operator nodes need both children here, and both sides are evaluated even for && and ||.
    double a = evaluateTree(node->left, values);
    double b = evaluateTree(node->right, values);
    switch (node->type) {
    case NODE_PLUS:
        return a + b;
    case NODE_MINUS:
        return a - b;
    case NODE_TIMES:
        return a * b;
    case NODE_DIVIDE:
        return a / b;
    case NODE_POWER:
        return std::pow(a, b);
    case NODE_GREATER:
        // Comparisons and logic give 1.0 or 0.0.
        return a > b;
    case NODE_GREATER_EQUAL:
        return a >= b;
    case NODE_LESS:
        return a < b;
    case NODE_LESS_EQUAL:
        return a <= b;
    case NODE_EQUAL:
        return a == b;
    case NODE_NOT_EQUAL:
        return a != b;
    case NODE_AND:
        return a != 0 && b != 0;
    case NODE_OR:
        return a != 0 || b != 0;
    default:
        return NAN;
    }
}

std::string showTree(const BinaryTree* node, const std::vector<std::string>& names) {
    if (!node) return "_";
    switch (node->type) {
    case NODE_CONSTANT:
        // Six significant digits, so close constants can look alike.
        return kvn::format("%g", node->value);
    case NODE_VARIABLE:
        return names.at(static_cast<size_t>(node->index));
    case NODE_FUNCTION: {
        std::string text = std::string(kvn::functionName(node->index)) + "(";
        if (node->left) text += showTree(node->left, names) + ",";
        return text + showTree(node->right, names) + ")";
    }
    default:
        // Operators always get parentheses, so the text shows the tree's shape: x plus the product
        // of 2 and y reads (x+(2*y)).
        return "(" + showTree(node->left, names) + symbol(node->type) +
               showTree(node->right, names) + ")";
    }
}

} // namespace kvntest
