// Response-surface files of arbitrary bytes: read, built into a surface and evaluated by
// every evaluator, for every response and every axis. The first byte chooses the options:
// bit 0 asks for the names and unused inputs, bits 1-7 scale the evaluation point; the rest
// is the file.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The texts and the array holding them are separate allocations. A null array is accepted because
// the names are requested only when option bit 0 is set.
void freeTexts(char** texts, int count) {
    if (!texts) return;
    for (int i = 0; i < count; ++i) std::free(texts[i]);
    std::free(texts);
}

// No count comes back for the unused inputs, so the walk stops at the null pointer that ends the
// array.
void freeNullEnded(char** texts) {
    if (!texts) return;
    for (char** p = texts; *p; ++p) std::free(*p);
    std::free(texts);
}

// Responses run from -1 to one past the last and axes from 0 to factors + 1, so each evaluator
// also meets numbers just outside the valid range.
void evaluateEveryWay(int handle, int factors, int responses, double scale) {
    std::vector<double> point(static_cast<size_t>(factors) + 1);
    // The coordinates cycle through -1.5, -0.5, 0.5, 1.5 and 2.5, each times the scale.
    for (size_t i = 0; i < point.size(); ++i) point[i] = scale * (static_cast<double>(i % 5) - 1.5);
    // Sized for one entry per unordered pair of axes plus one: 3 factors give 3 * 4 / 2 + 1 = 7
    // per response.
    size_t perResponse = static_cast<size_t>(factors) * (static_cast<size_t>(factors) + 1) / 2 + 1;
    std::vector<double> result(static_cast<size_t>(responses) * perResponse + 1);
    for (int response : {-1, 0, 1, responses, responses + 1}) {
        rsmeval(&handle, &response, point.data(), result.data());
        rsmevalalld(&handle, &response, point.data(), result.data());
        rsmevalalld2(&handle, &response, point.data(), result.data());
        for (int a = 0; a <= factors + 1; ++a) {
            rsmevald(&handle, &response, &a, point.data(), result.data());
            for (int b = 0; b <= factors + 1; ++b) {
                int axes[] = {a, b};
                rsmevald2(&handle, &response, axes, point.data(), result.data());
            }
        }
    }
}

void readAndEvaluate(const char* name, int options) {
    bool names = options & 1;
    // Bits 1-7 give 0 to 127, so the scale runs from 0 to 31.75 in steps of 0.25; at 0 the point
    // is the origin.
    double scale = 0.25 * (options >> 1);
    int factors = 0, responses = 0, type = 0;
    char **factorNames = nullptr, **responseNames = nullptr;
    char **unusedNames = nullptr, **unusedValues = nullptr;
    double*** matrices = nullptr;
    int read = rsmread(name, &factors, &responses, names ? &factorNames : nullptr,
                       names ? &responseNames : nullptr, &matrices, names ? &unusedNames : nullptr,
                       names ? &unusedValues : nullptr, &type);
    if (read) {
        int handle = rsminit(&type, &factors, &responses, matrices, factorNames, responseNames);
        if (handle >= 0) {
            evaluateEveryWay(handle, factors, responses, scale);
            rsmfree(&handle);
            // Repeats the release on purpose, so that freeing a surface twice is exercised as
            // well.
            rsmfree(&handle);
        }
    }
    // These run whether or not the read succeeded; whatever was not requested is still null here.
    freeTexts(factorNames, factors);
    freeTexts(responseNames, responses);
    freeNullEnded(unusedNames);
    freeNullEnded(unusedValues);
    rsmfreemats(&type, &factors, &responses, matrices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    if (size == 0) return 0;
    kvnfuzz::enterScratchFolder();
    kvnfuzz::writeFile("surface", data + 1, size - 1);
    try {
        readAndEvaluate("surface", data[0]);
    } catch (const kvnfuzz::RunEnded&) {
    }
    runatend(0);
    return 0;
}
