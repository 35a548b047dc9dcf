// The column harness: checks every Jacobian column of a generated model against full
// evaluations, at a point the test chooses.
//
// For each column c, about the point y (and yp in the implicit form):
//   - an initialising evaluation at y decides the held choices, a normal one gives the base
//     derivatives or residuals, and the phase of decisions (0) is published again, as after
//     an initialising evaluation;
//   - the column at y + h e_c must give, in the entries it writes, the same values as a full
//     normal evaluation at y + h e_c (bitwise unless a tolerance is given), and leave every
//     other entry as the caller put it;
//   - an entry the column leaves must not move in the full evaluation either;
//   - the store, the phase and flag words and the real and integer stores of every instance
//     the column re-runs must be as they were before the column.
// With linearisation set, the column and the full evaluations run as a linearisation runs
// them (the flag 5 and the perturbation flag set, kvn::ColumnFlag for the column), about a
// base evaluation of the same kind; then, too, a full evaluation must leave every instance's
// stores and the discrete variables as it found them, and in the implicit form, where the
// generator found that no row reads a state derivative, a step of the state derivative y'[c]
// must change nothing but an explicit state's own residual, to the base evaluation's
// derivative minus the stepped y'[c].
// Every difference is a finding, a line of text naming the column:
//
//     kvntest::ColumnCheck at;
//     at.y = model.y;  at.yp = model.yp;
//     EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
#ifndef KVN_TESTS_COLUMNHARNESS_H
#define KVN_TESTS_COLUMNHARNESS_H

#include "engine/kvnmodel.h"
#include "kvntest.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kvntest {

using ImplicitEquations = void (*)(double t, double* y, double* yp, double* delta, int* flag);
using ImplicitColumn = void (*)(double t, double* y, double* yp, double* delta, int column);
using ExplicitEquations = void (*)(double* dy, double* y, double t, int* flag);
using ExplicitColumn = void (*)(double* dy, double* y, double t, int column);

// The functions and tables of one generated model, in either form.
struct GeneratedModel {
    const KvnGeneratedModel* model = nullptr;
    const KvnModelLayout* layout = nullptr;
    ImplicitEquations implicitEquations = nullptr;
    ImplicitColumn implicitColumn = nullptr;
    ExplicitEquations explicitEquations = nullptr;
    ExplicitColumn explicitColumn = nullptr;
};

// The generated model linked into the calling test, in the form it was compiled for.
inline GeneratedModel generatedModel() {
    GeneratedModel m;
    m.model = &kvnGeneratedModel;
    m.layout = &kvnGeneratedLayout;
#ifdef KVN_EXPLICIT_MODEL
    m.explicitEquations = model_equations;
    m.explicitColumn = model_jacobian_column;
#else
    m.implicitEquations = model_equations;
    m.implicitColumn = model_jacobian_column;
#endif
    return m;
}

struct ColumnCheck {
    double t = 0.0;
    const double* y = nullptr;
    const double* yp = nullptr; // implicit form
    // The step of column c is relativeStep max(|y[c]|, 1).
    double relativeStep = 1e-6;
    // 0 asks for bitwise agreement.
    double tolerance = 0.0;
    bool linearisation = false;
};

using Findings = std::vector<std::string>;

Findings checkColumns(const GeneratedModel& m, const ColumnCheck& at);

// A run-time test that works in a fresh folder of its own, as a model program does.
class ModelFolderTest : public RuntimeTest {
  protected:
    TempFolder folder;
    InFolder here{folder.path()};
};

// The entries of the state vector that column c of the linked model writes, ascending.
inline std::vector<int> columnEntries(int c) {
    const KvnColumnContent& content = kvnGeneratedLayout.columns[c];
    std::vector<int> entries(content.entries, content.entries + content.nentries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The instances that column c of the linked model re-runs, as "TYPE #n".
inline std::vector<std::string> columnInstances(int c) {
    const KvnColumnContent& content = kvnGeneratedLayout.columns[c];
    std::vector<std::string> names;
    for (int i = 0; i < content.ninstances; ++i) {
        const KvnInstanceStores& s = kvnGeneratedLayout.instances[content.instances[i]];
        names.push_back(std::string(s.type) + " #" + std::to_string(s.instance));
    }
    return names;
}

// Names the run files after program in the working folder and writes the data file (when
// given) and the simulation-parameter file there.
void writeRunFiles(const std::filesystem::path& folder, const std::string& program,
                   const std::string& sim, const char* data);

// The first half of setting the generated model linked into the calling test up as its
// program would: its run files written and its parameters read, no check made yet.
inline void readGeneratedModel(const std::filesystem::path& folder, const std::string& program,
                               const std::string& sim, const char* data) {
    writeRunFiles(folder, program, sim, data);
    const KvnGeneratedModel& model = kvnGeneratedModel;
    double absoluteTolerance = 0, relativeTolerance = 0, startTime = 0, finalTime = 0;
    double interval = 0, maximumStep = 0;
    int outputAtDiscontinuities = 0, statistics = 0, unused = 0;
    model_read_parameters(model.y, &absoluteTolerance, &relativeTolerance, &startTime, &finalTime,
                          &interval, &outputAtDiscontinuities, &statistics, &unused, &maximumStep);
}

// The second half: every check made, the arrays bound.
inline void initGeneratedModel() {
    const KvnGeneratedModel& model = kvnGeneratedModel;
#ifdef KVN_EARLIER_REVISION
    model_init_submodels(model.y);
#else
    model_init_submodels(0, model.y);
#endif
    kvnBindGeneratedModel(&model, nullptr);
}

// Sets the generated model linked into the calling test up as its program would: its run
// files written, its parameters read, every check made, its arrays bound. Call it inside a
// RuntimeTest with folder as working folder.
inline void startGeneratedModel(const std::filesystem::path& folder, const std::string& program,
                                const std::string& sim, const char* data) {
    readGeneratedModel(folder, program, sim, data);
    initGeneratedModel();
}

} // namespace kvntest

#endif
