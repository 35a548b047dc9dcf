// The linear analysis file reader on arbitrary file contents, for a model of three
// states and twelve variables; when the text asks for a linearisation at the start it is
// written, whatever states, inputs and outputs the text chose.
#include "kvnutils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct RunEnded {};

void throwOnEnd(int) {
    throw RunEnded{};
}

int discard(FILE*, const char* format, va_list args) {
    return static_cast<int>(kvn::vformat(format, args).size());
}

constexpr int kStates = 3;
constexpr int kVars = 12;
double vars[kVars];
double states[kStates], derivatives[kStates], residuals[kStates], scratch[kStates];
const int slots[kStates] = {0, 1, 2};
const int perturbList[] = {1, 3};

// y0' = -y0 + u3, y1' = y0 - 2 y1 + u4, 0 = y1 - y2 with u4 = 0.5 written by a submodel;
// the outputs 5 to 7 read a state derivative, the inputs and a state.
void evaluate(double, double* y, double* yp, double* r, int* flag) {
    const int entry = *flag;
    auto afterSubmodel = [&] {
        if (entry == KVN_EVAL_PERTURBATION && *flag == KVN_EVAL_PERTURBATION)
            PerturbControlVariable(flag);
    };
    for (int i = 0; i < kStates; ++i) vars[slots[i]] = y[i];
    afterSubmodel();
    vars[4] = 0.5;
    afterSubmodel();
    r[0] = -y[0] + vars[3] - yp[0];
    r[1] = y[0] - 2.0 * y[1] + vars[4] - yp[1];
    r[2] = y[1] - y[2];
    vars[5] = y[0] + yp[1];
    vars[6] = vars[3] + vars[4];
    vars[7] = y[2];
}

void bind() {
    KvnModelArrays arrays{};
    arrays.nstates = kStates;
    arrays.nexplicit = kStates;
    arrays.nvars = kVars;
    arrays.vars = vars;
    arrays.states = states;
    arrays.derivatives = derivatives;
    arrays.residuals = residuals;
    arrays.scratchResiduals = scratch;
    arrays.stateSlots = slots;
    arrays.perturbList = perturbList;
    kvnBindModelArrays(&arrays);
    kvnBindDaeModel(evaluate, nullptr);
}

// The folder of the model's files for the whole process, removed at its end.
struct Folder {
    std::filesystem::path path;
    Folder() {
        kvn::setEndHook(throwOnEnd);
        setmsghook(discard);
        path = std::filesystem::temp_directory_path() /
               ("fuzz_lafile." + std::to_string(static_cast<long>(getpid())));
        std::filesystem::create_directories(path);
        setrunfilenames((path / "m").string().c_str(), nullptr);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folder folder;
    (void)folder;
    const std::string name = getlaname();
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        bind();
        for (int i = 0; i < kVars; ++i) vars[i] = 0.25 * i;
        states[0] = 1.0;
        states[1] = states[2] = -0.5;
        ReadLinearAnalysisSpec(name.c_str(), 2, kVars, 0.0, 1e-6, 1e-8, 1.0);
        if (LinearAnalysisActive() && NextLinearAnalysisTime(0.0) == 0.0)
            WriteLinearAnalysis(kStates, 0.0, states, derivatives);
        runatend(0);
    } catch (const RunEnded&) {
        runatend(0);
    }
    return 0;
}
