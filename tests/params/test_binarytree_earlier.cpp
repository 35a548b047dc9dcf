// The expression rules of the earlier run-time revision: this suite is built as a program of
// that revision is.
#include "kvntest.h"
#include "revisionexpressions.h"

extern "C" const int kvnRuntimeEarlierRevision = 1;

namespace {

class EarlierRevisionExpressions : public kvntest::RuntimeTest {};

TEST_F(EarlierRevisionExpressions, TreesAreStoredAsBuiltAndEveryExpressionTakesANewEntry) {
    kvntest::expectExpressionRulesOfRevision(true);
}

} // namespace
