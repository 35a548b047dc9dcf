// Writes the C++ of a checked description: the model's arrays and blocks, the four functions
// the templates call and the layout the column harness of the tests reads.
#ifndef KVN_MODELGEN_EMIT_H
#define KVN_MODELGEN_EMIT_H

#include "analysis.h"

#include <string>

namespace modelgen {

std::string emitModel(const Description& d, const Analysis& a, const std::string& source);

} // namespace modelgen

#endif
