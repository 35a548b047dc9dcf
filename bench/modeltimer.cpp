// Linked into the timed build of a model program, with the linker sending the template's and
// the integrators' calls of the generated functions here first: each model evaluation and
// each Jacobian column is timed and counted, and at the end of the run the figures go to
// "PROGRAM.timing" in the run's folder, one "name value" line each. The times include the
// two clock reads around each call.
#include "engine/kvnatexit.h"
#include "engine/kvnmodel.h"
#include "engine/runfilenames.h"
#include "engine/writerunstats.h"

#include <chrono>
#include <cstdio>
#include <string>

extern "C" {
#ifdef KVN_EXPLICIT_MODEL
void __real_model_equations(double* dy, double* y, double t, int* flag);
void __real_model_jacobian_column(double* dy, double* y, double t, int column);
#else
void __real_model_equations(double t, double* y, double* yp, double* delta, int* flag);
void __real_model_jacobian_column(double t, double* y, double* yp, double* delta, int column);
#endif
}

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    long long evaluations = 0;
    long long columns = 0;
    Clock::duration inModel{};
    bool registered = false;
};
Figures figures;

void writeFigures(int exitCode, void*) {
    const char* model = getmodelname();
    const std::string name = std::string(model ? model : "model") + ".timing";
    FILE* file = std::fopen(name.c_str(), "w");
    if (!file) return;
    std::fprintf(file, "exit %d\n", exitCode);
    std::fprintf(file, "steps %d\n", getstepcount());
    std::fprintf(file, "evaluations %lld\n", figures.evaluations);
    std::fprintf(file, "columns %lld\n", figures.columns);
    std::fprintf(file, "jacobians %d\n", getjacobiancount());
    std::fprintf(file, "discontinuities %d\n", getdiscontinuitycount());
    std::fprintf(file, "model_seconds %.9f\n",
                 std::chrono::duration<double>(figures.inModel).count());
    std::fclose(file);
}

// Times one call of the generated code.
class InModel {
  public:
    explicit InModel(long long& count) : start_(Clock::now()) {
        ++count;
        if (!figures.registered) {
            figures.registered = true;
            KvncallAtEnd(writeFigures, nullptr);
        }
    }
    ~InModel() { figures.inModel += Clock::now() - start_; }
    InModel(const InModel&) = delete;
    InModel& operator=(const InModel&) = delete;

  private:
    Clock::time_point start_;
};

} // namespace

extern "C" {
#ifdef KVN_EXPLICIT_MODEL
void __wrap_model_equations(double* dy, double* y, double t, int* flag) {
    InModel timing(figures.evaluations);
    __real_model_equations(dy, y, t, flag);
}
void __wrap_model_jacobian_column(double* dy, double* y, double t, int column) {
    InModel timing(figures.columns);
    __real_model_jacobian_column(dy, y, t, column);
}
#else
void __wrap_model_equations(double t, double* y, double* yp, double* delta, int* flag) {
    InModel timing(figures.evaluations);
    __real_model_equations(t, y, yp, delta, flag);
}
void __wrap_model_jacobian_column(double t, double* y, double* yp, double* delta, int column) {
    InModel timing(figures.columns);
    __real_model_jacobian_column(t, y, yp, delta, column);
}
#endif
}
