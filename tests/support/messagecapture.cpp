#include "messagecapture.h"

#include "kvnutils.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

std::string errText;
std::string outText;

int collect(FILE* stream, const char* format, va_list args) {
    std::string text = kvn::vformat(format, args);
    (stream == stderr ? errText : outText) += text;
    return static_cast<int>(text.size());
}

} // namespace

namespace kvntest {

MessageCapture::MessageCapture() {
    errText.clear();
    outText.clear();
    setmsghook(collect);
}

MessageCapture::~MessageCapture() {
    setmsghook(vfprintf);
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
