// Reads a results file: the header, the index list, every counted record and, when not
// every variable is saved, the trailing full record.
#ifndef KVN_TOOLS_RESULTSREADER_H
#define KVN_TOOLS_RESULTSREADER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnresults {

struct ResultsFile {
    int32_t recordCount = 0;
    int32_t header = 0;                       // NVARS when all saved, else -(number saved)
    std::vector<int32_t> indices;             // saved variables (0-based) when not all are saved
    int savedCount = 0;                       // values per record after the time
    std::vector<std::vector<double>> records; // time, then the saved values
    std::vector<double> trailingFull;         // time, then all variables (partial saves only)
    int64_t fileSize = 0;
    int64_t expectedSize = 0; // what the header and the counted records make
};

// Reads the file; nullopt with a reason when it cannot be read or is short. The number of
// model variables is needed to read the trailing full record of a partial save (pass 0 to
// skip it); when given, no more variables may be saved than it.
std::optional<ResultsFile> read(const std::string& path, int nvars, std::string* error);

} // namespace kvnresults

#endif
