/*
 * Integrates a small model through time around one calculation and locates the events that
 * calculation raises. start() must come before run(), as it sets the time, makes the initialising
 * evaluation and fixes the first output time. run() then repeats attempt(), a check evaluation at
 * the step end, and accept(), which either outputs or restarts the calculation after an event.
 * These steps evaluate through evaluateAt(), which works on the one vars_ array and the run-time's
 * flag word.
 */
#include "componentbench.h"

#include "kvnutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvntest {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
// Located points with no ordinary step between them: the calculation does not settle.
constexpr int kChatterLimit = 1000;

bool raised(int flag) {
    return flag > KVN_EVAL_CHECK && flag != KVN_EVAL_PERTURBATION;
}

bool timeEvent(int flag) {
    return flag == KVN_DISCON_TIME || flag == KVN_DISCON_SMOOTH_TIME;
}

} // namespace

ComponentBench::ComponentBench(std::vector<double> y0, Calculation calculation,
                               BenchSettings settings)
    : calculation_(std::move(calculation)), settings_(settings), y_(std::move(y0)),
      h_(settings.step), nextTimeEvent_(kNever) {
    const size_t n = y_.size();
    dy_.assign(n, 0.0);
    vars_.assign(n, 0.0);
    stage_.assign(n, 0.0);
    half_.assign(n, 0.0);
    for (auto& k : k_) k.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) slots_.push_back(static_cast<int>(i));
    model_.nstates = static_cast<int>(n);
    model_.nexplicit = static_cast<int>(n);
    model_.nvars = static_cast<int>(n);
    // model_ holds raw pointers into these vectors, so none of them may be resized from here on.
    model_.vars = vars_.data();
    model_.y = y_.data();
    model_.yp = dy_.data();
    model_.stateSlots = slots_.data();
    model_.run = &run_;
    run_.activityOption = settings.activity ? 1 : 0;
    double interval = settings.outputInterval > 0.0 ? settings.outputInterval : settings.step;
    setruntype(KVN_RUN_DYNAMIC);
    setrunparams(0, settings.tolerance > 0.0 ? settings.tolerance : 1e-6, 0, 0, run_.activityOption,
                 0, KVN_RUN_DYNAMIC, 0, interval, 0.0, kNever, kNever);
    int* phaseWord = nullptr;
    GetDisconWordPtrs(&phaseWord, &flagWord_);
}

int ComponentBench::evaluateAt(double t, std::vector<double>& y, std::vector<double>& dy,
                               int flag) {
    kvn::ModelEvaluation evaluation(model_, dy.data(), y.data(), t, &flag);
    const int entry = flag;
    evaluation.before();
    // The calculation gets its own copy; afterwards the larger of it and the flag word is kept, so
    // an event raised in either place survives.
    int working = entry;
    calculation_(evaluation.time(), vars_.data(), dy.data(), &working);
    // A calculation may raise through its flag argument instead of the flag word.
    if (working > *flagWord_) *flagWord_ = working;
    evaluation.after(settings_.type, settings_.instance);
    evaluation.finish();
    ++evaluations_;
    return flag;
}

void ComponentBench::start(double t0) {
    t_ = t0;
    setstarttime(t0);
    SetStepStart(t0);
    kvnSetFirstCall(1);
    evaluate(KVN_EVAL_INITIALISING);
    output();
    nextOutput_ = t0 + settings_.outputInterval;
}

int ComponentBench::evaluate(int flag) {
    return evaluateAt(t_, y_, dy_, flag);
}

void ComponentBench::evaluateColumn() {
    kvn::ColumnEvaluation column(model_, t_, y_.data(), -1, true);
    std::copy(y_.begin(), y_.end(), vars_.begin());
    int constantOne = 1;
    calculation_(column.time(), vars_.data(), dy_.data(), &constantOne);
    column.finish();
    ++evaluations_;
}

// Evaluates again at the accepted point before the observer is called, since trial stages and
// check evaluations work in the same vars_ at other points.
void ComponentBench::output() {
    setmonitorstatus();
    evaluate(KVN_EVAL_NORMAL);
    clearmonitorstatus();
    if (observer_) observer_(t_, y_.data());
}

int ComponentBench::count(int flag) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const BenchEvent& e) { return e.flag == flag; }));
}

void ComponentBench::rungeKutta(double t, const std::vector<double>& y, double h,
                                std::vector<double>& out) {
    const size_t n = y.size();
    const double c[4] = {0.0, 0.5 * h, 0.5 * h, h};
    for (int s = 0; s < 4; ++s) {
        // Stage 0 has no earlier slope, hence the test on s. For dy = y, y = 1 and h = 0.1 the
        // slopes are 1, 1.05, 1.0525 and 1.10525, and the result is about 1.1051708.
        for (size_t i = 0; i < n; ++i) stage_[i] = y[i] + (s ? c[s] * k_[s - 1][i] : 0.0);
        evaluateAt(t + c[s], stage_, k_[s], KVN_EVAL_NORMAL);
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = y[i] + h / 6.0 * (k_[0][i] + 2.0 * k_[1][i] + 2.0 * k_[2][i] + k_[3][i]);
}

double ComponentBench::attempt(double h, std::vector<double>& next) {
    if (!(settings_.tolerance > 0.0)) {
        rungeKutta(t_, y_, h, next);
        return h;
    }
    std::vector<double> whole(y_.size());
    for (;;) {
        // Two half steps against one whole step: their difference is 15 times the error of
        // the half steps.
        rungeKutta(t_, y_, h, whole);
        rungeKutta(t_, y_, 0.5 * h, half_);
        rungeKutta(t_ + 0.5 * h, half_, 0.5 * h, next);
        double error = 0.0;
        for (size_t i = 0; i < next.size(); ++i)
            error = std::max(error, std::fabs(next[i] - whole[i]) /
                                        (15.0 * settings_.tolerance * (1.0 + std::fabs(next[i]))));
        // An error of 32 gives 0.9 * 0.5 = 0.45, and the step is tried again at 0.45 h; an error
        // of exactly 1 is accepted, and the next step is 0.9 h. Growth stops at four times h and
        // at settings_.step.
        double factor = error > 0.0 ? 0.9 * std::pow(error, -0.2) : 4.0;
        if (error <= 1.0) {
            h_ = std::min(settings_.step, h * std::min(4.0, factor));
            return h;
        }
        h *= std::max(0.1, factor);
        if (h < 1e-14 * (1.0 + std::fabs(t_))) {
            ADD_FAILURE() << "the bench's step became too small at t = " << t_;
            return 0.0;
        }
    }
}

bool ComponentBench::accept(double t, const std::vector<double>& y, int flag) {
    t_ = t;
    y_ = y;
    ++steps_;
    // A time event reached by this step is spent; left in place it would pin the next target to
    // the current time.
    if (nextTimeEvent_ <= t_) nextTimeEvent_ = kNever;
    if (!raised(flag)) {
        eventsInARow_ = 0;
        if (settings_.outputInterval <= 0.0) {
            output();
        } else if (t_ >= nextOutput_) {
            output();
            nextOutput_ += settings_.outputInterval;
        }
        return true;
    }
    return restartAfterEvent(flag);
}

bool ComponentBench::restartAfterEvent(int flag) {
    events_.push_back({t_, flag});
    if (static_cast<int>(events_.size()) > settings_.maxEvents || ++eventsInARow_ > kChatterLimit) {
        ADD_FAILURE() << "the calculation does not settle: " << events_.size()
                      << " located points, the last at t = " << t_;
        return false;
    }
    // Output before and after the initialising evaluation gives two points at the same time, one
    // for each side of a jump.
    output();
    evaluate(KVN_EVAL_INITIALISING);
    output();
    if (settings_.outputInterval > 0.0 && t_ >= nextOutput_)
        nextOutput_ += settings_.outputInterval;
    return true;
}

bool ComponentBench::run(double tEnd) {
    setfinaltime(tEnd);
    std::vector<double> next(y_.size()), checkDy(y_.size()), located(y_.size());
    while (t_ < tEnd) {
        double target = std::min(tEnd, nextTimeEvent_);
        if (settings_.outputInterval > 0.0) target = std::min(target, nextOutput_);
        double h = std::min(h_, target - t_);
        // Land on the target rather than leave a sliver of a step before it.
        bool landing = target - t_ - h <= 1e-9 * h;
        if (landing) h = target - t_;
        SetStepStart(t_);
        double taken = attempt(h, next);
        if (taken <= 0.0) return false;
        // Landing uses target itself, because t_ + taken may round to just beside it and miss the
        // comparison with the event or output time. A step that attempt() shortened does not land.
        double tn = landing && taken == h ? target : t_ + taken;
        int flag = evaluateAt(tn, next, checkDy, KVN_EVAL_CHECK);
        nextTimeEvent_ = GetNextTimeEvent();
        if (!raised(flag)) {
            if (!accept(tn, next, flag)) return false;
            continue;
        }
        if (timeEvent(flag)) {
            double at = flag == KVN_DISCON_TIME ? GetTimeDiscon() : GetTimeSmoothDiscon();
            // The step ran past the event, so it is dropped: t_ and y_ stay, and the loop aims at
            // the event time. With an event exactly at tn the step is accepted.
            if (at < tn) {
                // Step again, onto the event.
                nextTimeEvent_ = at;
                continue;
            }
            if (!accept(tn, next, flag)) return false;
            continue;
        }
        // Bisection between the step start, where nothing was raised, and the step end.
        double low = t_, high = tn;
        located = next;
        int highFlag = flag;
        // Halves the interval until it is narrow enough: 0.1 with a width of 0.001 takes 7 rounds
        // and ends at about 0.00078. Each round integrates again in one step from the unchanged t_
        // and y_.
        while (high - low > settings_.eventWidth) {
            double middle = low + 0.5 * (high - low);
            // The midpoint rounds onto an end once the two are neighbouring doubles; without this
            // a width of 0 would loop forever.
            if (middle <= low || middle >= high) break;
            rungeKutta(t_, y_, middle - t_, next);
            int middleFlag = evaluateAt(middle, next, checkDy, KVN_EVAL_CHECK);
            if (raised(middleFlag)) {
                high = middle;
                located = next;
                highFlag = middleFlag;
            } else {
                low = middle;
            }
        }
        // Takes the high end, where the event is raised, so that the restart happens on its far
        // side.
        if (!accept(high, located, highFlag)) return false;
    }
    return true;
}

} // namespace kvntest
