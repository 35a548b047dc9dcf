/*
 * Holds the two model functions that the explicit integrators call, so that they need no link to a
 * particular model. Binding must come before the first evaluation, and an end-of-run callback
 * clears both pointers.
 */
#include "explicit/explicitmodel.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

namespace {

KvnDerivativeFunction equationsFunction = nullptr;
KvnDerivativeColumnFunction columnFunction = nullptr;
bool unbindRegistered = false;

void unbind(int, void*) {
    equationsFunction = nullptr;
    columnFunction = nullptr;
    unbindRegistered = false;
}

KvnDerivativeFunction equations() {
    if (!equationsFunction)
        msgfatal("\n\nThe explicit model was used before the program bound it.");
    return equationsFunction;
}

} // namespace

extern "C" void kvnBindExplicitModel(KvnDerivativeFunction equationsToBind,
                                     KvnDerivativeColumnFunction columnToBind) {
    equationsFunction = equationsToBind;
    columnFunction = columnToBind;
    // Binding again replaces the functions without registering a second callback; unbind clears
    // the mark, so a later binding registers anew.
    if (!unbindRegistered) {
        unbindRegistered = true;
        KvncallAtEnd(unbind, nullptr);
    }
}

extern "C" int kvnExplicitColumnBound(void) {
    return columnFunction != nullptr;
}

extern "C" void kvnExplicitEquations(double* dy, double* y, double t, int* flag) {
    equations()(dy, y, t, flag);
}

extern "C" void kvnExplicitColumn(double* dy, double* y, double t, int column) {
    if (columnFunction) {
        columnFunction(dy, y, t, column);
        return;
    }
    // Without a column function all derivatives are evaluated; whatever the model stores in this
    // local flag is dropped.
    int flag = 1;
    equations()(dy, y, t, &flag);
}
