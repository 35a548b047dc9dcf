/*
 * Keeps compiled expressions in a process-wide table and hands out integer indexes for them.
 * CheckExpression compiles a text and store places the tree in a vacant or new entry; later calls
 * find the entry through recordOf, and evaluate runs the program laid out from its tree. First and
 * second derivative trees are built from the entry's tree on the first request and then kept
 * beside it. The table, the quiet level and the cleanup flag are shared by all callers, and the
 * end-of-run callback resets them.
 */
#include "params/binarytreerecord.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/monitorstatus.h"
#include "engine/revision.h"
#include "params/binarytree.h"
#include "params/evaluatetree.h"
#include "params/globalparams.h"
#include "params/simplifytree.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds root as a plain pointer, so a copy of a HeldTree shares the nodes; the registry entry is
// their one owner and releases them through freeTrees or FreeBinaryTreeRecord.
struct HeldTree {
    BinaryTree* root = nullptr;
    kvn::ExpressionProgram program; // the root laid out once, for every evaluation
    // A tree's first evaluation chooses its branches, whatever the phase: a derivative
    // built in the middle of a step, or a one-shot evaluation, has none to hold yet.
    bool branchesChosen = false;
};

// Gives the held tree its root and the root's program; the tree is the registry's already,
// so that a failed allocation, which ends the run, leaves it to the end-of-run release.
void hold(HeldTree& held, BinaryTree* root) {
    // The previous root is overwritten without being freed, so a caller replacing a tree must
    // release the old one first. branchesChosen falls back to false because the new tree has no
    // branches yet.
    held = HeldTree{root, {}, false};
    try {
        held.program = kvn::ExpressionProgram(root);
    } catch (const std::bad_alloc&) {
        memoryerror("BuildTree");
    }
}

// An entry's index is its position in the registry and must stay fixed while the caller holds it,
// so releasing an entry empties it in place instead of erasing it.
struct BinaryTreeRecord {
    std::vector<std::string> names;
    HeldTree tree;                // no root: a free entry
    std::vector<HeldTree> first;  // by variable index, once a first derivative is asked for
    std::vector<HeldTree> second; // packed upper triangle, once a second one is asked for

    int n() const { return static_cast<int>(names.size()); }
};

// Adding an entry may move the others, so a reference to a record must not be kept across a call
// to store.
std::vector<BinaryTreeRecord> registry;
int quietLevel = 0;
bool cleanupRegistered = false;

// Slots that were never asked for still have a null root here. The swap leaves the vector empty,
// which makes slotOf size it again when the entry is reused with another number of variables.
void freeTrees(std::vector<HeldTree>& trees) {
    for (HeldTree& held : trees) FreeTree(held.root);
    std::vector<HeldTree>().swap(trees);
}

void FreeBinaryTreeRecord(BinaryTreeRecord& record) {
    freeTrees(record.first);
    freeTrees(record.second);
    std::vector<std::string>().swap(record.names);
    FreeTree(record.tree.root);
    // The null root is what marks the entry as vacant for store and as released for recordOf.
    record.tree = HeldTree{};
}

// Clearing cleanupRegistered lets a later run in the same process register the callback again.
void freeAtEnd(int, void*) {
    FreeAllBinaryTrees();
    quietLevel = 0;
    cleanupRegistered = false;
}

void registerCleanup() {
    if (cleanupRegistered) return;
    cleanupRegistered = true;
    KvncallAtEnd(freeAtEnd, nullptr);
}

// Takes ownership of the tree and returns its index. With three entries of which entry 1 is
// released, the new tree goes to index 1; with none released it goes to index 3.
int store(BinaryTree* tree, std::vector<std::string> names) {
    // The earlier revision never hands a released entry out again.
    auto vacant =
        kvnEarlierRevision()
            ? registry.end()
            : std::find_if(registry.begin(), registry.end(),
                           [](const BinaryTreeRecord& record) { return !record.tree.root; });
    // Computed before the registry grows, since emplace_back invalidates the iterator; for end()
    // it is the old size, which is the position of the entry about to be added.
    size_t index = static_cast<size_t>(vacant - registry.begin());
    try {
        if (vacant == registry.end()) {
            registerCleanup();
            registry.emplace_back();
        }
    } catch (const std::bad_alloc&) {
        // No entry owns the tree yet, so it has to be released here.
        FreeTree(tree);
        memoryerror("BuildTree");
    }
    BinaryTreeRecord& record = registry[index];
    record.names = std::move(names);
    hold(record.tree, tree);
    return static_cast<int>(index);
}

// The entry of a valid index: in range and not released.
BinaryTreeRecord* recordOf(const int* index) {
    if (!index || *index < 0 || static_cast<size_t>(*index) >= registry.size()) return nullptr;
    BinaryTreeRecord& record = registry[static_cast<size_t>(*index)];
    return record.tree.root ? &record : nullptr;
}

// A null index pointer is reported as -1.
void reportInvalid(const char* caller, const int* index) {
    msgerr("Call to %s with invalid index %d\n", caller, index ? *index : -1);
    msgerr("No binary tree created with this index\n");
}

void PrintExpressionVariables(const BinaryTreeRecord& record, const double* values) {
    msgerr("Expression variables values :\n");
    for (int i = 0; i < record.n(); ++i) msgerr("%s = %lf\n", record.names[i].c_str(), values[i]);
}

// Phase 0 is passed until the tree has been run once, and the real phase afterwards. The flag
// belongs to the tree, so a derivative built late makes its own first choice even when the
// expression itself was evaluated long before.
double evaluate(HeldTree& held, const double* values, kvn::EvaluationResult& result) {
    kvn::EvaluationContext context{values, held.branchesChosen ? GetDisconPhase() : 0,
                                   isfirstcall() != 0, getmonitorstatus() != 0, quietLevel};
    double value = held.program.run(context, result);
    held.branchesChosen = true;
    if (result.changed) RaiseDiscon(&result.changed);
    return value;
}

// expeval and the derivative entries: the value into result, the listing on a failure.
int evaluateInto(const BinaryTreeRecord& record, HeldTree& held, const double* values,
                 double* result) {
    // The value is stored even when the evaluation failed, so the caller has to look at the
    // returned flag to tell a substitute from a proper value.
    kvn::EvaluationResult outcome;
    *result = evaluate(held, values, outcome);
    if (!outcome.success && quietLevel < 2) PrintExpressionVariables(record, values);
    return outcome.success;
}

// The variable is 0-based, unlike the directions of the public entries. The source tree is left as
// it is and the caller owns the result.
BinaryTree* derivative(const BinaryTree* tree, int variable) {
    BinaryTree* result = DifferentiateBinaryTree(tree, variable, nullptr);
    LocalSimplifyTree(result);
    return result;
}

// Sizes the whole vector at the first request and never again until the entry is released, so
// slots keep their place. The build callback runs only for a slot without a root.
template <typename Build>
HeldTree& slotOf(std::vector<HeldTree>& slots, size_t count, size_t slot, Build build) {
    try {
        if (slots.empty()) slots.resize(count);
    } catch (const std::bad_alloc&) {
        memoryerror("BuildTree");
    }
    HeldTree& held = slots[slot];
    if (!held.root) hold(held, build());
    return held;
}

} // namespace

extern "C" int CheckExpression(const char* text, int n, const char* const* names, int checkNames) {
    std::vector<std::string> used;
    BinaryTree* tree =
        kvn::compileExpression(text, n, names, checkNames, kvn::globalParameterConstants, used);
    if (!tree) return -1;
    return store(tree, std::move(used));
}

extern "C" int expinit(const char* text, int n, const char* const* names) {
    return CheckExpression(text, n, names, 1);
}

extern "C" int expinitd(const char* text, int n, const char* const* names, const int* count,
                        const int* directions) {
    // The plain expression is stored first, so each failure below must release the entry again
    // before returning -1.
    int index = CheckExpression(text, n, names, 1);
    if (index < 0) return -1;
    BinaryTreeRecord& record = registry[static_cast<size_t>(index)];
    int listed = count ? *count : 0;
    if (listed > 0 && !directions) {
        msgerr("Call to expinitd without derivation indexes\n");
        expfree(&index);
        return -1;
    }
    // All directions are checked before the first differentiation, so a bad one later in the list
    // is found while the tree is still whole.
    for (int k = 0; k < listed; ++k) {
        if (directions[k] < 1 || directions[k] > record.n()) {
            msgerr("The derivation index %d is %d and is out of range [1,%d]", k + 1, directions[k],
                   record.n());
            expfree(&index);
            return -1;
        }
    }
    for (int k = 0; k < listed; ++k) {
        // The derivative is built before its source is freed. Directions 1 and 2 give the
        // derivative by the first variable, then that result by the second.
        BinaryTree* next = DifferentiateBinaryTree(record.tree.root, directions[k] - 1, nullptr);
        FreeTree(record.tree.root);
        record.tree.root = next;
    }
    // The program laid out by store belongs to the undifferentiated tree and has to be replaced by
    // one for the final root.
    if (listed > 0) hold(record.tree, record.tree.root);
    return index;
}

extern "C" double EvaluateExpression(int index, const double* values) {
    BinaryTreeRecord* record = recordOf(&index);
    if (!record) {
        reportInvalid("EvaluateExpression", &index);
        msgerr("Terminating Program\n");
        // The lines below use record without another test, so they count on the run ending here.
        terminaterun(1);
    }
    kvn::EvaluationResult outcome;
    // The outcome is not passed on: this entry has no way to tell its caller that a substitute was
    // used.
    return evaluate(record->tree, values, outcome);
}

extern "C" int expeval(const int* index, const double* values, double* result) {
    BinaryTreeRecord* record = recordOf(index);
    if (!record) {
        reportInvalid("expeval", index);
        return 0;
    }
    return evaluateInto(*record, record->tree, values, result);
}

extern "C" int expevald(const int* index, const int* direction, const double* values,
                        double* result) {
    BinaryTreeRecord* record = recordOf(index);
    if (!record) {
        reportInvalid("expevald", index);
        return 0;
    }
    int n = record->n();
    if (*direction < 1 || *direction > n) {
        msgerr("Call to expevald with invalid derivation index %d\n", *direction);
        return 0;
    }
    int variable = *direction - 1;
    // The slot is the 0-based variable index, and the tree is differentiated only if that slot is
    // still empty.
    HeldTree& held = slotOf(record->first, static_cast<size_t>(n), static_cast<size_t>(variable),
                            [&] { return derivative(record->tree.root, variable); });
    return evaluateInto(*record, held, values, result);
}

extern "C" int expevald2(const int* index, const int* directions, const double* values,
                         double* result) {
    BinaryTreeRecord* record = recordOf(index);
    if (!record) {
        reportInvalid("expevald2", index);
        return 0;
    }
    int n = record->n();
    int d1 = directions[0], d2 = directions[1];
    if (d1 < 1 || d1 > n || d2 < 1 || d2 > n) {
        msgerr("Call to expevald2 with invalid derivation indexes (%d and %d)\n", d1, d2);
        return 0;
    }
    // (d1, d2) and (d2, d1) share one slot of the packed upper triangle.
    size_t p = static_cast<size_t>(std::min(d1, d2) - 1);
    size_t q = static_cast<size_t>(std::max(d1, d2) - 1);
    size_t size = static_cast<size_t>(n);
    // Row p starts after the longer rows above it. For n = 3 the pairs (1,1), (1,2), (1,3), (2,2),
    // (2,3), (3,3) take slots 0 to 5; (3,2) gives p = 1, q = 2 and 3 + 2 - 1 = 4.
    size_t slot = p * size + q - p * (p + 1) / 2;
    HeldTree& held = slotOf(record->second, size * (size + 1) / 2, slot, [&] {
        // The intermediate derivative is built for this purpose alone and freed, neither taken
        // from nor put into the first-derivative slots.
        BinaryTree* once = derivative(record->tree.root, static_cast<int>(p));
        BinaryTree* twice = derivative(once, static_cast<int>(q));
        FreeTree(once);
        return twice;
    });
    return evaluateInto(*record, held, values, result);
}

extern "C" int expsetquieteval(const int* level) {
    if (!level || *level < 0 || *level > 2) {
        msgerr("Call to expsetquieteval requires flag value in range [0,2].\n");
        return 0;
    }
    // Needed even when no expression exists, so that the level returns to 0 at the end of the run.
    registerCleanup();
    quietLevel = *level;
    return 1;
}

extern "C" int expgetquieteval(void) {
    return quietLevel;
}

extern "C" int expfree(const int* index) {
    BinaryTreeRecord* record = recordOf(index);
    if (!record) {
        reportInvalid("expfree", index);
        return 0;
    }
    FreeBinaryTreeRecord(*record);
    return 1;
}

// Dropping the vector as well makes the next stored expression start again at index 0.
extern "C" void FreeAllBinaryTrees(void) {
    for (BinaryTreeRecord& record : registry) FreeBinaryTreeRecord(record);
    std::vector<BinaryTreeRecord>().swap(registry);
}
