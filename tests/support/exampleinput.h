// The example input sets of the model programs, for their whole-run and in-process tests:
// where an example lives, its files copied into a test's folder, and file texts.
#ifndef KVN_TESTS_EXAMPLEINPUT_H
#define KVN_TESTS_EXAMPLEINPUT_H

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvntest {

inline std::filesystem::path exampleFolder(const std::string& program) {
    return std::filesystem::path(KVN_SOURCE_DIR) / "examples" / program;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its last n lines.
inline std::string withoutLastLines(const std::string& text, int n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string kept;
    for (size_t k = 0; k + n < lines.size(); ++k) kept += lines[k] + "\n";
    return kept;
}

// The text with some of its lines, numbered from 1, replaced.
inline std::string withLines(const std::string& text, const std::map<int, std::string>& lines) {
    std::istringstream in(text);
    std::string out;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        const auto replaced = lines.find(++number);
        out += (replaced == lines.end() ? line : replaced->second) + "\n";
    }
    return out;
}

// How an editor may save a text file: as it is, behind a UTF-8 byte-order mark, behind two of
// them, or as UTF-16 (little- or big-endian, behind its mark).
enum class SavedAs { kPlain, kWithMark, kWithTwoMarks, kUtf16LittleEndian, kUtf16BigEndian };

inline const char* nameOf(SavedAs form) {
    switch (form) {
    case SavedAs::kPlain:
        return "plain";
    case SavedAs::kWithMark:
        return "with a byte-order mark";
    case SavedAs::kWithTwoMarks:
        return "with two byte-order marks";
    case SavedAs::kUtf16LittleEndian:
        return "UTF-16LE";
    case SavedAs::kUtf16BigEndian:
        return "UTF-16BE";
    }
    return "";
}

// The bytes of the text, of ASCII characters, saved in that form.
inline std::string savedAs(SavedAs form, const std::string& text) {
    const std::string mark = "\xEF\xBB\xBF";
    switch (form) {
    case SavedAs::kPlain:
        return text;
    case SavedAs::kWithMark:
        return mark + text;
    case SavedAs::kWithTwoMarks:
        return mark + mark + text;
    case SavedAs::kUtf16LittleEndian:
    case SavedAs::kUtf16BigEndian:
        break;
    }
    const bool big = form == SavedAs::kUtf16BigEndian;
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        bytes += big ? '\0' : c;
        bytes += big ? c : '\0';
    }
    return bytes;
}

constexpr SavedAs kEverySavedForm[] = {SavedAs::kPlain, SavedAs::kWithMark, SavedAs::kWithTwoMarks,
                                       SavedAs::kUtf16LittleEndian, SavedAs::kUtf16BigEndian};

// Copies the example of program (with its folders, such as an engine's maps) into folder
// with the units file; sim, when given, names the example's file to run with in place of its
// simulation-parameter file.
inline void copyExample(const std::string& program, const std::filesystem::path& folder,
                        const std::string& sim = "") {
    namespace fs = std::filesystem;
    fs::copy(exampleFolder(program), folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(KVN_SOURCE_DIR) / "examples" / "KVN.units", folder / "KVN.units",
                  fs::copy_options::overwrite_existing);
    if (!sim.empty())
        fs::copy_file(folder / sim, folder / (program + ".sim"),
                      fs::copy_options::overwrite_existing);
}

} // namespace kvntest

#endif
