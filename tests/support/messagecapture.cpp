/*
 * Gathers printed messages in two shared strings, one per stream, through a hook on the run-time's
 * printer. Each capture holds the text of the one around it and puts it back at its end, so
 * captures must end in reverse order of creation.
 */
#include "messagecapture.h"

#include "kvnutils.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

std::string errText;
std::string outText;
int depth = 0;

int collect(FILE* stream, const char* format, va_list args) {
    std::string text = kvn::vformat(format, args);
    (stream == stderr ? errText : outText) += text;
    return static_cast<int>(text.size());
}

} // namespace

namespace kvntest {

MessageCapture::MessageCapture()
    : outerErr_(std::exchange(errText, std::string())),
      outerOut_(std::exchange(outText, std::string())) {
    // The outermost capture alone installs the hook; vfprintf returns when depth is back to 0.
    if (depth++ == 0) setmsghook(collect);
}

MessageCapture::~MessageCapture() {
    errText = std::move(outerErr_);
    outText = std::move(outerOut_);
    if (--depth == 0) setmsghook(vfprintf);
}

const std::string& MessageCapture::err() const {
    return errText;
}

const std::string& MessageCapture::out() const {
    return outText;
}

std::string MessageCapture::takeErr() {
    return std::exchange(errText, std::string());
}

} // namespace kvntest
