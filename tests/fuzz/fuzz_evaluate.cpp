// The expression registry and evaluator on arbitrary text and values. Byte 0 chooses the
// quiet level (bits 0-1) and the output evaluation (bit 2); bytes 1-6 pick the values of
// x, y and z1 for an initialising evaluation and then for the held ones from a table of
// awkward numbers; the rest is the expression. Short texts are also differentiated.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.5,
                          2.0,
                          -8.0,
                          3.0,
                          1e-7,
                          -1e-300,
                          1e300,
                          -1e300,
                          3e19,
                          -9.3e18,
                          kInf,
                          -kInf,
                          std::numeric_limits<double>::quiet_NaN(),
                          1e308,
                          4.9e-324,
                          0.7390851332151607};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];
constexpr size_t kHeader = 7;

void evaluateInPhase(int phase, int index, const double* values, int n, bool differentiate) {
    int *phaseWord, *flagWord;
    GetDisconWordPtrs(&phaseWord, &flagWord);
    *phaseWord = phase;
    *flagWord = phase;
    double result;
    expeval(&index, values, &result);
    EvaluateExpression(index, values);
    if (!differentiate) return;
    for (int d = 1; d <= n; ++d) {
        expevald(&index, &d, values, &result);
        const int directions[] = {d, n + 1 - d};
        expevald2(&index, directions, values, &result);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    if (size < kHeader) return 0;
    const char* names[] = {"x", "y", "z1"};
    double first[3], held[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = kValues[data[1 + i] % kValueCount];
        held[i] = kValues[data[4 + i] % kValueCount];
    }
    std::string text(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    bool differentiate = text.size() <= 96;
    try {
        int quiet = data[0] & 3;
        expsetquieteval(&quiet);
        if (data[0] & 4) setmonitorstatus();
        int index = expinit(text.c_str(), 3, names);
        if (index >= 0) {
            evaluateInPhase(KVN_EVAL_INITIALISING, index, first, 3, differentiate);
            for (int phase : {KVN_EVAL_NORMAL, KVN_EVAL_CHECK, KVN_EVAL_PERTURBATION})
                evaluateInPhase(phase, index, held, 3, differentiate);
            evaluateInPhase(KVN_EVAL_INITIALISING, index, held, 3, false);
            expfree(&index);
        }
    } catch (const kvnfuzz::RunEnded&) {
    }
    clearmonitorstatus();
    runatend(0);
    return 0;
}
