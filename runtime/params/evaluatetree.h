// The evaluator of expression trees: domain rules with their substitute values, and the
// branches that non-smooth nodes choose in initialising evaluations and hold otherwise.
#ifndef KVN_EVALUATETREE_H
#define KVN_EVALUATETREE_H

#include "params/binarytree.h"

#ifdef __cplusplus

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

// The value of the tree. Node types or functions outside the language end the run.
double EvaluateTree(BinaryTree* tree, const EvaluationContext& context, EvaluationResult& result);

} // namespace kvn

#endif

#endif
