/*
 * Replaces a leading environment variable in a file name by its value and keeps the rest of the
 * path. The name runs up to the first slash or backslash, and the result is a new string made by
 * CopyString.
 */
#include "params/checkenvvar.h"

#include "engine/dmessage.h"
#include "engine/memoryerror.h"
#include "params/stringutils.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Both limits are inclusive and count characters without the terminating NUL.
constexpr size_t kMaxName = 512;
constexpr size_t kMaxExpanded = 519;

void refuseLength(const char* name, size_t limit) {
    msgerr("Filename '%s' too long (exceeds %d characters).\n", name, static_cast<int>(limit));
    msgerr("Unable to interpret environment variable.\n");
}

} // namespace

extern "C" void checkenvvar(const char* name, char** expanded) {
    if (!expanded) return;
    *expanded = nullptr;
    if (!name || (name[0] != '$' && name[0] != '%')) return;
    std::string_view whole(name);
    if (whole.size() > kMaxName) {
        refuseLength(name, kMaxName);
        return;
    }
    bool percent = name[0] == '%';
    // For %DATA%/x the rest is DATA%/x, the separator is at 5 and the character before it must be
    // the closing percent sign; dropping that leaves the name DATA.
    std::string_view rest = whole.substr(1);
    size_t separator = rest.find_first_of("/\\");
    size_t nameEnd = separator == std::string_view::npos ? rest.size() : separator;
    if (percent) {
        // Testing nameEnd first keeps a lone percent sign from reading before the start of rest.
        if (nameEnd == 0 || rest[nameEnd - 1] != '%') {
            msgerr("Cannot interpret path of file %s. The environment variable is not closed "
                   "by '%%'.\n",
                   name);
            return;
        }
        --nameEnd;
    }
    std::string variable(rest.substr(0, nameEnd));
    const char* value = std::getenv(variable.c_str());
    if (!value) {
        msgerr("Cannot interpret path of file %s. %s is not a known ", name, variable.c_str());
        msgerr("environment variable.\n");
        return;
    }
    std::string result(value);
    // The separator itself is part of what is appended, so the value needs no trailing one.
    if (separator != std::string_view::npos) result += rest.substr(separator);
    if (result.size() > kMaxExpanded) {
        refuseLength(result.c_str(), kMaxExpanded);
        return;
    }
    if (!CopyString(expanded, result.c_str())) memoryerror("checkenvvar");
}
