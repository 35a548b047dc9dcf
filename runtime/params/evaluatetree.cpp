/*
 * Evaluates an expression tree in two stages: the tree is laid out once as a flat array of steps
 * over numbered slots, then each run copies the variables into their slots and applies the steps
 * in order. Operations with a kink, a jump or a limited domain keep their chosen branch in the
 * tree node itself, so it outlives a run and even the program. A run in phase 0 has to come before
 * the others, because it sets the branches they compare against. Failures and branch changes are
 * only ever added to the caller's result, never reset here. Trees without such operations can
 * answer a repeated run from the value they kept.
 */
#include "params/evaluatetree.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "params/lsqrta.h"
#include "params/modulo.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// About a thousandth of the largest double, so sums of several substitutes still stay finite.
constexpr double kHuge = kvn::kExpressionSubstitute;
constexpr double kSmallestModulus = 1e-6;
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Branch of == and != when the operands are unordered (a NaN).
constexpr int64_t kUnordered = 2;

// What one step of a program does, one operation per node type and function (abs and fabs
// share one).
enum Operation : unsigned char {
    kPlus,
    kMinus,
    kTimes,
    kDivide,
    kPower,
    kGreater,
    kGreaterEqual,
    kLess,
    kLessEqual,
    kEqual,
    kNotEqual,
    kAnd,
    kOr,
    kUndefinedType,
    kSin,
    kCos,
    kTan,
    kAtan,
    kExp,
    kSinh,
    kCosh,
    kTanh,
    kAsinh,
    kAtan2,
    kAbs,
    kSign,
    kMax,
    kMin,
    kFloor,
    kCeil,
    kRound,
    kLsqrta,
    kMod,
    kSqrt,
    kLog,
    kLog10,
    kAsin,
    kAcos,
    kAcosh,
    kAtanh,
    kUndefinedFunction
};

// Operations whose value, and whether they fail, follow from their operands and the output
// flag alone: they hold no branch and change nothing.
bool isPlain(Operation operation) {
    // An operation listed here may be skipped when its inputs repeat, so one that reads or writes
    // the node's branch must stay out. Division and power qualify although they can fail, because
    // a failed run is never reused.
    switch (operation) {
    case kPlus:
    case kMinus:
    case kTimes:
    case kDivide:
    case kPower:
    case kSin:
    case kCos:
    case kTan:
    case kAtan:
    case kExp:
    case kSinh:
    case kCosh:
    case kTanh:
    case kAsinh:
    case kAtan2:
        return true;
    default:
        return false;
    }
}

Operation operatorOperation(int type) {
    switch (type) {
    case NODE_PLUS:
        return kPlus;
    case NODE_MINUS:
        return kMinus;
    case NODE_TIMES:
        return kTimes;
    case NODE_DIVIDE:
        return kDivide;
    case NODE_POWER:
        return kPower;
    case NODE_GREATER:
        return kGreater;
    case NODE_GREATER_EQUAL:
        return kGreaterEqual;
    case NODE_LESS:
        return kLess;
    case NODE_LESS_EQUAL:
        return kLessEqual;
    case NODE_EQUAL:
        return kEqual;
    case NODE_NOT_EQUAL:
        return kNotEqual;
    case NODE_AND:
        return kAnd;
    case NODE_OR:
        return kOr;
    // An unknown type still gets a step, so laying out the tree succeeds and the run ends only
    // when that step is applied.
    default:
        return kUndefinedType;
    }
}

Operation functionOperation(int index) {
    switch (index) {
    case FUNCTION_SIN:
        return kSin;
    case FUNCTION_COS:
        return kCos;
    case FUNCTION_TAN:
        return kTan;
    case FUNCTION_ATAN:
        return kAtan;
    case FUNCTION_EXP:
        return kExp;
    case FUNCTION_SINH:
        return kSinh;
    case FUNCTION_COSH:
        return kCosh;
    case FUNCTION_TANH:
        return kTanh;
    case FUNCTION_ASINH:
        return kAsinh;
    case FUNCTION_ATAN2:
        return kAtan2;
    case FUNCTION_ABS:
    case FUNCTION_FABS:
        return kAbs;
    case FUNCTION_SIGN:
        return kSign;
    case FUNCTION_MAX:
        return kMax;
    case FUNCTION_MIN:
        return kMin;
    case FUNCTION_FLOOR:
        return kFloor;
    case FUNCTION_CEIL:
        return kCeil;
    case FUNCTION_ROUND:
        return kRound;
    case FUNCTION_LSQRTA:
        return kLsqrta;
    case FUNCTION_MOD:
        return kMod;
    case FUNCTION_SQRT:
        return kSqrt;
    case FUNCTION_LOG:
        return kLog;
    case FUNCTION_LOG10:
        return kLog10;
    case FUNCTION_ASIN:
        return kAsin;
    case FUNCTION_ACOS:
        return kAcos;
    case FUNCTION_ACOSH:
        return kAcosh;
    case FUNCTION_ATANH:
        return kAtanh;
    default:
        return kUndefinedFunction;
    }
}

class Evaluator {
  public:
    Evaluator(const kvn::EvaluationContext& context, kvn::EvaluationResult& result)
        : context_(context), result_(result) {}

    // a and b as the walk of the tree has them: the left and right operand, or a function's
    // first (0 when absent) and its only or second argument.
    double apply(const kvn::ExpressionStep& step, double a, double b);

  private:
    double divide(double a, double b);
    double power(double base, double exponent);
    double wrap(BinaryTree* node, double a, double b);
    double domain(BinaryTree* node, double x, int64_t side, bool inside, double value,
                  const char* name);

    // The branch in force: chosen from the operands in phase 0, held and compared otherwise.
    int64_t hold(BinaryTree* node, int64_t side) {
        // Outside phase 0 the stored side wins over the fresh one. If a > b was held as 1 and the
        // operands are now 2 and 3, side is 0: the change is flagged, yet 1 is returned, so the
        // expression stays on its old branch until the next initialising run.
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
        // With 2 held and 3.1 now passed to floor, whole is 3: the change is raised and 2 is
        // returned.
        double held = std::bit_cast<double>(node->branch);
        // NaN differs from itself, so two NaNs are matched explicitly; otherwise a held NaN would
        // report a change on every run.
        if (!(held == whole || (std::isnan(held) && std::isnan(whole)))) result_.changed = 1;
        return held;
    }

    bool initialising() const { return context_.phase == 0; }
    bool loud() const { return context_.quiet < 2; }

    void fail() { result_.success = 0; }

    const kvn::EvaluationContext& context_;
    kvn::EvaluationResult& result_;
};

// The cases in apply that call this return no value, so control must not come back from here.
[[noreturn]] void undefined(const char* format, int value) {
    msgerr(format, value);
    msgerr("\nTerminating program.\n");
    terminaterun(1);
}

double Evaluator::apply(const kvn::ExpressionStep& step, double a, double b) {
    BinaryTree* node = step.node;
    switch (step.operation) {
    case kPlus:
        return a + b;
    case kMinus:
        return a - b;
    case kTimes:
        return a * b;
    case kDivide:
        return divide(a, b);
    case kPower:
        return power(a, b);
    case kGreater:
        return static_cast<double>(hold(node, a > b));
    case kGreaterEqual:
        return static_cast<double>(hold(node, a >= b));
    case kLess:
        return static_cast<double>(hold(node, a < b));
    case kLessEqual:
        return static_cast<double>(hold(node, a <= b));
    case kEqual:
    case kNotEqual: {
        // Three sides are kept rather than equal or not: going from a > b to a < b raises a change
        // although == gives 0 both times. With a NaN all three comparisons are false, the side is
        // 2, and so == gives 0 and != gives 1.
        int64_t side = a > b ? 1 : a < b ? -1 : a == b ? 0 : kUnordered;
        bool equal = hold(node, side) == 0;
        return (step.operation == kEqual) == equal ? 1.0 : 0.0;
    }
    case kAnd:
        // Both operands were computed by earlier steps, so there is no short circuit: an error in
        // the right one is reported even when the left is 0. A NaN counts as true, since it
        // differs from 0.
        return static_cast<double>(hold(node, a != 0.0 && b != 0.0));
    case kOr:
        return static_cast<double>(hold(node, a != 0.0 || b != 0.0));
    case kSin:
        return std::sin(b);
    case kCos:
        return std::cos(b);
    case kTan:
        return std::tan(b);
    case kAtan:
        return std::atan(b);
    case kExp:
        return std::exp(b);
    case kSinh:
        return std::sinh(b);
    case kCosh:
        return std::cosh(b);
    case kTanh:
        return std::tanh(b);
    case kAsinh:
        return std::asinh(b);
    case kAtan2:
        return std::atan2(a, b);
    case kAbs:
        // The held side picks the formula, not the current sign. With 1 held and b now -0.5 the
        // result is -0.5, which continues the old line smoothly while the change is flagged.
        return hold(node, b >= 0.0) == 1 ? b : -b;
    case kSign:
        // The magnitude comes from a and the sign from b; a b of zero, even -0, counts as
        // positive.
        return hold(node, b >= 0.0) == 1 ? std::fabs(a) : -std::fabs(a);
    case kMax:
    case kMin: {
        // The branch records which argument wins, and a tie goes to the first. For 3 and 5 the
        // side is -1, so max gives b = 5 and min gives a = 3. While held, the same argument is
        // returned even after the other has overtaken it.
        bool firstWins = hold(node, a >= b ? 1 : -1) == 1;
        if (step.operation == kMax) return firstWins ? a : b;
        return firstWins ? b : a;
    }
    case kFloor:
        return holdWhole(node, std::floor(b));
    case kCeil:
        return holdWhole(node, std::ceil(b));
    case kRound:
        return holdWhole(node, roundhalfup(&b));
    case kLsqrta: {
        int region = static_cast<int>(node->branch);
        // A local flag, so that a change raised by an earlier step is kept when this one reports
        // none.
        bool changed = false;
        double root = kvn::signedRootInPhase(a, b, region, context_.phase, changed);
        node->branch = region;
        if (changed) result_.changed = 1;
        return root;
    }
    case kMod:
        return wrap(node, a, b);
    case kSqrt:
        if (b >= 0.0) return domain(node, b, 1, true, std::sqrt(b), "sqrt");
        // The substitute mirrors the root through the origin: -4 gives -2. A NaN also lands here,
        // as in the last line of the other limited functions, and domain then returns NaN instead
        // of the value passed.
        return domain(node, b, -1, false, -std::sqrt(-b), "sqrt");
    case kLog:
        if (b > 0.0) return domain(node, b, 1, true, std::log(b), "log");
        return domain(node, b, -1, false, -kHuge, "log");
    case kLog10:
        if (b > 0.0) return domain(node, b, 1, true, std::log10(b), "log10");
        return domain(node, b, -1, false, -kHuge, "log10");
    case kAsin:
        // Side 0 is the domain, 1 lies above it and -1 below. Outside, the argument is clamped to
        // the nearer end, so 1.2 gives asin(1), without a jump at the border.
        if (b >= -1.0 && b <= 1.0) return domain(node, b, 0, true, std::asin(b), "asin");
        if (b > 1.0) return domain(node, b, 1, false, std::asin(1.0), "asin");
        return domain(node, b, -1, false, std::asin(-1.0), "asin");
    case kAcos:
        if (b >= -1.0 && b <= 1.0) return domain(node, b, 0, true, std::acos(b), "acos");
        if (b > 1.0) return domain(node, b, 1, false, std::acos(1.0), "acos");
        return domain(node, b, -1, false, std::acos(-1.0), "acos");
    case kAcosh:
        if (b >= 1.0) return domain(node, b, 0, true, std::acosh(b), "acosh");
        return domain(node, b, -1, false, 0.0, "acosh");
    case kAtanh:
        // The ends are excluded, unlike those of asin, because atanh is infinite at 1 and -1.
        if (b > -1.0 && b < 1.0) return domain(node, b, 0, true, std::atanh(b), "atanh");
        if (b >= 1.0) return domain(node, b, 1, false, kHuge, "atanh");
        return domain(node, b, -1, false, -kHuge, "atanh");
    case kUndefinedFunction:
        undefined("\nEvaluateTree : function index %d not defined.", node->index);
    default:
        undefined("\nEvaluateTree : tree type %d not defined.", node->type);
    }
}

double Evaluator::divide(double a, double b) {
    if (b != 0.0) return a / b;
    if (loud()) msgerr("\n\nExpression evaluation error : attempt to divide by zero.\n");
    fail();
    // The numerator gives the sign, and a zero numerator falls on the negative side: 0 / 0 gives
    // -kHuge.
    return a <= 0.0 ? -kHuge : kHuge;
}

double Evaluator::power(double base, double exponent) {
    if (exponent == 0.0 && base != 0.0) return 1.0;
    double raised = std::pow(base, exponent);
    if (std::isfinite(raised)) return raised;
    // Failure is recorded only at an output time and only while no branch change has been raised;
    // the substitute below is returned either way. So 0 to the power -1 gives kHuge, and -8 to the
    // power 0.5, a NaN, gives 0.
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
    // Works on a copy of the cycle count, so a refused wrap leaves the node's count as it was.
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
    // A valid argument records its side in any phase and raises no change, even when the held side
    // was outside.
    if (inside) {
        node->branch = side;
        return value;
    }
    // A NaN has no side, so it never moves the branch or raises a change; only an initialising run
    // counts it as a failure.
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

} // namespace

kvn::ExpressionProgram::ExpressionProgram(BinaryTree* tree) {
    root_ = place(tree);
    // A lone variable or constant makes no step, so its value has to be read from its slot.
    rootIsLast_ = !steps_.empty() && steps_.back().out == root_;
}

int kvn::ExpressionProgram::constant(double value) {
    // Slots are named by index, not by pointer, because the vector may move as it grows. Callers
    // also use this to reserve a slot that a run will fill.
    slots_.push_back(value);
    return static_cast<int>(slots_.size() - 1);
}

int kvn::ExpressionProgram::variable(int index) {
    // Repeated uses of a variable share one slot, so each run copies and compares it once.
    for (const VariableSlot& known : variables_)
        if (known.index == index) return known.slot;
    int slot = constant(0.0);
    variables_.push_back({slot, index});
    return slot;
}

int kvn::ExpressionProgram::step(unsigned char operation, int first, int second, BinaryTree* node) {
    // Must be worked out before the new step is appended, while back() is still the previous one.
    // In a*b + c the sum takes its first operand directly; in a*b + c*d it takes the second
    // directly and reads the first from its slot.
    unsigned char last = 0;
    if (!steps_.empty() && steps_.back().out == first) last = ExpressionStep::kFirstIsLast;
    if (!steps_.empty() && steps_.back().out == second) last = ExpressionStep::kSecondIsLast;
    int out = constant(0.0);
    steps_.push_back({operation, last, first, second, out, node});
    // One such step rules out reuse for the whole program.
    if (!isPlain(static_cast<Operation>(operation))) plain_ = false;
    return out;
}

// The depth-first walk that evaluation needs, done once: an absent child is worth 0, a max
// or min link without a left child is its argument.
int kvn::ExpressionProgram::place(BinaryTree* node) {
    if (!node) {
        // All absent children share this slot; no step writes to it, so it stays 0.
        if (zero_ < 0) zero_ = constant(0.0);
        return zero_;
    }
    switch (node->type) {
    case NODE_VARIABLE:
        return variable(node->index);
    case NODE_CONSTANT:
        return constant(node->value);
    case NODE_FUNCTION: {
        int second = place(node->right);
        bool chain = node->index == FUNCTION_MAX || node->index == FUNCTION_MIN;
        // The link adds no step and leaves its branch alone. Treating the absent child as 0 would
        // turn a max over -3 alone into 0.
        if (!node->left && chain) return second;
        int first = place(node->left);
        return step(functionOperation(node->index), first, second, node);
    }
    default: {
        // Since an absent child is 0, a minus without a left child computes 0 - b.
        int first = place(node->left);
        int second = place(node->right);
        return step(operatorOperation(node->type), first, second, node);
    }
    }
}

double kvn::ExpressionProgram::run(const EvaluationContext& context, EvaluationResult& result) {
    if (plain_) {
        const double* slots = slots_.data();
        // Compared as bits: -0 and 0 may give different values, and a NaN equals itself.
        bool same = repeatable_ && context.output == lastOutput_;
        for (size_t k = 0; same && k < variables_.size(); ++k) {
            const VariableSlot& known = variables_[k];
            same = std::bit_cast<uint64_t>(slots[known.slot]) ==
                   std::bit_cast<uint64_t>(context.values[known.index]);
        }
        if (same) return lastValue_;
    }
    return walk(context, result);
}

double kvn::ExpressionProgram::walk(const EvaluationContext& context, EvaluationResult& result) {
    double* slots = slots_.data();
    for (const VariableSlot& known : variables_) slots[known.slot] = context.values[known.index];
    Evaluator evaluator(context, result);
    // The result of a step is kept at hand for the next, which mostly takes it as an
    // operand: no wait for it to come back from its slot.
    double last = 0.0;
    for (const ExpressionStep& next : steps_) {
        double a = next.last == ExpressionStep::kFirstIsLast ? last : slots[next.first];
        double b = next.last == ExpressionStep::kSecondIsLast ? last : slots[next.second];
        last = evaluator.apply(next, a, b);
        // Stored even when the next step takes it from last, since a step further on may be the
        // one that reads it.
        slots[next.out] = last;
    }
    double value = rootIsLast_ ? last : slots[root_];
    if (plain_) {
        // A change already raised spares a power its failure: such a run is not repeated.
        repeatable_ = result.success != 0 && !result.changed;
        lastOutput_ = context.output;
        lastValue_ = value;
    }
    return value;
}

double kvn::EvaluateTree(BinaryTree* tree, const EvaluationContext& context,
                         EvaluationResult& result) {
    // The program is dropped after the call, so no value is ever reused here, but held branches
    // survive in the tree's nodes. Only the layout allocates, hence the try block around it alone.
    ExpressionProgram program;
    try {
        program = ExpressionProgram(tree);
    } catch (const std::bad_alloc&) {
        memoryerror("EvaluateTree");
    }
    return program.run(context, result);
}
