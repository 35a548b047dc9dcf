// What every submodel type shares: the check protocol with its error level and closing
// lines, the reaction to a failed evaluation, and the unit factors of the in-place
// conversions.
#ifndef KVN_SUBMODEL_H
#define KVN_SUBMODEL_H

#include "kvnutils.h"

#include <vector>

namespace kvn {

// Unit factors, as the library has always written them.
constexpr double kRpmToRadPerSecond = 0.10471975511966;
constexpr double kDegreeToRadian = 0.0174532925199433;
constexpr double kPerDegreeToPerRadian = 57.2957795130823;
constexpr double kPerRpmToPerRadPerSecond = 9.54929658551372;
constexpr double kMillimetreToMetre = 0.001;

// One run of a type's check function: every test prints its own message and raises the
// error level; finish() prints the type's warning or fatal line and ends the run on a
// fatal fault.
class SubmodelCheck {
  public:
    SubmodelCheck(const char* type, int instance) : type_(type), instance_(instance) {}

    // A fatal fault with its own message (printf-style).
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A fault the run can live with.
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // An integer option tested against the closed range [low..high].
    void range(int value, int low, int high, const char* title);
    // "> 0" and ">= 0" tests; a value that is not a number fails both.
    void positive(double value, const char* message);
    void nonNegative(double value, const char* message);

    int level() const { return level_; }
    void finish();

  private:
    const char* type_;
    int instance_;
    int level_ = 0;
};

// The x and y values of a one-dimensional table file; false after the reader's message, with
// a fatal fault raised.
bool readTable1d(SubmodelCheck& check, const char* file, std::vector<double>& x,
                 std::vector<double>& y);

// A fatal fault met by a calculation: its message (printf-style), "Terminating the
// program.", and the end of the run with exit code 1.
[[noreturn]] void submodelFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A calculation that could not evaluate (an expression, a division by zero) reacts by the
// evaluation-error level: 1 the message and the type's warning line; 0 the message, the fatal
// line and the end of the run; any other level nothing.
void evaluationFailed(const char* type, int instance, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace kvn

#endif
