// A units file and conversions over it: the input up to its last line is the units file,
// the last line holds two unit expressions separated by a blank, converted both ways.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    kvnfuzz::enterScratchFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t last = text.rfind('\n');
    std::string conversion = last == std::string::npos ? text : text.substr(last + 1);
    std::string file = last == std::string::npos ? std::string() : text.substr(0, last + 1);
    size_t blank = conversion.find(' ');
    std::string from = conversion.substr(0, blank);
    std::string to = blank == std::string::npos ? "m" : conversion.substr(blank + 1);
    kvnfuzz::writeFile("KVN.units", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    try {
        double factor, offset;
        GetConvFactUnitToUnit(from.c_str(), to.c_str(), &factor, &offset);
        GetConvFactUnitToUnit(to.c_str(), from.c_str(), &factor, &offset);
        GetConvFact(from.c_str(), &factor, &offset);
        AreUnitsInSameDomain(from.c_str(), to.c_str());
        const Unit* unit = FindUnit(kvn::unitsDatabase(), from.c_str());
        GetUnitConvFactText(unit);
    } catch (const kvnfuzz::RunEnded&) {
    }
    runatend(0);
    return 0;
}
