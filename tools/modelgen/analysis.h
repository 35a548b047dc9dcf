// What the generator learns from a description besides its text: the slots every row and
// statement reads and writes, the checks of the description against that data flow, and
// the rows each Jacobian column re-runs.
#ifndef KVN_MODELGEN_ANALYSIS_H
#define KVN_MODELGEN_ANALYSIS_H

#include "description.h"

#include <map>
#include <string>
#include <vector>

namespace modelgen {

// What one evaluation item (a row or a statement, in evaluation order) does to the store.
struct Effect {
    std::vector<int> reads;
    std::vector<int> writes;
    std::vector<int> stateReads; // y[k] read straight by a statement
    std::vector<int> entries;    // derivative or residual entries written, in order
    int implicitState = -1;
    Location where;
    std::string name; // "row 12" or "the statement of slot 40"
};

struct Column {
    std::vector<int> items; // evaluation items, in evaluation order
    std::vector<const ColumnItem*> restores;
    std::vector<int> entries;   // derivative or residual entries written, in order
    std::vector<int> instances; // instances it re-runs, in first-run order
};

struct Analysis {
    int nexplicit = 0;
    std::vector<Effect> effects; // parallel to Description::order
    std::map<InstanceRef, int> instanceIndex;
    std::map<std::string, int> typeIndex;
    std::vector<int> stateSlot;                 // by state index
    std::vector<int> discreteSlot;              // discrete variables, in the order of the state map
    std::map<int, int> discreteBySlot;          // slot to discrete index
    std::vector<int> perturbable;               // the slots the data file fills, in its order
    std::vector<int> rowInstance;               // by row
    std::vector<std::vector<int>> rowConstants; // by row: constant index of each argument
    std::vector<std::vector<int>> initConstants; // by init call
    std::vector<int> constants;                  // the values, by constant index
    bool buffer = false;
    // A row hands a derivative to a calculation that reads it as the model function fills it:
    // in the implicit form the state derivatives then reach more than the explicit residuals.
    bool derivativesRead = false;
    int dataLines = 0;
    // The sample clocks the rows keep: the slot of each next sample time and its instance.
    struct Clock {
        int slot = 0;
        int instance = 0;
    };
    std::vector<Clock> clocks;
    std::vector<Column> columns; // by column
    // The length of each block of an instance (0: it has none).
    int blockLength(int instance, Block block) const;
    const Description* description = nullptr;
};

// Type codes that a library declares, each with the include line's file name that would
// bring it into the description.
using LibraryIncludes = std::map<std::string, std::string>;

// Checks the description and works out its columns; false when an error was reported. An
// undeclared type that one of the libraries declares is reported once with the include to
// add, instead of once per instance.
bool analyse(const Description& d, Analysis& out, Diagnostics& diagnostics,
             const LibraryIncludes& libraries = {});

} // namespace modelgen

#endif
