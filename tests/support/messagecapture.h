// Collects what the run-time prints through the message printer while the object lives,
// standard error and standard output apart. Captures nest: an inner one collects apart, and
// the outer one goes on with its own text when the inner one ends.
#ifndef KVN_TESTS_MESSAGECAPTURE_H
#define KVN_TESTS_MESSAGECAPTURE_H

#include <string>

namespace kvntest {

class MessageCapture {
  public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::string& err() const;
    const std::string& out() const;
    // Gives what was collected so far and starts afresh.
    std::string takeErr();

  private:
    std::string outerErr_;
    std::string outerOut_;
};

} // namespace kvntest

#endif
