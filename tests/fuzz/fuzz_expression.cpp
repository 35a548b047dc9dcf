// The expression compiler on arbitrary text: the first byte chooses the options (bit 0 quiet
// parse, bit 1 check the variable names, bit 2 the text up to the first ';' is a further
// variable name), the rest is the expression. Short texts are also differentiated twice.
#include "fuzzsupport.h"
#include "kvnutils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const kGlobalNames[] = {"g", "H_2", "x"};
const double kGlobalValues[] = {2.0, -3.5, 9.0};

kvn::GlobalConstants globals() {
    return {3, kGlobalNames, kGlobalValues};
}

void differentiate(const BinaryTree* tree, int variables, bool twice) {
    for (int v = 0; v < variables; ++v) {
        BinaryTree* first = DifferentiateBinaryTree(tree, v, nullptr);
        LocalSimplifyTree(first);
        if (twice) {
            BinaryTree* second = DifferentiateBinaryTree(first, (v + 1) % variables, nullptr);
            LocalSimplifyTree(second);
            CompareTrees(first, second);
            FreeTree(second);
        }
        FreeTree(first);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvnfuzz::prepare();
    if (size == 0) return 0;
    int options = data[0];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> variables = {"x", "y", "z1"};
    if (options & 4) {
        size_t cut = text.find(';');
        if (cut != std::string::npos) {
            variables.push_back(text.substr(0, cut));
            text.erase(0, cut + 1);
        }
    }
    std::vector<const char*> names;
    for (const auto& name : variables) names.push_back(name.c_str());
    expsetquietparse(options & 1);
    try {
        std::vector<std::string> used;
        BinaryTree* tree = kvn::compileExpression(text.c_str(), static_cast<int>(names.size()),
                                                  names.data(), (options >> 1) & 1, globals, used);
        if (tree && size <= 128) differentiate(tree, static_cast<int>(names.size()), size <= 48);
        FreeTree(CopyTree(tree, nullptr));
        FreeTree(tree);
    } catch (const kvnfuzz::RunEnded&) {
        runatend(0);
    }
    expsetquietparse(0);
    return 0;
}
