#include "resultsreader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kvnresults {

namespace {

template <typename T> bool get(std::ifstream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

std::nullopt_t fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<ResultsFile> read(const std::string& path, int nvars, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    ResultsFile file;
    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    if (failed) return fail(error, "cannot tell the size of " + path);
    file.fileSize = static_cast<int64_t>(size);
    if (!get(in, file.recordCount) || !get(in, file.header)) return fail(error, "short header");
    if (file.recordCount < 0) return fail(error, "negative record count");
    // Every count is held against what the file can hold before anything is sized from it.
    if (file.header == INT32_MIN) return fail(error, "saved-variable count out of range");
    file.savedCount = file.header > 0 ? file.header : -file.header;
    const int64_t headerSize = 8 + (file.header > 0 ? 0 : 4 * int64_t(file.savedCount));
    if (headerSize > file.fileSize) return fail(error, "index list longer than the file");
    const int64_t recordBytes = (int64_t(file.savedCount) + 1) * 8;
    // A division, since the product of two counts may exceed any integer.
    if (int64_t(file.recordCount) > (file.fileSize - headerSize) / recordBytes)
        return fail(error, "more records than the file holds");
    if (nvars < 0) return fail(error, "negative number of variables");
    // A saved count is printed as that many column names: it is held against the model's
    // number of variables when that is given, else against what the file names (its index
    // list, or a record).
    if (nvars > 0 && file.savedCount > nvars)
        return fail(error, "more saved variables than the model has");
    if (nvars == 0 && file.header > 0 && file.fileSize - headerSize < recordBytes)
        return fail(error, "saved-variable count that no record of the file holds; give NVARS");
    if (file.header <= 0 && nvars > 0 && file.recordCount > 0 &&
        (int64_t(nvars) + 1) * 8 >
            file.fileSize - headerSize - int64_t(file.recordCount) * recordBytes)
        return fail(error, "short trailing full record");
    if (file.header <= 0) {
        file.indices.resize(static_cast<size_t>(file.savedCount));
        for (auto& index : file.indices)
            if (!get(in, index)) return fail(error, "short index list");
    }
    file.expectedSize = headerSize + int64_t(file.recordCount) * recordBytes;
    for (int32_t r = 0; r < file.recordCount; ++r) {
        std::vector<double> record(static_cast<size_t>(file.savedCount) + 1);
        for (auto& value : record)
            if (!get(in, value)) return fail(error, "short record " + std::to_string(r));
        file.records.push_back(std::move(record));
    }
    if (file.header <= 0 && nvars > 0 && file.recordCount > 0) {
        file.trailingFull.resize(static_cast<size_t>(nvars) + 1);
        for (auto& value : file.trailingFull)
            if (!get(in, value)) return fail(error, "short trailing full record");
    }
    return file;
}

} // namespace kvnresults
