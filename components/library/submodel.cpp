/*
 * Reports parameter faults and ends the run when they are fatal. The check methods print their
 * message at once and only raise level_; finish then prints the closing line and terminates at
 * level 2, so several faults can be listed before the run stops. A check that omits finish would
 * therefore never stop on a failure.
 */
#include "submodel.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace kvn {

namespace {

void printFormatted(const char* format, va_list args) {
    std::string text = vformat(format, args);
    msgprint(stderr, "%s", text.c_str());
}

// Level 0 prints nothing, so a check without findings stays silent.
void printClosingLine(const char* type, int instance, int level) {
    if (level == 1) {
        msgprint(stderr, "\nWarning in %s instance %d.\n", type, instance);
    } else if (level == 2) {
        msgprint(stderr, "\nFatal error in %s instance %d.\n", type, instance);
        msgprint(stderr, "Terminating the program.\n");
        terminaterun(1);
    }
}

} // namespace

void SubmodelCheck::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printFormatted(format, args);
    va_end(args);
    level_ = 2;
}

void SubmodelCheck::warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printFormatted(format, args);
    va_end(args);
    // A warning after a failure must not lower the level from 2.
    if (level_ < 1) level_ = 1;
}

void SubmodelCheck::range(int value, int low, int high, const char* title) {
    if (value < low || value > high) fail("\n%s must be in range [%d..%d].\n", title, low, high);
}

// Negating the comparison makes a NaN fail too.
void SubmodelCheck::positive(double value, const char* message) {
    if (!(value > 0.0)) fail("%s", message);
}

void SubmodelCheck::nonNegative(double value, const char* message) {
    if (!(value >= 0.0)) fail("%s", message);
}

bool readTable1d(SubmodelCheck& check, const char* file, std::vector<double>& x,
                 std::vector<double>& y) {
    int count = -1;
    double* xs = nullptr;
    double* ys = nullptr;
    rtable1d(file, &count, &xs, &ys);
    // The count starts at -1, so a read that never sets it counts as failed, while 0 gives two
    // empty vectors.
    bool good = count >= 0;
    if (good) {
        x.assign(xs, xs + count);
        y.assign(ys, ys + count);
    } else {
        check.fail("%s", "");
    }
    // The vectors hold copies by now, and free accepts the null pointers left by a failed read.
    std::free(xs);
    std::free(ys);
    return good;
}

void submodelFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    msgprint(stderr, "%sTerminating the program.\n", text.c_str());
    terminaterun(1);
}

void SubmodelCheck::finish() {
    printClosingLine(type_, instance_, level_);
}

void evaluationFailed(const char* type, int instance, int level, const char* format, ...) {
    if (level != 0 && level != 1) return;
    va_list args;
    va_start(args, format);
    printFormatted(format, args);
    va_end(args);
    // Here level 0 is the fatal case and 1 the warning, unlike level_, where 0 means no finding.
    printClosingLine(type, instance, level == 1 ? 1 : 2);
}

} // namespace kvn
