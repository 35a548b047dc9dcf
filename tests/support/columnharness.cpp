/*
 * Compares what a Jacobian column function writes with what full evaluations give at the same
 * shifted point, and returns the differences as text instead of failing a test itself.
 * checkColumns builds a Harness, whose run() takes the columns in index order and gathers their
 * findings in one list. For each column the held choices are decided anew at the given point,
 * snapshots are taken, the column is called, and slots and stores are compared before a full
 * evaluation runs over them. These calls share the model's variables and instance stores, so that
 * order matters.
 */
#include "columnharness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kvntest {

namespace {

// Two NaNs agree and a NaN never agrees with a number. Otherwise a tolerance acts as relative for
// a large b and as absolute for a small one: with 1e-8 and b = 3 the allowed difference is 4e-8.
bool same(double a, double b, double tolerance) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (tolerance == 0.0) return a == b;
    return std::fabs(a - b) <= tolerance * (1.0 + std::fabs(b));
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The real and integer stores of every instance, as one snapshot.
struct Stores {
    std::vector<std::vector<double>> reals;
    std::vector<std::vector<int>> integers;

    explicit Stores(const KvnModelLayout& layout) {
        for (int i = 0; i < layout.ninstances; ++i) {
            const KvnInstanceStores& s = layout.instances[i];
            reals.emplace_back(s.rs, s.rs + s.nrs);
            integers.emplace_back(s.is, s.is + s.nis);
        }
    }
};

class Harness {
  public:
    Harness(const GeneratedModel& m, const ColumnCheck& at)
        : m_(m), model_(*m.model), at_(at), explicit_(m.explicitEquations != nullptr),
          n_(model_.nstates) {
        yp_.assign(static_cast<size_t>(n_), 0.0);
        // An own copy, since derivativeStep moves an entry of it; the explicit form does not read
        // at.yp, which may then stay null.
        if (!explicit_) yp_.assign(at.yp, at.yp + n_);
    }

    Findings run() {
        for (int c = 0; c < n_; ++c) column(c);
        return findings_;
    }

  private:
    const GeneratedModel& m_;
    const KvnGeneratedModel& model_;
    const ColumnCheck& at_;
    bool explicit_;
    int n_;
    std::vector<double> yp_;
    Findings findings_;

    void evaluate(std::vector<double>& point, std::vector<double>& out, int flagValue) {
        // The equations take the flag by pointer, so they get a local copy; what they leave in it
        // is dropped.
        int flag = flagValue;
        if (explicit_)
            m_.explicitEquations(out.data(), point.data(), at_.t, &flag);
        else
            m_.implicitEquations(at_.t, point.data(), yp_.data(), out.data(), &flag);
    }

    // A full evaluation of the kind the columns stand for.
    void evaluateLike(std::vector<double>& point, std::vector<double>& out) {
        if (!at_.linearisation) return evaluate(point, out, KVN_EVAL_NORMAL);
        setlaperturb();
        evaluate(point, out, KVN_EVAL_PERTURBATION);
        clearlaperturb();
    }

    void find(int c, const std::string& text) {
        findings_.push_back("column " + std::to_string(c) + ": " + text);
    }

    std::string entry(int k) const {
        return std::string(explicit_ ? "dy[" : "delta[") + std::to_string(k) + "]";
    }

    void column(int c);
    void pure(int c, const Stores& before, const std::vector<double>& discrete);
    void derivativeStep(int c, const std::vector<double>& point, const std::vector<double>& base,
                        const std::vector<double>& derivatives);
};

// Compares the bits, so 0.0 and -0.0 differ and a NaN equals itself, unlike with ==.
bool identical(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs after the shifted evaluation, against snapshots taken before the first linearisation
// evaluation, so a change left by anything in between shows up, in instances outside the column's
// list too.
void Harness::pure(int c, const Stores& before, const std::vector<double>& discrete) {
    Stores after(*m_.layout);
    for (int i = 0; i < m_.layout->ninstances; ++i) {
        const KvnInstanceStores& s = m_.layout->instances[i];
        if (after.reals[i] != before.reals[i] || after.integers[i] != before.integers[i])
            find(c, std::string("a full evaluation at the flag 5 changes the stores of ") + s.type +
                        " #" + std::to_string(s.instance));
    }
    for (int j = 0; j < model_.ndiscrete; ++j)
        if (!identical(model_.discrete[j], discrete[j]))
            find(c,
                 "a full evaluation at the flag 5 changes discrete variable " + std::to_string(j));
}

void Harness::derivativeStep(int c, const std::vector<double>& point,
                             const std::vector<double>& base,
                             const std::vector<double>& derivatives) {
    std::vector<double> y = point, stepped(static_cast<size_t>(n_));
    const double saved = yp_[c];
    yp_[c] += at_.relativeStep * std::max(std::fabs(saved), 1.0);
    evaluateLike(y, stepped);
    for (int k = 0; k < n_; ++k) {
        // Only an explicit state's own residual may move, as it is the derivative minus y'[c].
        // With a derivative of 3 and y'[c] stepped from 2 to 2.000002 it must be 3 - 2.000002, bit
        // for bit.
        const bool own = k == c && c < model_.nexplicit;
        const double expected = own ? derivatives[c] - yp_[c] : base[k];
        if (!identical(stepped[k], expected))
            find(c, "a step of its state derivative gives " + entry(k) + " = " +
                        number(stepped[k]) + ", not " + number(expected));
    }
    // Later columns must start from the derivatives the test gave.
    yp_[c] = saved;
}

void Harness::column(int c) {
    const size_t n = static_cast<size_t>(n_);
    std::vector<double> point(at_.y, at_.y + n), base(n), out(n), full(n);
    // The held choices are those decided at the point; then, as after any initialising
    // evaluation, the phase of decisions is what the run-time shows.
    evaluate(point, base, KVN_EVAL_INITIALISING);
    evaluate(point, base, KVN_EVAL_NORMAL);
    const int deciding = KVN_EVAL_INITIALISING;
    SetDisconPhase(&deciding);
    const Stores decided(*m_.layout);
    const std::vector<double> discrete(model_.discrete, model_.discrete + model_.ndiscrete);
    std::vector<double> derivatives;
    if (at_.linearisation) {
        // Replaces the normal base, so that base, column and full evaluation are of one kind. The
        // derivatives are copied at once because further evaluations come before derivativeStep
        // reads them.
        evaluateLike(point, base);
        if (!explicit_)
            derivatives.assign(kvn::evaluationDerivatives(),
                               kvn::evaluationDerivatives() + model_.nexplicit);
    }
    // Read after the base evaluations, so that what those did to the two words is not blamed on
    // the column.
    const int phase = GetDisconPhase(), flagWord = GetDisconFlag();

    std::vector<double> store(model_.vars, model_.vars + model_.nvars);
    Stores before(*m_.layout);
    std::vector<double> shifted = point;
    // With a relative step of 1e-6, y[c] = -20 moves by 2e-5 and y[c] = 0.01 by 1e-6; the floor of
    // 1 keeps the step from vanishing at zero.
    shifted[c] += at_.relativeStep * std::max(std::fabs(point[c]), 1.0);
    // The column should fill in only its own entries, so starting from the base shows any other
    // entry it changes.
    out = base;
    {
        kvn::ColumnFlag standIn(at_.linearisation ? KVN_EVAL_PERTURBATION : KVN_EVAL_NORMAL);
        if (at_.linearisation) setlaperturb();
        if (explicit_)
            m_.explicitColumn(out.data(), shifted.data(), at_.t, c);
        else
            m_.implicitColumn(at_.t, shifted.data(), yp_.data(), out.data(), c);
        clearlaperturb();
    }

    if (GetDisconPhase() != phase || GetDisconFlag() != flagWord)
        find(c, "the phase and flag words are " + std::to_string(GetDisconPhase()) + " and " +
                    std::to_string(GetDisconFlag()) + " after it, not what they were before");
    for (int s = 0; s < model_.nvars; ++s)
        if (!same(model_.vars[s], store[s], 0.0))
            find(c, "slot " + std::to_string(s) + " is " + number(model_.vars[s]) + " after it, " +
                        number(store[s]) + " before");
    const KvnColumnContent& content = m_.layout->columns[c];
    Stores after(*m_.layout);
    for (int k = 0; k < content.ninstances; ++k) {
        int i = content.instances[k];
        const KvnInstanceStores& s = m_.layout->instances[i];
        std::string name = std::string(s.type) + " #" + std::to_string(s.instance);
        for (int e = 0; e < s.nrs; ++e)
            if (!same(after.reals[i][e], before.reals[i][e], 0.0))
                find(c, name + " rs[" + std::to_string(e) + "] is " + number(after.reals[i][e]) +
                            " after it, " + number(before.reals[i][e]) + " before");
        for (int e = 0; e < s.nis; ++e)
            if (after.integers[i][e] != before.integers[i][e])
                find(c, name + " is[" + std::to_string(e) + "] is " +
                            std::to_string(after.integers[i][e]) + " after it, " +
                            std::to_string(before.integers[i][e]) + " before");
    }

    std::vector<char> written(n, 0);
    for (int k = 0; k < content.nentries; ++k) written[content.entries[k]] = 1;
    for (size_t k = 0; k < n; ++k)
        if (!written[k] && !same(out[k], base[k], 0.0))
            find(c, entry(static_cast<int>(k)) +
                        " is not among its entries but it changed it "
                        "from " +
                        number(base[k]) + " to " + number(out[k]));

    // Must follow the comparisons above: it evaluates the model again and could overwrite the
    // slots the column left.
    evaluateLike(shifted, full);
    if (at_.linearisation) {
        pure(c, decided, discrete);
        if (!explicit_ && model_.derivativesOnlyInExplicitResiduals)
            derivativeStep(c, point, base, derivatives);
    }
    for (size_t k = 0; k < n; ++k) {
        int e = static_cast<int>(k);
        if (written[k] && !same(out[k], full[k], at_.tolerance))
            find(c, "gives " + entry(e) + " = " + number(out[k]) + ", a full evaluation " +
                        number(full[k]));
        // The reverse check: an entry missing from the column's list may not depend on y[c], so
        // here the base must be met exactly, whatever the tolerance.
        if (!written[k] && !same(full[k], base[k], 0.0))
            find(c, entry(e) + " moves from " + number(base[k]) + " to " + number(full[k]) +
                        " in a full evaluation, and the column leaves it");
    }
}

} // namespace

Findings checkColumns(const GeneratedModel& m, const ColumnCheck& at) {
    return Harness(m, at).run();
}

void writeRunFiles(const std::filesystem::path& folder, const std::string& program,
                   const std::string& sim, const char* data) {
    setrunfilenames(program.c_str(), nullptr);
    // Binary mode keeps the line ends as given. A null data leaves the data file unwritten, and
    // one already there under that name in place.
    std::ofstream(folder / (program + ".sim"), std::ios::binary) << sim;
    if (data) std::ofstream(folder / (program + ".data"), std::ios::binary) << data;
}

} // namespace kvntest
