// The expression rules that differ between the two run-time revisions, checked from a suite
// built for either: the current revision simplifies every compiled tree and reuses released
// registry entries, the earlier one does neither.
#ifndef KVN_TESTS_REVISIONEXPRESSIONS_H
#define KVN_TESTS_REVISIONEXPRESSIONS_H

namespace kvntest {

void expectExpressionRulesOfRevision(bool earlier);

} // namespace kvntest

#endif
