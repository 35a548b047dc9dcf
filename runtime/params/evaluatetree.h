// The evaluator of expression trees: domain rules with their substitute values, and the
// branches that non-smooth nodes choose in initialising evaluations and hold otherwise.
#ifndef KVN_EVALUATETREE_H
#define KVN_EVALUATETREE_H

#include "params/binarytree.h"

#ifdef __cplusplus

#include <vector>

namespace kvn {

// The largest value an evaluation substitutes, with its sign, for an infinite result.
constexpr double kExpressionSubstitute = 1.7976931348623156e305;

struct EvaluationContext {
    const double* values; // one per variable of the tree
    int phase;            // 0 chooses branches afresh; any other holds them
    bool firstCall;       // the first model evaluation, which starts the cycle counts of mod
    bool output;          // the evaluation at a communication time
    int quiet;            // 2 prints no evaluation message and raises no domain change
};

struct EvaluationResult {
    int success = 1; // cleared when a substitute stands in for a value
    int changed = 0; // a held branch no longer matches its operands
};

// One node of a tree laid out for evaluation: it reads the slots of its operands and writes
// its own. The node itself keeps the branch, as the tree's other users expect it there.
struct ExpressionStep {
    unsigned char operation;
    // Which operand is the result of the step just before, taken as it is rather than
    // through its slot: kFirstIsLast or kSecondIsLast, or 0.
    unsigned char last;
    int first;  // the left child's slot; a function's first argument, or a slot holding 0
    int second; // the right child's slot: a function's only or second argument
    int out;
    BinaryTree* node;

    static constexpr unsigned char kFirstIsLast = 1;
    static constexpr unsigned char kSecondIsLast = 2;
};

// A tree laid out once as steps in depth-first order (operands before their node, a
// function's second argument before its first), with the constants in place and the
// variables' slots known: an evaluation copies the variables and walks the array, without
// recursion, set-up or allocation, in the order the messages and held branches need. The
// tree must outlive the program and keep its shape.
class ExpressionProgram {
  public:
    ExpressionProgram() = default;
    // Throws std::bad_alloc.
    explicit ExpressionProgram(BinaryTree* tree);

    // Node types or functions outside the language end the run when their step is reached.
    // A tree of plain operations only (no held branch, no domain rule, no cycle count) gives
    // the same value for the same variables, bit for bit; when a run of it succeeded, the
    // next with the same variables and the same output flag gives that value again without
    // walking the steps, and leaves the result as such a walk would.
    double run(const EvaluationContext& context, EvaluationResult& result);

  private:
    // The steps themselves; kept apart so that a repeated value is given without their set-up.
    [[gnu::noinline]] double walk(const EvaluationContext& context, EvaluationResult& result);
    int place(BinaryTree* node);
    int constant(double value);
    int variable(int index);
    int step(unsigned char operation, int first, int second, BinaryTree* node);

    struct VariableSlot {
        int slot;
        int index;
    };

    std::vector<ExpressionStep> steps_;
    std::vector<VariableSlot> variables_;
    std::vector<double> slots_; // constants filled in once; the rest written by each run
    int root_ = 0;
    bool rootIsLast_ = false; // the root is the last step, whose result is at hand
    int zero_ = -1;           // the slot that stands for an absent child

    bool plain_ = true;       // every step a plain operation of its operands and output flag
    bool repeatable_ = false; // the variable slots hold the variables of a successful run
    bool lastOutput_ = false; // the output flag of that run
    double lastValue_ = 0.0;  // and its value
};

// The value of the tree, laid out for this one evaluation. Node types or functions outside
// the language end the run.
double EvaluateTree(BinaryTree* tree, const EvaluationContext& context, EvaluationResult& result);

} // namespace kvn

#endif

#endif
