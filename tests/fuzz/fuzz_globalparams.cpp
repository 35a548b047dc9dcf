// A global-parameter file. Byte 0 chooses whether it is read as the model's .gp file (bit 0
// clear) or as an array of lines, and whether a second part after a form feed is the .gp2
// file or the second array (bit 1); the rest is the file. The table is then queried.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

void query() {
    int count = 0;
    GetGlobalParamValues(&count);
    const char* const* names = GetGlobalParamNames(&count);
    double value;
    for (int i = 0; i < count && i < 4; ++i) EvalGlobalParamExpression(names[i], &value);
    EvalGlobalParamExpression("a*2+n", &value);
    GetTextGlobalParamValue("map");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    kvnfuzz::enterScratchFolder();
    static const bool named = [] {
        setrunfilenames("m", nullptr);
        return true;
    }();
    (void)named;
    if (size == 0) return 0;
    int options = data[0];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string second;
    size_t cut = (options & 2) ? text.find('\f') : std::string::npos;
    if (cut != std::string::npos) {
        second = text.substr(cut + 1);
        text.resize(cut);
    }
    try {
        if (options & 1) {
            std::vector<std::string> first = linesOf(text), more = linesOf(second);
            std::vector<const char*> a, b;
            for (const auto& line : first) a.push_back(line.c_str());
            for (const auto& line : more) b.push_back(line.c_str());
            kvnReadGlobalParamsFromCharArrays(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()));
        } else {
            kvnfuzz::writeFile("m.gp", reinterpret_cast<const uint8_t*>(text.data()), text.size());
            kvnfuzz::writeFile("m.gp2", reinterpret_cast<const uint8_t*>(second.data()),
                               second.size());
        }
        query();
    } catch (const kvnfuzz::RunEnded&) {
    }
    runatend(0);
    return 0;
}
