// Data-file values over a small global table. Byte 0 chooses how many reals (bits 0-1),
// integers (bits 2-3) and texts (bits 4-5) are read, whether a failed read ends the run
// (bit 6) and whether the values come from an array of lines instead of a file (bit 7); the
// rest is the data file.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Three pairs of a section heading and one parameter line: a real a, an integer n and a text map,
// which the data values can refer to. The number of entries is passed as a literal 6 below and
// must change with this list.
const char* const kGlobals[] = {"real parameters", "a x 2 0 0 u t",   "integer parameters",
                                "n x 7/2 0 0 t",   "text parameters", "map x file.txt t"};

void readFromFile(const uint8_t* data, size_t size, int nreal, int nint, int ntext,
                  const char* message, char** texts) {
    kvnfuzz::writeFile("m.data", data, size);
    FILE* in = std::fopen("m.data", "r");
    // The file has just been written, so failing to open it is a fault of the test setup and not a
    // finding about the input.
    if (!in) std::abort();
    // Three places are enough, since each count comes from two option bits.
    double reals[3];
    int integers[3];
    try {
        // Texts follow the numbers in the file, so they are read only when the numbers could be.
        if (GetAndInterpretValues(in, reals, nreal, integers, nint, message))
            GetAndInterpretTextValues(in, texts, ntext, message);
    } catch (const kvnfuzz::RunEnded&) {
    }
    // Reached after a run-ending error as well, because the catch above has already taken it.
    std::fclose(in);
}

void readFromLines(const uint8_t* data, size_t size, int nreal, int nint, int ntext,
                   const char* message, char** texts) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    // One line per wanted value: missing lines become empty ones and surplus lines are dropped.
    lines.resize(static_cast<size_t>(nreal + nint + ntext));
    // Taken only after the resize, as changing the list of lines could leave these pointers
    // dangling.
    std::vector<const char*> pointers;
    for (const auto& line : lines) pointers.push_back(line.c_str());
    double reals[3];
    int integers[3];
    // Shared by both calls, so the texts start at the line where the numbers stopped.
    int position = 0;
    try {
        GetAndInterpretValuesFromCharArray(pointers.data(), &position, reals, nreal, integers, nint,
                                           message);
        kvnGetAndInterpretTextValuesFromCharArray(pointers.data(), &position, texts, ntext);
    } catch (const kvnfuzz::RunEnded&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    kvnfuzz::enterScratchFolder();
    if (size == 0) return 0;
    int options = data[0];
    // An option byte of 150 asks for 2 reals, 1 integer and 1 text, taken from lines and without a
    // message.
    int nreal = options & 3, nint = (options >> 2) & 3, ntext = (options >> 4) & 3;
    const char* message =
        (options & 64) ? "Unable to read file m.data.\nCheck parameters" : nullptr;
    // Held here rather than in the readers, so that texts already delivered are still freed when a
    // later one ends the run.
    char* texts[3] = {nullptr, nullptr, nullptr};
    try {
        kvnReadGlobalParamsFromCharArrays(kGlobals, 6, nullptr, 0);
        if (options & 128)
            readFromLines(data + 1, size - 1, nreal, nint, ntext, message, texts);
        else
            readFromFile(data + 1, size - 1, nreal, nint, ntext, message, texts);
    } catch (const kvnfuzz::RunEnded&) {
    }
    for (char* text : texts) std::free(text);
    runatend(0);
    return 0;
}
