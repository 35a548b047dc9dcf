/*
 * Holds the program's single descriptor of the model's arrays and serves element access, index
 * lookups and saving of the variables through it. Binding must come first, since these accessors
 * stop with a message without it. The descriptor is copied, but the arrays stay the caller's, so
 * writes land directly in the model.
 */
#include "engine/modelstore.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"

#include <new>
#include <optional>
#include <vector>

namespace {

std::optional<KvnModelArrays> model;
std::vector<double> saveArea;
int prerun = 0;
int prerunPhase = 0;

const KvnModelArrays& bound() {
    if (!model) msgfatal("\n\nThe model's arrays were used before the program set them up.");
    return *model;
}

void unbind(int, void*) {
    model.reset();
    saveArea.clear();
    saveArea.shrink_to_fit();
}

} // namespace

extern "C" void kvnBindModelArrays(const KvnModelArrays* arrays) {
    // Rebinding replaces the descriptor and zeroes the save area, but must not register the exit
    // handler twice.
    bool first = !model;
    model = *arrays;
    try {
        saveArea.assign(static_cast<size_t>(arrays->nvars > 0 ? arrays->nvars : 0), 0.0);
    } catch (const std::bad_alloc&) {
        memoryerror("kvnBindModelArrays");
    }
    if (first) KvncallAtEnd(unbind, nullptr);
}

extern "C" const KvnModelArrays* kvnModelArrays(void) {
    return model ? &*model : nullptr;
}

extern "C" int getnumstates(void) {
    return bound().nstates;
}

// An address outside the array gives 0, the same answer as the first element.
extern "C" int ptrindex(const double* array, int length, const double* address) {
    for (int i = 0; i < length; ++i) {
        if (array + i == address) return i;
    }
    return 0;
}

extern "C" int stateindex(const double* address) {
    return ptrindex(bound().states, bound().nstates, address);
}

extern "C" int varindex(const double* address) {
    return ptrindex(bound().vars, bound().nvars, address);
}

extern "C" double getvar(int i) {
    return bound().vars[i];
}
extern "C" void setvar(int i, double value) {
    bound().vars[i] = value;
}

extern "C" int isperturbvar(int i) {
    // Element 0 holds the count: the list 2, 4, 7 marks variables 4 and 7.
    const int* list = bound().perturbList;
    if (!list) return 0;
    for (int k = 1; k <= list[0]; ++k) {
        if (list[k] == i) return 1;
    }
    return 0;
}

extern "C" void savevars(void) {
    const KvnModelArrays& m = bound();
    for (int i = 0; i < m.nvars; ++i) saveArea[i] = m.vars[i];
}

extern "C" void restorevars(void) {
    const KvnModelArrays& m = bound();
    for (int i = 0; i < m.nvars; ++i) m.vars[i] = saveArea[i];
}

extern "C" int varschanged(void) {
    const KvnModelArrays& m = bound();
    for (int i = 0; i < m.nvars; ++i) {
        double saved = saveArea[i];
        // Dividing by 5 hides changes of rounding size: 1.0 against 1.0 + 2.2e-16 adds about
        // 4.4e-17, which rounds back to 1.0. The volatile store forces that rounding to double.
        volatile double moved = (m.vars[i] - saved) / 5.0 + saved;
        if (moved != saved) return 1;
    }
    return 0;
}

extern "C" void setprerun(const int* flag) {
    prerun = *flag;
}
extern "C" int getprerun(void) {
    return prerun;
}
extern "C" int getprerunphase(void) {
    return prerunPhase;
}
extern "C" void kvnSetPrerunPhase(int phase) {
    prerunPhase = phase;
}
