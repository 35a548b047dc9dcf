#include "params/evaluatetree.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "params/lsqrta.h"
#include "params/modulo.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kHuge = kvn::kExpressionSubstitute;
constexpr double kSmallestModulus = 1e-6;
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Branch of == and != when the operands are unordered (a NaN).
constexpr int64_t kUnordered = 2;

class Evaluator {
  public:
    Evaluator(const kvn::EvaluationContext& context, kvn::EvaluationResult& result)
        : context_(context), result_(result) {}

    double value(BinaryTree* node);

  private:
    double function(BinaryTree* node);
    double divide(double a, double b);
    double power(double base, double exponent);
    double wrap(BinaryTree* node, double a, double b);
    double domain(BinaryTree* node, double x, int64_t side, bool inside, double value,
                  const char* name);

    // The branch in force: chosen from the operands in phase 0, held and compared otherwise.
    int64_t hold(BinaryTree* node, int64_t side) {
        if (initialising())
            node->branch = side;
        else if (node->branch != side)
            result_.changed = 1;
        return node->branch;
    }

    // floor, ceil and round hold a whole number: the field keeps the bits of the double,
    // which no value overflows.
    double holdWhole(BinaryTree* node, double whole) {
        if (initialising()) {
            node->branch = std::bit_cast<int64_t>(whole);
            return whole;
        }
        double held = std::bit_cast<double>(node->branch);
        if (!(held == whole || (std::isnan(held) && std::isnan(whole)))) result_.changed = 1;
        return held;
    }

    bool initialising() const { return context_.phase == 0; }
    bool loud() const { return context_.quiet < 2; }

    void fail() { result_.success = 0; }

    const kvn::EvaluationContext& context_;
    kvn::EvaluationResult& result_;
};

[[noreturn]] void undefined(const char* format, int value) {
    msgerr(format, value);
    msgerr("\nTerminating program.\n");
    terminaterun(1);
}

double Evaluator::value(BinaryTree* node) {
    if (!node) return 0.0;
    switch (node->type) {
    case NODE_VARIABLE:
        return context_.values[node->index];
    case NODE_CONSTANT:
        return node->value;
    case NODE_FUNCTION:
        return function(node);
    default:
        break;
    }
    double a = value(node->left);
    double b = value(node->right);
    switch (node->type) {
    case NODE_PLUS:
        return a + b;
    case NODE_MINUS:
        return a - b;
    case NODE_TIMES:
        return a * b;
    case NODE_DIVIDE:
        return divide(a, b);
    case NODE_POWER:
        return power(a, b);
    case NODE_GREATER:
        return static_cast<double>(hold(node, a > b));
    case NODE_GREATER_EQUAL:
        return static_cast<double>(hold(node, a >= b));
    case NODE_LESS:
        return static_cast<double>(hold(node, a < b));
    case NODE_LESS_EQUAL:
        return static_cast<double>(hold(node, a <= b));
    case NODE_EQUAL:
    case NODE_NOT_EQUAL: {
        int64_t side = a > b ? 1 : a < b ? -1 : a == b ? 0 : kUnordered;
        bool equal = hold(node, side) == 0;
        return (node->type == NODE_EQUAL) == equal ? 1.0 : 0.0;
    }
    case NODE_AND:
        return static_cast<double>(hold(node, a != 0.0 && b != 0.0));
    case NODE_OR:
        return static_cast<double>(hold(node, a != 0.0 || b != 0.0));
    default:
        undefined("\nEvaluateTree : tree type %d not defined.", node->type);
    }
}

double Evaluator::divide(double a, double b) {
    if (b != 0.0) return a / b;
    if (loud()) msgerr("\n\nExpression evaluation error : attempt to divide by zero.\n");
    fail();
    return a <= 0.0 ? -kHuge : kHuge;
}

double Evaluator::power(double base, double exponent) {
    if (exponent == 0.0 && base != 0.0) return 1.0;
    double raised = std::pow(base, exponent);
    if (std::isfinite(raised)) return raised;
    if (context_.output && !result_.changed) {
        if (loud())
            msgerr("\n\nExpression evaluation error : unable to raise %lf to power %lf\n", base,
                   exponent);
        fail();
    }
    if (std::isnan(raised)) return 0.0;
    return raised > 0.0 ? kHuge : -kHuge;
}

// mod(a, b) wraps a into [0, b); the node's field holds the cycle count as the bits of a
// double.
double Evaluator::wrap(BinaryTree* node, double a, double b) {
    if (context_.output && b < kSmallestModulus) {
        if (loud())
            msgerr("\n\nExpression evaluation error : too small or negative modulo %f\n", b);
        fail();
        return a;
    }
    double counter = std::bit_cast<double>(node->branch);
    kvn::ModuloResult wrapped =
        kvn::wrapModulo(a, 0.0, 0.0, b, counter, context_.phase, context_.firstCall);
    if (wrapped.refused) {
        if (loud())
            msgerr("\n\nExpression evaluation error : unable to compute mod(%lf,%lf)\n", a, b);
        fail();
        return a;
    }
    node->branch = std::bit_cast<int64_t>(counter);
    if (wrapped.outside) result_.changed = 1;
    return wrapped.value;
}

// A function outside its domain gives its substitute; only an initialising evaluation
// reports it and moves the branch there, the others report a change of side.
double Evaluator::domain(BinaryTree* node, double x, int64_t side, bool inside, double value,
                         const char* name) {
    if (inside) {
        node->branch = side;
        return value;
    }
    bool unordered = std::isnan(x);
    if (initialising()) {
        if (loud())
            msgerr("\n\nExpression evaluation error : unable to compute %s(%lf)\n", name, x);
        fail();
        if (!unordered) node->branch = side;
    } else if (!unordered && loud() && node->branch != side) {
        result_.changed = 1;
    }
    return unordered ? kNotANumber : value;
}

double Evaluator::function(BinaryTree* node) {
    // The only or the second argument first: the order their messages come in.
    double b = value(node->right);
    double a = node->left ? value(node->left) : 0.0;
    switch (node->index) {
    case FUNCTION_SIN:
        return std::sin(b);
    case FUNCTION_COS:
        return std::cos(b);
    case FUNCTION_TAN:
        return std::tan(b);
    case FUNCTION_ATAN:
        return std::atan(b);
    case FUNCTION_EXP:
        return std::exp(b);
    case FUNCTION_SINH:
        return std::sinh(b);
    case FUNCTION_COSH:
        return std::cosh(b);
    case FUNCTION_TANH:
        return std::tanh(b);
    case FUNCTION_ASINH:
        return std::asinh(b);
    case FUNCTION_ATAN2:
        return std::atan2(a, b);
    case FUNCTION_ABS:
    case FUNCTION_FABS:
        return hold(node, b >= 0.0) == 1 ? b : -b;
    case FUNCTION_SIGN:
        return hold(node, b >= 0.0) == 1 ? std::fabs(a) : -std::fabs(a);
    case FUNCTION_MAX:
    case FUNCTION_MIN: {
        if (!node->left) return b;
        bool firstWins = hold(node, a >= b ? 1 : -1) == 1;
        if (node->index == FUNCTION_MAX) return firstWins ? a : b;
        return firstWins ? b : a;
    }
    case FUNCTION_FLOOR:
        return holdWhole(node, std::floor(b));
    case FUNCTION_CEIL:
        return holdWhole(node, std::ceil(b));
    case FUNCTION_ROUND:
        return holdWhole(node, roundhalfup(&b));
    case FUNCTION_LSQRTA: {
        int region = static_cast<int>(node->branch);
        bool changed = false;
        double root = kvn::signedRootInPhase(a, b, region, context_.phase, changed);
        node->branch = region;
        if (changed) result_.changed = 1;
        return root;
    }
    case FUNCTION_MOD:
        return wrap(node, a, b);
    case FUNCTION_SQRT:
        if (b >= 0.0) return domain(node, b, 1, true, std::sqrt(b), "sqrt");
        return domain(node, b, -1, false, -std::sqrt(-b), "sqrt");
    case FUNCTION_LOG:
    case FUNCTION_LOG10: {
        bool ten = node->index == FUNCTION_LOG10;
        const char* name = ten ? "log10" : "log";
        if (b > 0.0) return domain(node, b, 1, true, ten ? std::log10(b) : std::log(b), name);
        return domain(node, b, -1, false, -kHuge, name);
    }
    case FUNCTION_ASIN:
    case FUNCTION_ACOS: {
        bool sine = node->index == FUNCTION_ASIN;
        auto arc = [sine](double x) { return sine ? std::asin(x) : std::acos(x); };
        const char* name = sine ? "asin" : "acos";
        if (b >= -1.0 && b <= 1.0) return domain(node, b, 0, true, arc(b), name);
        if (b > 1.0) return domain(node, b, 1, false, arc(1.0), name);
        return domain(node, b, -1, false, arc(-1.0), name);
    }
    case FUNCTION_ACOSH:
        if (b >= 1.0) return domain(node, b, 0, true, std::acosh(b), "acosh");
        return domain(node, b, -1, false, 0.0, "acosh");
    case FUNCTION_ATANH:
        if (b > -1.0 && b < 1.0) return domain(node, b, 0, true, std::atanh(b), "atanh");
        if (b >= 1.0) return domain(node, b, 1, false, kHuge, "atanh");
        return domain(node, b, -1, false, -kHuge, "atanh");
    default:
        undefined("\nEvaluateTree : function index %d not defined.", node->index);
    }
}

} // namespace

double kvn::EvaluateTree(BinaryTree* tree, const EvaluationContext& context,
                         EvaluationResult& result) {
    return Evaluator(context, result).value(tree);
}
