// What the comparison programs share: repeated solves timed by their median, with the
// counts of the first solve and a check that every repetition counted the same.
#ifndef KVN_BENCH_COMPARE_H
#define KVN_BENCH_COMPARE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvnbench {

constexpr int kRepeats = 21;

// Figures has steps, seconds and ok; run() makes one whole solve from the same start.
template <typename Figures, typename Run> Figures medianOfRepeats(const char* what, Run run) {
    Figures first = run();
    std::vector<double> seconds{first.seconds};
    for (int k = 1; k < kRepeats; ++k) {
        Figures again = run();
        seconds.push_back(again.seconds);
        if (again.steps != first.steps || again.ok != first.ok) {
            std::fprintf(stderr, "%s: repetition %d took %ld steps, the first %ld\n", what, k,
                         again.steps, first.steps);
            std::exit(1);
        }
    }
    std::nth_element(seconds.begin(), seconds.begin() + kRepeats / 2, seconds.end());
    first.seconds = seconds[kRepeats / 2];
    return first;
}

// A reference solve that failed leaves nothing to compare with.
inline void requireReference(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "The reference solve of %s failed.\n", what);
    std::exit(1);
}

} // namespace kvnbench

#endif
