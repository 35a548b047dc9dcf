// The model generator on arbitrary descriptions: reading, checking and, when the checks pass,
// writing the code. The input is written both as the description and as "b.kvn", which it may
// include or take as its base.
#include "analysis.h"
#include "description.h"
#include "emit.h"
#include "fuzzsupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::enterScratchFolder();
    kvnfuzz::writeFile("m.kvn", data, size);
    kvnfuzz::writeFile("b.kvn", data, size);
    modelgen::Diagnostics diagnostics;
    modelgen::Description description;
    modelgen::Analysis analysis;
    if (modelgen::readDescription("m.kvn", description, diagnostics) && !diagnostics.errors() &&
        modelgen::analyse(description, analysis, diagnostics)) {
        std::string code = modelgen::emitModel(description, analysis, "m.kvn");
        if (code.empty()) std::abort();
    }
    return 0;
}
