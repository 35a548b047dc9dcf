// kvn-results FILE [NVARS]: prints a results file as text columns, one record a line (the
// time first), after a header line naming the saved variables.
#include "resultsreader.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage = "usage: kvn-results FILE [NVARS]\n";
const char* const kHelp =
    "Prints the results file FILE as text: a line \"# records N\", a line of column names\n"
    "(time, then v and the slot of each saved variable) and one line a record, each value\n"
    "with 17 significant digits.\n"
    "NVARS, optional: the program's number of model variables. The reader then refuses a\n"
    "file that saves more, and for a file written with a saved-slots file checks the full\n"
    "record that follows the counted ones.\n";

bool asksForHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// errno of the first write to standard output that failed; 0 while every one succeeded.
int outputError = 0;

// Prints to standard output; after a failed write it prints nothing more, for the output is
// cut short whatever follows.
[[gnu::format(printf, 1, 2)]] void print(const char* format, ...) {
    if (outputError != 0) return;
    va_list arguments;
    va_start(arguments, format);
    if (std::vfprintf(stdout, format, arguments) < 0) outputError = errno;
    va_end(arguments);
}

// The text stays in the buffer until the flush or the close, so a full disk may show only
// there.
int finishOutput() {
    if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
    if (std::fclose(stdout) != 0 && outputError == 0) outputError = errno;
    if (outputError == 0) return 0;
    std::fprintf(stderr, "kvn-results: cannot write the output: %s\n", std::strerror(outputError));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && asksForHelp(argv[1])) {
        print("%s%s", kUsage, kHelp);
        return finishOutput();
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    int nvars = 0;
    if (argc > 2) {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX) {
            std::fprintf(stderr, "kvn-results: NVARS '%s' is not a whole number from 0 on\n",
                         argv[2]);
            return 1;
        }
        nvars = static_cast<int>(value);
    }
    std::string error;
    auto file = kvnresults::read(argv[1], nvars, &error);
    if (!file) {
        std::fprintf(stderr, "kvn-results: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    print("# records %d\n# time", file->recordCount);
    for (int i = 0; i < file->savedCount; ++i)
        print(" v%d", file->header > 0 ? i : file->indices[i]);
    print("\n");
    for (const auto& record : file->records) {
        for (size_t k = 0; k < record.size(); ++k) print(k ? " %.17g" : "%.17g", record[k]);
        print("\n");
    }
    return finishOutput();
}
