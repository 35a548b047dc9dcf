// A file name of the mission-profile store as a string: the getter's fresh copy, released.
#ifndef KVN_TESTS_STOREDNAME_H
#define KVN_TESTS_STOREDNAME_H

#include <cstdlib>
#include <string>

namespace kvntest {

inline std::string storedName(void (*getter)(char**)) {
    char* name = nullptr;
    getter(&name);
    std::string copy = name;
    std::free(name);
    return copy;
}

} // namespace kvntest

#endif
