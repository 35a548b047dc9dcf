// What the generated models' check calls received: a test linked with the recorded checks
// (the target kvn_recorded_checks, whose link options wrap the check functions of the
// component library) keeps a copy of the parameter blocks each instance's check was called
// with, as the data file left them. With the lines of the data file, a test pins which
// values reach which instance.
#ifndef KVN_RECORDEDCHECKS_H
#define KVN_RECORDEDCHECKS_H

#include <ostream>
#include <string>
#include <vector>

namespace recordedchecks {

struct Blocks {
    std::vector<double> reals;
    std::vector<int> integers;
    std::vector<std::string> texts;
    bool operator==(const Blocks&) const = default;
};

// How a test failure shows a block: its reals, integers and texts.
void PrintTo(const Blocks& blocks, std::ostream* out);

// Called by a wrapped check before the check itself.
void record(const char* type, int instance, const double* rp, int nreal, const int* ip, int nint,
            char* const* tp, int ntext);
// The blocks the check of the instance "TYPE #n" received last; empty when it was not called.
Blocks received(const std::string& instance);
void forget();

// A data file, one value per line, as a test changes it and as the reader must take it.
class DataLines {
  public:
    explicit DataLines(const std::string& text);
    // Line n (from 1) becomes value.
    void set(int line, const std::string& value);
    std::string text() const;
    double real(int line) const;
    // The reals, integers and texts of the block that begins at line.
    Blocks blocks(int line, int nreal, int nint, int ntext) const;

  private:
    std::vector<std::string> lines_;
};

} // namespace recordedchecks

#endif
