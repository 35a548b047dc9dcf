// The sampled test model tfinalsample_ (tests/models/finalsample) on the direct solver, the
// iterative solver (tfinalsamplek_) and the explicit integrator (tfinalsamplex_): x' = 1
// from 0, a hold s of x taken at sample instants summed 0.1 by 0.1, and v' = s.
#ifndef KVN_TESTS_FINALSAMPLEMODEL_H
#define KVN_TESTS_FINALSAMPLEMODEL_H

#include <string>

namespace kvntest {

struct FinalSampleCase {
    double finalTime;
    const char* where; // where the final time lies against the summed sample instants
};

// Final times between, on, after and before the summed sample instants: the sum of 0.1s
// drifts from the multiples of 0.1 by a few units in the last place.
inline constexpr FinalSampleCase kFinalSampleCases[] = {
    {0.55, "between two samples"},
    {0.5, "on a sample"},
    {3.0, "3 units in the last place before a sample"},
    {5.0, "2 units after a sample, its restart 1 unit after it"},
    {7.0, "10 units after a sample"},
    {100.0, "99 units after a sample"},
};

// Runs the program to the case's final time and checks that it ends normally with its last
// record at the final time, every record on the closed-form solution.
void expectSampledRunReachesItsFinalTime(const std::string& program, const FinalSampleCase& c);

} // namespace kvntest

#endif
