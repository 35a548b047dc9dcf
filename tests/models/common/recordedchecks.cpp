/*
 * Keeps what the checks received and reads the same values from a data file's text, so that a test
 * can compare the two as Blocks. record fills one map shared by the whole process, received looks
 * entries up by key, and forget empties it, without which entries of an earlier model would
 * remain.
 */
#include "recordedchecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace recordedchecks {

namespace {

std::map<std::string, Blocks> calls;

} // namespace

void record(const char* type, int instance, const double* rp, int nreal, const int* ip, int nint,
            char* const* tp, int ntext) {
    // A second check of the same instance overwrites the first one's entry.
    Blocks& b = calls[std::string(type) + " #" + std::to_string(instance)];
    b.reals.assign(rp, rp + nreal);
    b.integers.assign(ip, ip + nint);
    b.texts.clear();
    for (int k = 0; k < ntext; ++k) b.texts.emplace_back(tp[k] ? tp[k] : "");
}

void PrintTo(const Blocks& blocks, std::ostream* out) {
    *out << "reals {";
    for (double r : blocks.reals) *out << " " << r;
    *out << " } integers {";
    for (int i : blocks.integers) *out << " " << i;
    *out << " } texts {";
    for (const std::string& t : blocks.texts) *out << " \"" << t << "\"";
    *out << " }";
}

Blocks received(const std::string& instance) {
    auto found = calls.find(instance);
    // An unknown key gives empty blocks, not a failure.
    return found == calls.end() ? Blocks{} : found->second;
}

void forget() {
    calls.clear();
}

DataLines::DataLines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
}

void DataLines::set(int line, const std::string& value) {
    lines_.at(static_cast<size_t>(line - 1)) = value;
}

std::string DataLines::text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

double DataLines::real(int line) const {
    const std::string& text = lines_.at(static_cast<size_t>(line - 1));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An expression would need the reader's evaluation: a test sets such a line to a number.
    if (end == text.c_str() ||
        text.find_first_not_of(" \t\r", end - text.c_str()) != std::string::npos)
        ADD_FAILURE() << "line " << line << " is not a number: " << text;
    // ADD_FAILURE does not stop the test, so a value is still returned, 0 if nothing was parsed.
    return value;
}

Blocks DataLines::blocks(int line, int nreal, int nint, int ntext) const {
    Blocks b;
    int at = line;
    for (int k = 0; k < nreal; ++k) b.reals.push_back(real(at++));
    // Integers are parsed as reals and truncated: 2.7 gives 2.
    for (int k = 0; k < nint; ++k) b.integers.push_back(static_cast<int>(real(at++)));
    for (int k = 0; k < ntext; ++k) b.texts.push_back(lines_.at(static_cast<size_t>(at++ - 1)));
    return b;
}

} // namespace recordedchecks
