// Collects what the run-time prints through the message printer while the object lives,
// standard error and standard output apart.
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
};

} // namespace kvntest

#endif
