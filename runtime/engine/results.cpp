#include "engine/results.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/modelstore.h"
#include "engine/runfilenames.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<int> controlledSteps; // 1-based: entry 0 unused
FILE* countFile = nullptr;
bool countFileClosedForGood = false;

int stateCount() {
    const KvnModelArrays* m = kvnModelArrays();
    return m ? m->nstates : 0;
}

int explicitCount() {
    const KvnModelArrays* m = kvnModelArrays();
    return m ? m->nexplicit : 0;
}

void ensureCounts() {
    size_t wanted = static_cast<size_t>(stateCount()) + 1;
    if (controlledSteps.size() >= wanted) return;
    try {
        controlledSteps.resize(wanted, 0);
    } catch (const std::bad_alloc&) {
        memoryerror("addcontrolledstep");
    }
}

int countOf(int i) {
    return i < static_cast<int>(controlledSteps.size()) ? controlledSteps[i] : 0;
}

// Reads one whole line, whatever its length, keeping its line end when it has one; false
// at the end of the file.
bool readLine(std::ifstream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!in.eof()) line += '\n';
    return true;
}

} // namespace

extern "C" void addcontrolledstep(int i) {
    ensureCounts();
    if (i >= 1 && i < static_cast<int>(controlledSteps.size())) ++controlledSteps[i];
}

extern "C" void writeerrcounts(int final) {
    if (countFileClosedForGood) return;
    const char* name = geterrname();
    if (!countFile) {
        if (!name) return;
        std::error_code ignored;
        std::filesystem::remove(name, ignored);
        countFile = std::fopen(name, "w");
        if (!countFile) return;
    } else {
        std::rewind(countFile);
    }
    for (int i = 1; i <= stateCount(); ++i) std::fprintf(countFile, "%d\n", countOf(i));
    std::fflush(countFile);
    if (final) {
        std::fclose(countFile);
        countFile = nullptr;
        countFileClosedForGood = true;
    }
}

extern "C" void printerrcounts(void) {
    const char* titleName = getstatename();
    std::ifstream titles;
    if (titleName) titles.open(titleName);
    bool haveTitles = titles.is_open();
    std::fprintf(stdout, "\n");
    int nexplicit = explicitCount();
    std::string title;
    for (int i = 1; i <= stateCount(); ++i) {
        if (i <= nexplicit)
            std::fprintf(stdout, "State %2d controlled step %5d times\n", i, countOf(i));
        else
            std::fprintf(stdout, "Implicit variable %2d controlled step size %5d times\n", i,
                         countOf(i));
        if (haveTitles) {
            if (readLine(titles, title)) {
                std::fprintf(stdout, "   %s", title.c_str());
            } else {
                titles.close();
                haveTitles = false;
                std::fprintf(stdout, "\n");
            }
        }
    }
}

extern "C" void PrintStateTitle(FILE* stream, int n) {
    int nstates = stateCount();
    if (n < 1 || n > nstates) {
        std::fprintf(stderr, "Call to PrintStateTitle ignored.\n");
        std::fprintf(stderr, "State number %d should be in the range 1 to %d\n", n, nstates);
        return;
    }
    const char* titleName = getstatename();
    std::ifstream titles;
    if (titleName) titles.open(titleName);
    if (!titles.is_open()) {
        std::fprintf(stderr, "Can't open file %s\n", titleName ? titleName : "");
        return;
    }
    std::string line;
    for (int k = 1; k <= n; ++k) {
        if (!readLine(titles, line)) return;
    }
    std::fprintf(stream, " %s", line.c_str());
}

extern "C" void kvnCloseResults(void) {}
extern "C" void kvnFreeResultsBuffer(void) {}
