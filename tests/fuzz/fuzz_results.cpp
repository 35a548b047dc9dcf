// The results-file reader of the tools on arbitrary bytes as a results file. The first byte
// is the number of model variables the caller names (for the trailing full record of a
// partial save); the rest is the file.
#include "fuzzsupport.h"
#include "resultsreader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kvnfuzz::enterScratchFolder();
    kvnfuzz::writeFile("results", data + 1, size - 1);
    std::string error;
    auto file = kvnresults::read("results", data[0], &error);
    // What was read is what the file holds.
    if (file && file->expectedSize > file->fileSize) std::abort();
    return 0;
}
