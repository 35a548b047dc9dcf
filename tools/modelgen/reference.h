// The reference page of a type library: each type's family, what it is and every argument of
// its check, calculation and output functions, from the texts of the library's description.
#ifndef KVN_MODELGEN_REFERENCE_H
#define KVN_MODELGEN_REFERENCE_H

#include "description.h"

#include <string>

namespace modelgen {

// Reports every type whose family, 'about' text or argument texts are missing; false when any is.
bool checkReference(const Description& library, Diagnostics& diagnostics);

// The page in Markdown: a table of contents by family, then one section per type.
std::string writeReference(const Description& library);

} // namespace modelgen

#endif
