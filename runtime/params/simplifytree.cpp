/*
 * Rewrites expression trees in two ways: simplification in place, and construction of new
 * derivative trees. LocalSimplifyTree walks from the leaves up and lets simplifyNode fold
 * constants or drop neutral operands, with foldInto and ReplaceByChild changing a node without
 * moving it. DifferentiateBinaryTree applies the rules for operators and hands powers and
 * functions to Differentiator, which calls back into it for the operands. Derivatives are built
 * from copies of the source and come back mostly unsimplified, so a caller that wants a compact
 * tree runs LocalSimplifyTree on the result.
 */
#include "params/simplifytree.h"

#include "engine/dmessage.h"
#include "params/lsqrta.h"

#include <cmath>

namespace {

// The natural logarithm of 10, because the slope of log10(x) is 1 / (x ln 10).
constexpr double kLog10Factor = 2.302585092994046;
// Below this modulus the evaluator refuses a modulo.
constexpr double kSmallestModulus = 1e-6;

bool isConstant(const BinaryTree* node) {
    return node && node->type == NODE_CONSTANT;
}

bool isConstantValue(const BinaryTree* node, double value) {
    return isConstant(node) && node->value == value;
}

bool isFunction(const BinaryTree* node, int index) {
    return node->type == NODE_FUNCTION && node->index == index;
}

// Turns the node into a constant leaf and releases its operands. The value is passed by copy, so
// it may have been computed from the very children freed here.
void foldInto(BinaryTree* node, double value) {
    FreeTree(node->left);
    FreeTree(node->right);
    node->left = nullptr;
    node->right = nullptr;
    node->type = NODE_CONSTANT;
    node->index = -1;
    node->nargs = -1;
    node->branch = 0;
    node->value = value;
}

// The value of a node whose two operands are constants; false when the node is left to
// the evaluator.
bool foldBinary(const BinaryTree* node, double a, double b, double& value) {
    switch (node->type) {
    case NODE_PLUS:
        value = a + b;
        return true;
    case NODE_MINUS:
        value = a - b;
        return true;
    case NODE_TIMES:
        value = a * b;
        return true;
    case NODE_DIVIDE:
        // The quotient is written even for b = 0; the false result tells simplifyNode to ignore
        // it.
        value = a / b;
        return b != 0.0;
    case NODE_POWER:
        value = std::pow(a, b);
        // Rejects results such as 0 ^ -1 (infinite) and (-8) ^ 0.5 (not a number), so the node
        // stays a power.
        return std::isfinite(value);
    case NODE_GREATER:
        value = a > b;
        return true;
    case NODE_GREATER_EQUAL:
        value = a >= b;
        return true;
    case NODE_LESS:
        value = a < b;
        return true;
    case NODE_LESS_EQUAL:
        value = a <= b;
        return true;
    case NODE_EQUAL:
        value = a == b;
        return true;
    case NODE_NOT_EQUAL:
        value = a != b;
        return true;
    case NODE_AND:
        value = a != 0.0 && b != 0.0;
        return true;
    case NODE_OR:
        value = a != 0.0 || b != 0.0;
        return true;
    case NODE_FUNCTION:
        // Functions share one node type and are told apart by index in the second switch.
        break;
    default:
        return false;
    }
    switch (node->index) {
    case FUNCTION_ATAN2:
        value = std::atan2(a, b);
        return true;
    case FUNCTION_SIGN:
        // A zero b counts as positive: sign(-3, 0) is 3 and sign(3, -2) is -3.
        value = b < 0.0 ? -std::fabs(a) : std::fabs(a);
        return true;
    case FUNCTION_MAX:
        value = a < b ? b : a;
        return true;
    case FUNCTION_MIN:
        value = b < a ? b : a;
        return true;
    case FUNCTION_LSQRTA:
        // Written as a negation so that a NaN threshold is turned away too.
        if (!(b > 0.0)) return false;
        // With b = 4, a = 9 gives 3, a = 2 gives 2 / 2 = 1 and a = -9 gives -3. The pieces meet at
        // a = b, where both give 2.
        if (a >= b)
            value = std::sqrt(a);
        else if (a >= -b)
            value = a / std::sqrt(b);
        else
            value = -std::sqrt(-a);
        return true;
    case FUNCTION_MOD:
        // The negated comparison also catches a NaN modulus, and infinities are left unfolded
        // because fmod has no finite answer for an infinite a.
        if (!(b >= kSmallestModulus) || !std::isfinite(a) || !std::isfinite(b)) return false;
        value = std::fmod(a, b);
        // fmod keeps the sign of a, while the result here has to lie in [0, b): mod(-1, 3) starts
        // as -1 and becomes 2.
        if (value < 0.0) {
            value += b;
            // -tiny wraps to b itself in rounding; 0 is the same point of the cycle.
            if (value >= b) value = 0.0;
        }
        return true;
    default:
        return false;
    }
}

// The value of a function of one constant argument; false outside the function's domain,
// where the evaluator's substitute and message apply.
bool foldUnary(int index, double x, double& value) {
    // Cases with a limited domain compute first and test afterwards. Outside the domain the value
    // may be NaN or infinite, but the false result keeps it out of the tree; a NaN argument fails
    // these range tests as well.
    switch (index) {
    case FUNCTION_SIN:
        value = std::sin(x);
        return true;
    case FUNCTION_COS:
        value = std::cos(x);
        return true;
    case FUNCTION_TAN:
        value = std::tan(x);
        return true;
    case FUNCTION_ASIN:
        value = std::asin(x);
        return x >= -1.0 && x <= 1.0;
    case FUNCTION_ACOS:
        value = std::acos(x);
        return x >= -1.0 && x <= 1.0;
    case FUNCTION_ATAN:
        value = std::atan(x);
        return true;
    case FUNCTION_ABS:
    case FUNCTION_FABS:
        value = std::fabs(x);
        return true;
    case FUNCTION_SQRT:
        value = std::sqrt(x);
        return x >= 0.0;
    case FUNCTION_EXP:
        value = std::exp(x);
        return true;
    case FUNCTION_LOG:
        value = std::log(x);
        return x > 0.0;
    case FUNCTION_LOG10:
        value = std::log10(x);
        return x > 0.0;
    case FUNCTION_MAX:
    case FUNCTION_MIN:
        // With a single argument, the largest or smallest is that argument.
        value = x;
        return true;
    case FUNCTION_SINH:
        value = std::sinh(x);
        return true;
    case FUNCTION_COSH:
        value = std::cosh(x);
        return true;
    case FUNCTION_TANH:
        value = std::tanh(x);
        return true;
    case FUNCTION_ASINH:
        value = std::asinh(x);
        return true;
    case FUNCTION_ACOSH:
        value = std::acosh(x);
        return x >= 1.0;
    case FUNCTION_ATANH:
        value = std::atanh(x);
        return x > -1.0 && x < 1.0;
    case FUNCTION_FLOOR:
        value = std::floor(x);
        return true;
    case FUNCTION_CEIL:
        value = std::ceil(x);
        return true;
    case FUNCTION_ROUND:
        value = roundhalfup(&x);
        return true;
    default:
        return false;
    }
}

// Applies at most one rewrite to this node and relies on the children being simplified already.
// Nodes that match no rule are left as they are.
void simplifyNode(BinaryTree* node) {
    BinaryTree* left = node->left;
    BinaryTree* right = node->right;
    // Returns even when the fold was refused. Otherwise 0 / 0 would go on to the rules below and
    // turn into 0 instead of staying for the evaluator.
    if (isConstant(left) && isConstant(right)) {
        double value;
        if (foldBinary(node, left->value, right->value, value)) foldInto(node, value);
        return;
    }
    // A function of one argument keeps it in the right child and has no left child.
    if (node->type == NODE_FUNCTION && !left && isConstant(right)) {
        // max and min are let through whatever argument count they are listed with, because the
        // last link of a chain carries one argument alone.
        if (kvn::functionArgumentCount(node->index) != 1 && !isFunction(node, FUNCTION_MAX) &&
            !isFunction(node, FUNCTION_MIN)) {
            msgerr("LocalSimplifyTree : function not handled (index=%d).\n", node->index);
            return;
        }
        double value;
        if (foldUnary(node->index, right->value, value)) foldInto(node, value);
        return;
    }
    // A last link with a non-constant argument is replaced by that argument, so max(x, max(y))
    // becomes max(x, y).
    if ((isFunction(node, FUNCTION_MAX) || isFunction(node, FUNCTION_MIN)) && !left) {
        ReplaceByChild(node, 1);
        return;
    }
    // From here on at most one operand is a constant. The order of the tests matters only where
    // several match; each branch changes the node and ends the chain, so the old left and right
    // pointers are not used after a rewrite.
    bool times = node->type == NODE_TIMES;
    bool divide = node->type == NODE_DIVIDE;
    if ((times || divide) && isConstantValue(right, 1.0)) {
        ReplaceByChild(node, 0);
    } else if (node->type == NODE_POWER && isConstantValue(right, 1.0)) {
        ReplaceByChild(node, 0);
    } else if (times && isConstantValue(left, 1.0)) {
        ReplaceByChild(node, 1);
    } else if ((times || divide) && isConstantValue(left, 0.0)) {
        ReplaceByChild(node, 0);
    } else if (times && isConstantValue(right, 0.0)) {
        // The zero itself is the right child, so x * 0 takes over that constant and releases x.
        ReplaceByChild(node, 1);
    } else if (divide && CompareTrees(left, right) == 0) {
        // The comparison is structural and accepts swapped operands, so (a + b) / (b + a) also
        // folds to 1.
        foldInto(node, 1.0);
    } else if (node->type == NODE_PLUS && isConstantValue(right, 0.0)) {
        ReplaceByChild(node, 0);
    } else if (node->type == NODE_PLUS && isConstantValue(left, 0.0)) {
        ReplaceByChild(node, 1);
    } else if (node->type == NODE_MINUS && isConstantValue(right, 0.0)) {
        // Only a zero on the right is neutral; 0 - x changes the sign of x and stays.
        ReplaceByChild(node, 0);
    } else if (node->type == NODE_MINUS && CompareTrees(left, right) == 0) {
        foldInto(node, 0.0);
    }
}

// The operators whose operands CompareTrees may also pair crosswise. A type added here must give
// the same value with its operands exchanged.
bool commutes(const BinaryTree* node) {
    return node->type == NODE_TIMES || node->type == NODE_PLUS || isFunction(node, FUNCTION_MAX) ||
           isFunction(node, FUNCTION_MIN);
}

// Builders of derivative trees: each takes ownership of the subtrees it is given.
BinaryTree* join(int type, BinaryTree* left, BinaryTree* right) {
    BinaryTree* node = GetBinaryTreePtr(nullptr);
    node->type = type;
    node->left = left;
    node->right = right;
    if (left) left->parent = node;
    if (right) right->parent = node;
    return node;
}

// The argument goes to the right with the left child empty, the layout simplifyNode and ofFunction
// expect of one-argument functions.
BinaryTree* call(int index, BinaryTree* argument) {
    BinaryTree* node = GetFunctionNodePtr(nullptr, index);
    node->right = argument;
    if (argument) argument->parent = node;
    return node;
}

// The second argument is the right child, as in the one-argument form, and the first is added on
// the left.
BinaryTree* call(int index, BinaryTree* first, BinaryTree* second) {
    BinaryTree* node = call(index, second);
    node->left = first;
    if (first) first->parent = node;
    return node;
}

BinaryTree* number(double value) {
    return GetConstantNodePtr(nullptr, value);
}

// Each use of an operand needs a copy of its own: a node has one parent link, and releasing a tree
// releases its children, so sharing would free a node twice.
BinaryTree* copy(const BinaryTree* node) {
    return CopyTree(node, nullptr);
}

BinaryTree* plus(BinaryTree* a, BinaryTree* b) {
    return join(NODE_PLUS, a, b);
}
BinaryTree* minus(BinaryTree* a, BinaryTree* b) {
    return join(NODE_MINUS, a, b);
}
BinaryTree* times(BinaryTree* a, BinaryTree* b) {
    return join(NODE_TIMES, a, b);
}
BinaryTree* over(BinaryTree* a, BinaryTree* b) {
    return join(NODE_DIVIDE, a, b);
}
BinaryTree* raise(BinaryTree* a, BinaryTree* b) {
    return join(NODE_POWER, a, b);
}

BinaryTree* squared(const BinaryTree* a) {
    return raise(copy(a), number(2.0));
}

// 1 for a >= 0, -1 below: the slope of abs(a).
BinaryTree* signOf(const BinaryTree* a) {
    // A comparison evaluates to 1 or 0, so a = 5 gives 2 * 1 - 1 = 1 and a = -5 gives 2 * 0 - 1 =
    // -1.
    return minus(times(number(2.0), join(NODE_GREATER_EQUAL, copy(a), number(0.0))), number(1.0));
}

bool isZero(const BinaryTree* node) {
    return isConstantValue(node, 0.0);
}

// Holds the variable of one differentiation and the rules that need more than a line. Its methods
// only read the nodes they are given and return new trees that the caller owns, without a parent
// link.
class Differentiator {
  public:
    explicit Differentiator(int variable) : variable_(variable) {}

    // The way back into the general rules, which makes the recursion cover operands of every type.
    BinaryTree* of(const BinaryTree* node) {
        return DifferentiateBinaryTree(node, variable_, nullptr);
    }

    // Simplified so that isZero can recognise a vanishing derivative. The raw derivative of 2 * 3
    // is 0 * 3 + 2 * 0, which is a sum node and not yet the constant 0.
    BinaryTree* simplifiedOf(const BinaryTree* node) {
        BinaryTree* derivative = of(node);
        LocalSimplifyTree(derivative);
        return derivative;
    }

    // Chooses between two rules for u ^ v. With an exponent that does not depend on the variable
    // it uses v u' u ^ (v - 1), which needs no logarithm and so also serves a negative u: x ^ 3
    // gives (3 * 1) * x ^ (3 - 1). Otherwise it uses u ^ v (v' ln u + v u' / u).
    BinaryTree* ofPower(const BinaryTree* u, const BinaryTree* v) {
        BinaryTree* dv = simplifiedOf(v);
        if (isZero(dv)) {
            // dv enters no tree on this path and has to be released here; on the other path the
            // rate takes it over.
            FreeTree(dv);
            return times(times(copy(v), of(u)), raise(copy(u), minus(copy(v), number(1.0))));
        }
        BinaryTree* rate =
            plus(times(dv, call(FUNCTION_LOG, copy(u))), over(times(copy(v), of(u)), copy(u)));
        return times(rate, raise(copy(u), copy(v)));
    }

    // lsqrta(x, c) rises as x / sqrt(c) for abs(x) <= c and as sqrt(abs(x)) beyond, so its
    // slope is the one written with sqrt(max(abs(x), c)), whose argument stays positive:
    // every term can be evaluated at every point.
    BinaryTree* ofLsqrta(const BinaryTree* x, const BinaryTree* c) {
        // A lambda, because the test is needed in up to two places and each needs its own nodes.
        auto linearZone = [&] {
            return join(NODE_LESS_EQUAL, call(FUNCTION_ABS, copy(x)), copy(c));
        };
        // The numerator is 2 inside the linear zone and 1 beyond. With c = 4, x = 1 gives 2 / (2 *
        // 2) = 1 / 2, and x = 9 gives 1 / (2 * 3) = 1 / 6.
        BinaryTree* slope = over(
            plus(linearZone(), number(1.0)),
            times(number(2.0),
                  call(FUNCTION_SQRT, call(FUNCTION_MAX, call(FUNCTION_ABS, copy(x)), copy(c)))));
        BinaryTree* result = times(of(x), slope);
        // A threshold that does not depend on the variable adds nothing, and the longer tree is
        // avoided.
        BinaryTree* dc = simplifiedOf(c);
        if (isZero(dc)) {
            FreeTree(dc);
            return result;
        }
        // In the linear zone x / sqrt(c) falls with c as -x / (2 c sqrt(c)).
        BinaryTree* byC = over(times(number(-1.0), copy(x)),
                               times(times(number(2.0), copy(c)), call(FUNCTION_SQRT, copy(c))));
        // The zone test switches the second term off beyond the linear zone, where the value no
        // longer depends on c.
        return plus(result, times(dc, times(linearZone(), byC)));
    }

    // Applies the chain rule by function index. One-argument functions have their argument in b
    // and a null a; only the two-argument ones may use a.
    BinaryTree* ofFunction(const BinaryTree* node) {
        const BinaryTree* a = node->left;
        const BinaryTree* b = node->right;
        switch (node->index) {
        case FUNCTION_SIN:
            return times(of(b), call(FUNCTION_COS, copy(b)));
        case FUNCTION_COS:
            return times(times(number(-1.0), of(b)), call(FUNCTION_SIN, copy(b)));
        case FUNCTION_TAN:
            return over(of(b), times(call(FUNCTION_COS, copy(b)), call(FUNCTION_COS, copy(b))));
        case FUNCTION_ASIN:
        case FUNCTION_ACOS:
        case FUNCTION_ASINH:
        case FUNCTION_ACOSH:
            return ofInverse(node);
        case FUNCTION_ATAN:
            return over(of(b), plus(number(1.0), squared(b)));
        case FUNCTION_ATAN2: {
            // atan2(a, b) differs from atan(a / b) by a constant within each half-plane of b, so
            // the slopes agree. The quotient is a temporary tree and can be freed at once, because
            // its derivative holds copies.
            BinaryTree* quotient = call(FUNCTION_ATAN, over(copy(a), copy(b)));
            BinaryTree* derivative = of(quotient);
            FreeTree(quotient);
            return derivative;
        }
        case FUNCTION_ABS:
        case FUNCTION_FABS:
            return times(of(b), signOf(b));
        case FUNCTION_SQRT:
            return over(of(b), times(call(FUNCTION_SQRT, copy(b)), number(2.0)));
        case FUNCTION_EXP:
            return times(of(b), call(FUNCTION_EXP, copy(b)));
        case FUNCTION_LOG:
            return over(of(b), copy(b));
        case FUNCTION_LOG10:
            return over(of(b), times(copy(b), number(kLog10Factor)));
        case FUNCTION_MAX:
        case FUNCTION_MIN: {
            // The last link of an unsimplified chain holds its argument alone.
            if (!a) return of(b);
            bool max = node->index == FUNCTION_MAX;
            // The two tests exclude each other, so one slope counts at a time: d max(x, 2) at x =
            // 3 is 1 * 1 + 0 * 0 = 1. On a tie the slope of a is taken for max and that of b for
            // min.
            BinaryTree* aWins = join(max ? NODE_GREATER_EQUAL : NODE_LESS, copy(a), copy(b));
            BinaryTree* bWins = join(max ? NODE_LESS : NODE_GREATER_EQUAL, copy(a), copy(b));
            return plus(times(of(a), aWins), times(of(b), bWins));
        }
        case FUNCTION_SINH:
            return times(of(b), call(FUNCTION_COSH, copy(b)));
        case FUNCTION_COSH:
            return times(of(b), call(FUNCTION_SINH, copy(b)));
        case FUNCTION_TANH:
            return times(of(b),
                         minus(number(1.0), raise(call(FUNCTION_TANH, copy(b)), number(2.0))));
        case FUNCTION_ATANH:
            return over(of(b), minus(number(1.0), squared(b)));
        case FUNCTION_SIGN:
            // sign(a, b) is abs(a) with the sign of b.
            return times(times(of(a), signOf(a)), signOf(b));
        case FUNCTION_LSQRTA:
            return ofLsqrta(a, b);
        case FUNCTION_MOD:
            // Between its jumps mod(a, b) is a less a fixed multiple of b, so for a constant b it
            // rises as a does.
            return of(a);
        case FUNCTION_FLOOR:
        case FUNCTION_CEIL:
        case FUNCTION_ROUND:
            // These are flat between their steps, and the jumps are not represented.
            return number(0.0);
        default:
            msgerr("GetFunctionDerivative : Function type not implemented yet (index=%d).\n",
                   node->index);
            return number(0.0);
        }
    }

    // Serves ofFunction and GetAsinDerivative. The former sends only the four indices handled
    // here, so the message can come only from the latter.
    BinaryTree* ofInverse(const BinaryTree* node) {
        const BinaryTree* a = node->right;
        switch (node->index) {
        case FUNCTION_ASIN:
            return over(of(a), call(FUNCTION_SQRT, minus(number(1.0), squared(a))));
        case FUNCTION_ACOS:
            return times(number(-1.0),
                         over(of(a), call(FUNCTION_SQRT, minus(number(1.0), squared(a)))));
        case FUNCTION_ASINH:
            // Subtracting -1 makes this a ^ 2 + 1, whose root is real for every a.
            return over(of(a), call(FUNCTION_SQRT, minus(squared(a), number(-1.0))));
        case FUNCTION_ACOSH:
            return over(of(a), call(FUNCTION_SQRT, minus(squared(a), number(1.0))));
        default:
            msgerr("Call to GetAsinDerivative with wrong args.\n");
            return number(0.0);
        }
    }

  private:
    int variable_;
};

BinaryTree* adopt(BinaryTree* tree, BinaryTree* parent) {
    if (tree) tree->parent = parent;
    return tree;
}

} // namespace

// Children come first so that a fold can travel upwards in one pass: in 2 * 3 + 0 * x the operands
// become 6 and 0, and then the sum becomes 6.
extern "C" void LocalSimplifyTree(BinaryTree* node) {
    if (!node) return;
    LocalSimplifyTree(node->left);
    LocalSimplifyTree(node->right);
    simplifyNode(node);
}

// Counts differences, so a nonzero result says only that the trees differ and gives no order for
// sorting.
extern "C" int CompareTrees(const BinaryTree* a, const BinaryTree* b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    if (a->type != b->type) return 1;
    // The index matters only for functions and variables, and the value only for constants; other
    // nodes are settled by their type and children.
    if ((a->type == NODE_FUNCTION || a->type == NODE_VARIABLE) && a->index != b->index) return 1;
    if (a->type == NODE_CONSTANT && a->value != b->value) return 1;
    int count = CompareTrees(a->left, b->left) + CompareTrees(a->right, b->right);
    // The crossed pairing is tried only after the straight one fails, and its count replaces the
    // first. Nested sums and products can therefore be compared several times over.
    if (count != 0 && commutes(a))
        count = CompareTrees(a->left, b->right) + CompareTrees(a->right, b->left);
    return count;
}

// Moves the child's contents into the node instead of relinking, so pointers to the node, among
// them its parent's, stay valid. Without the requested child nothing changes.
extern "C" void ReplaceByChild(BinaryTree* node, int which) {
    if (!node) return;
    BinaryTree* child = which == 0 ? node->left : node->right;
    if (!child) return;
    FreeTree(which == 0 ? node->right : node->left);
    node->type = child->type;
    node->index = child->index;
    node->value = child->value;
    node->nargs = child->nargs;
    node->bracket = child->bracket;
    node->branch = child->branch;
    node->left = child->left;
    node->right = child->right;
    // The grandchildren still point to the child that is about to be released.
    if (node->left) node->left->parent = node;
    if (node->right) node->right->parent = node;
    // Emptied first, so that FreeTree releases the child alone and not the subtrees now owned by
    // the node.
    child->left = nullptr;
    child->right = nullptr;
    FreeTree(child);
}

// The result is raw: x * 3 gives 1 * 3 + x * 0, which LocalSimplifyTree reduces to 3.
extern "C" BinaryTree* DifferentiateBinaryTree(const BinaryTree* node, int variable,
                                               BinaryTree* parent) {
    if (!node) return nullptr;
    Differentiator d(variable);
    const BinaryTree* u = node->left;
    const BinaryTree* v = node->right;
    BinaryTree* result;
    switch (node->type) {
    case NODE_VARIABLE:
        result = number(node->index == variable ? 1.0 : 0.0);
        break;
    case NODE_CONSTANT:
    case NODE_GREATER:
    case NODE_GREATER_EQUAL:
    case NODE_LESS:
    case NODE_LESS_EQUAL:
    case NODE_EQUAL:
    case NODE_NOT_EQUAL:
    case NODE_AND:
    case NODE_OR:
        // Comparisons and logical operators step between 0 and 1 and are flat elsewhere, so their
        // slope is taken as 0.
        result = number(0.0);
        break;
    case NODE_PLUS:
        result = plus(d.of(u), d.of(v));
        break;
    case NODE_MINUS:
        result = minus(d.of(u), d.of(v));
        break;
    case NODE_TIMES:
        result = plus(times(d.of(u), copy(v)), times(copy(u), d.of(v)));
        break;
    case NODE_DIVIDE:
        result = over(minus(times(copy(v), d.of(u)), times(copy(u), d.of(v))), squared(v));
        break;
    case NODE_POWER:
        result = d.ofPower(u, v);
        break;
    case NODE_FUNCTION:
        result = d.ofFunction(node);
        break;
    default:
        msgerr("DifferentiateBinaryTree : tree type (%d) not handled yet.\n", node->type);
        // After the message a constant 0 stands in, so the surrounding rules still receive a
        // complete tree.
        result = number(0.0);
        break;
    }
    return adopt(result, parent);
}

// Skips the dispatch on the node type, so the node must be a function node: ofFunction looks at
// its index alone.
extern "C" BinaryTree* GetFunctionDerivative(const BinaryTree* node, int variable,
                                             BinaryTree* parent) {
    if (!node) return nullptr;
    return adopt(Differentiator(variable).ofFunction(node), parent);
}

// The parent comes first here, and a null node gives a message and a constant 0 where the other
// two entry points return null.
extern "C" BinaryTree* GetAsinDerivative(BinaryTree* parent, const BinaryTree* node, int variable) {
    if (!node) {
        msgerr("Call to GetAsinDerivative with wrong args.\n");
        return adopt(number(0.0), parent);
    }
    return adopt(Differentiator(variable).ofInverse(node), parent);
}
