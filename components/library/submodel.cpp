#include "submodel.h"

#include <cstdarg>
#include <string>

namespace kvn {

void SubmodelCheck::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    msgprint(stderr, "%s", text.c_str());
    level_ = 2;
}

void SubmodelCheck::warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    msgprint(stderr, "%s", text.c_str());
    if (level_ < 1) level_ = 1;
}

void SubmodelCheck::range(int value, int low, int high, const char* title) {
    if (value < low || value > high) fail("\n%s must be in range [%d..%d].\n", title, low, high);
}

void SubmodelCheck::positive(double value, const char* message) {
    if (!(value > 0.0)) fail("%s", message);
}

void SubmodelCheck::nonNegative(double value, const char* message) {
    if (!(value >= 0.0)) fail("%s", message);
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
    if (level_ == 1) {
        msgprint(stderr, "\nWarning in %s instance %d.\n", type_, instance_);
    } else if (level_ == 2) {
        msgprint(stderr, "\nFatal error in %s instance %d.\n", type_, instance_);
        msgprint(stderr, "Terminating the program.\n");
        terminaterun(1);
    }
}

} // namespace kvn
