/*
 * Checks a parsed model description for consistency and derives from it what the model's
 * evaluation needs: index tables for types, instances and slots, the reads and writes of each
 * step, and the steps that depend on each state. One Analyser runs its passes in a fixed order
 * over the description and fills the Analysis, which later passes read back. Rows and inline
 * statements are both reduced to an Effect, stored by position in the evaluation order, and the
 * data flow, derivative and column passes work on these effects. Problems go to the diagnostics
 * and a pass mostly carries on after one, so that a run reports many at once. The run stops early
 * where later passes would index with values that failed a check.
 */
#include "analysis.h"

#include <algorithm>
#include <set>

namespace modelgen {

// A length given with the instance wins, and a negative one means that the type decides. The
// look-up with at() throws for an undeclared type, so callers pass instances that are entered in
// instanceIndex.
int Analysis::blockLength(int instance, Block block) const {
    const Instance& i = description->instances[instance];
    int length = i.length[static_cast<int>(block)];
    if (length >= 0) return length;
    const TypeDecl& type = description->types[typeIndex.at(i.ref.type)];
    // Rs is told apart here and any other block without its own length gets the type's is.
    return block == Block::Rs ? type.rs : type.is;
}

namespace {

std::string slotText(int slot) {
    return "slot " + std::to_string(slot);
}
std::string stateText(int k) {
    return "y[" + std::to_string(k) + "]";
}

// The values {3, 7, 12} give "3, 7, 12"; an empty list gives "none", so a message does not end in
// nothing.
std::string listText(const std::vector<int>& values) {
    std::string text;
    for (size_t k = 0; k < values.size(); ++k) text += (k ? ", " : "") + std::to_string(values[k]);
    return text.empty() ? "none" : text;
}

// Entries of the derivative array (explicit form) or of the residuals (implicit form).
std::string entriesText(const std::vector<int>& entries, Form form) {
    // The entries {0, 2} of an explicit model read "dy[0], dy[2]", those of an implicit one
    // "delta[0], delta[2]".
    std::string text;
    const char* array = form == Form::Explicit ? "dy[" : "delta[";
    for (size_t k = 0; k < entries.size(); ++k)
        text += (k ? ", " : "") + std::string(array) + std::to_string(entries[k]) + "]";
    return text.empty() ? "nothing" : text;
}

std::string arguments(size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// What a kind of argument wants, as a message says it.
std::string wanted(const Port& port) {
    // The text completes a sentence such as "argument 2 of row 5 is an input slot of" and the type
    // code, so a new kind needs a phrase that fits there.
    switch (port.kind) {
    case PortKind::In:
        return "an input slot";
    case PortKind::Out:
        return "an output slot";
    case PortKind::InOut:
        return "a slot";
    case PortKind::Deriv:
        return "a derivative";
    case PortKind::Vector:
        return "the vector buffer";
    case PortKind::Constant:
        return "a constant";
    case PortKind::Block:
        return std::string("the block '") + blockName(port.block) + "'";
    case PortKind::Flag:
        return "flag";
    case PortKind::Time:
        return "t";
    case PortKind::Zero:
        return "zero";
    case PortKind::Value:
        return "a state, a slot or a discrete variable";
    }
    return "";
}

// Whether an argument of a check call fits the kind the type's check takes there.
bool fits(const Port& port, const Argument& arg) {
    // A null can stand for a block or a value but not for a constant. The kinds under default
    // belong to calculation calls, so a check declared with one of them refuses whatever argument
    // it gets.
    switch (port.kind) {
    case PortKind::Constant:
        return arg.kind == ArgKind::Constant;
    case PortKind::Block:
        return (arg.kind == ArgKind::Block && arg.block == port.block) || arg.kind == ArgKind::Null;
    case PortKind::Value:
        return arg.kind == ArgKind::Slot || arg.kind == ArgKind::State ||
               arg.kind == ArgKind::Discrete || arg.kind == ArgKind::Null;
    default:
        return false;
    }
}

// Holds the state of one run: references to the caller's description, result and diagnostics, and
// the little that passes share without putting it into the result. The passes depend on each
// other's tables, so run() is the entry point.
class Analyser {
  public:
    Analyser(const Description& d, Analysis& a, Diagnostics& diag, const LibraryIncludes& libraries)
        : d_(d), a_(a), diag_(diag), libraries_(libraries) {
        // The result keeps this pointer and blockLength() follows it, so the description has to
        // live as long as the analysis.
        a_.description = &d;
    }
    void run();

  private:
    const Description& d_;
    Analysis& a_;
    Diagnostics& diag_;
    const LibraryIncludes& libraries_;
    // The plain slots that the data file fills, collected by dataFile() and taken as having a
    // value from the start by dataFlow(). The same slots stand in a_.perturbable, there in file
    // order.
    std::set<int> dataSlots_;

    // Reports a bad slot and returns false, so a caller can test and index in one condition. Valid
    // slots run from 0 to nvars - 1.
    bool slotInRange(int slot, const Location& where) {
        if (slot >= 0 && slot < d_.nvars) return true;
        diag_.error(where, slotText(slot) + " is at or beyond the store size (" +
                               std::to_string(d_.nvars) + " slots)");
        return false;
    }
    bool stateInRange(int k, const Location& where) {
        if (k >= 0 && k < d_.nstates) return true;
        diag_.error(where, stateText(k) + " is beyond the model's " + std::to_string(d_.nstates) +
                               " states");
        return false;
    }
    // Null means that the error is already reported and the caller just skips. After a non-null
    // result the caller may look up the reference in instanceIndex and its type in typeIndex,
    // since instances() enters an instance only when its type is declared.
    const Instance* instance(const InstanceRef& ref, const Location& where) {
        auto found = a_.instanceIndex.find(ref);
        if (found != a_.instanceIndex.end()) return &d_.instances[found->second];
        diag_.error(where, ref.text() + " is not an instance of the model (the datafile "
                                        "section declares every instance)");
        return nullptr;
    }
    // A block of length 0 counts as absent, so passing it in a call is an error.
    bool hasBlock(int instance, Block block, const Location& where) {
        if (a_.blockLength(instance, block) > 0) return true;
        diag_.error(where, d_.instances[instance].ref.text() + " has no " + blockName(block));
        return false;
    }

    bool sizes();
    void types();
    bool instances();
    void stateMap();
    void dataFile();
    void initialisation();
    void startValues();
    void omittedValues();
    void rows();
    void sampleClock(const Row& row, const TypeDecl& type, const std::vector<Port>& ports,
                     int instance);
    void statements();
    void dataFlow();
    void derivatives();
    void facts();
    void columns();
    void expression(const Expr& e, Effect& effect, const Location& where);
    // Adds the value to the pool of constants and returns its position. Equal values are not
    // merged: each use in a call has an entry of its own.
    int constant(int value) {
        a_.constants.push_back(value);
        return static_cast<int>(a_.constants.size()) - 1;
    }
    bool dependsOn(const Effect& e, int column, const std::vector<char>& changed) const;
    void propagate(const Effect& e, int column, bool dependent, std::vector<char>& changed) const;
    std::vector<int> dependentItems(int column) const;
    void checkListed(int column, const ColumnSpec& spec, const std::vector<int>& listed,
                     const std::set<int>& added);
};

void Analyser::run() {
    // Later passes size their vectors by nstates and nvars, and a negative count cast to size_t
    // would ask for a huge one.
    if (!sizes()) return;
    types();
    // Without its library include every line that names one of its instances would fail.
    if (!instances()) return;
    // The state map comes before the data file and the init calls, because both look up discrete
    // variables in discreteBySlot and the data file also looks for state slots in stateSlot.
    stateMap();
    dataFile();
    initialisation();
    startValues();
    omittedValues();
    // rows() creates the effects for the whole evaluation order, and statements() then fills those
    // that belong to inline statements, so this order is fixed.
    rows();
    statements();
    // The passes from here on index by slot and state without testing. An unmapped state, for
    // example, still has slot -1 in stateSlot.
    if (diag_.errors()) return;
    dataFlow();
    derivatives();
    facts();
    // A column is built from the entries its items write, so missing or doubled derivatives are
    // settled before the columns are judged.
    if (diag_.errors()) return;
    columns();
}

// Far beyond any model program; larger sizes are typos that would only cost time.
constexpr int kMostStates = 10000;
constexpr int kMostVars = 1000000;

// Goes through all the rules before it returns, so one run shows each size that is wrong. A
// negative count means that the size was not given.
bool Analyser::sizes() {
    // Without a sizes section its line is 0, and the messages then point at the description
    // itself.
    const Location& where = d_.sizesWhere.line ? d_.sizesWhere : d_.where;
    bool good = true;
    // Zero is tested and not "below 1", because a negative count gets its own message below and
    // would otherwise be reported twice.
    if (d_.nstates == 0 || d_.nstates > kMostStates) {
        diag_.error(where, "a model has from 1 to " + std::to_string(kMostStates) + " states");
        good = false;
    }
    if (d_.nvars > kMostVars) {
        diag_.error(where, "a model has at most " + std::to_string(kMostVars) + " slots");
        good = false;
    }
    if (d_.nstates < 0) {
        diag_.error(where, "the sizes give no 'states N'");
        good = false;
    }
    if (d_.nvars < 0) {
        diag_.error(where, "the sizes give no 'vars N'");
        good = false;
    }
    // The explicit states come first: with 5 states and 'explicit 3', states 0 to 2 are explicit
    // and 3 and 4 are implicit variables.
    if (d_.form == Form::Implicit) {
        if (d_.nexplicit < 0) {
            diag_.error(where, "an implicit model gives its explicit states: 'explicit N'");
            good = false;
        } else if (d_.nexplicit > d_.nstates) {
            diag_.error(where, "more explicit states than states");
            good = false;
        }
        a_.nexplicit = d_.nexplicit;
    } else {
        if (d_.nexplicit >= 0 && d_.nexplicit != d_.nstates) {
            diag_.error(where, "every state of an explicit model is explicit");
            good = false;
        }
        // An explicit model gets all its states as explicit ones, so later passes can compare an
        // index with a_.nexplicit without asking for the form.
        a_.nexplicit = d_.nstates;
    }
    return good;
}

void Analyser::types() {
    for (size_t k = 0; k < d_.types.size(); ++k) {
        const TypeDecl& type = d_.types[k];
        // The first declaration stays in force, and instances of the type are checked against that
        // one.
        if (a_.typeIndex.count(type.code)) {
            diag_.error(type.where, "type " + type.code + " is declared twice");
            continue;
        }
        a_.typeIndex[type.code] = static_cast<int>(k);
    }
}

// Joins names as a sentence lists them: "A", "A and B", "A, B and C".
std::string sentenceList(const std::vector<std::string>& names) {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
    return text;
}

// False when a library include is missing.
bool Analyser::instances() {
    // By type: the instance numbers in use, and the first instance as the place for a message
    // about a gap.
    std::map<std::string, std::pair<std::set<int>, const Instance*>> numbers;
    // By include: the undeclared types it declares, in order of first use, and that use.
    std::map<std::string, std::pair<std::vector<std::string>, const Instance*>> missing;
    for (size_t k = 0; k < d_.instances.size(); ++k) {
        const Instance& i = d_.instances[k];
        if (!a_.typeIndex.count(i.ref.type)) {
            // The libraries map a type code to the include that declares it. A type found there
            // needs an 'include' line, one not found there needs a 'type' line, and the two
            // messages say so.
            auto library = libraries_.find(i.ref.type);
            if (library != libraries_.end()) {
                auto& [codes, first] = missing[library->second];
                if (std::find(codes.begin(), codes.end(), i.ref.type) == codes.end())
                    codes.push_back(i.ref.type);
                // The map creates a missing entry with an empty list and a null pointer, so the
                // null test picks the first use.
                if (!first) first = &i;
            } else {
                diag_.error(i.where, "type " + i.ref.type + " is not declared (add a 'type " +
                                         i.ref.type + "' line)");
            }
            // Skipping leaves the instance out of instanceIndex, which keeps the rule that an
            // indexed instance has a declared type.
            continue;
        }
        if (a_.instanceIndex.count(i.ref)) {
            diag_.error(i.where, i.ref.text() + " has a second block in the data file");
            continue;
        }
        // The index is the position in the description, the same one that rowInstance, clocks and
        // the instances of a column hold.
        a_.instanceIndex[i.ref] = static_cast<int>(k);
        auto& [used, first] = numbers[i.ref.type];
        used.insert(i.ref.number);
        if (!first) first = &i;
    }
    for (const auto& [type, entry] : numbers) {
        const auto& [used, first] = entry;
        // Counting up to the number of distinct values is enough: for 1, 2 and 4 there are three,
        // and 3 is found missing. Whenever the numbers are not exactly 1 to n, one of 1 to n is
        // absent, and the first such is reported for the type.
        for (int n = 1; n <= static_cast<int>(used.size()); ++n)
            if (!used.count(n)) {
                diag_.error(first->where, "the instances of " + type +
                                              " count from 1 without "
                                              "gaps, and #" +
                                              std::to_string(n) + " is missing");
                break;
            }
    }
    // One message for each include, naming all the types it would bring, in place of one for each
    // instance.
    for (const auto& [include, entry] : missing) {
        const auto& [codes, first] = entry;
        diag_.error(first->where, (codes.size() == 1 ? "type " : "types ") + sentenceList(codes) +
                                      (codes.size() == 1 ? " is" : " are") +
                                      " defined in library include " + include + "; add 'include " +
                                      include + "'");
    }
    // Other errors in the instances do not stop the run here; it goes on to collect more messages
    // until the error test in run().
    return missing.empty();
}

// Fills stateSlot, from state to slot, and the two tables for discrete variables. States and
// discrete variables share the store, so one slot can hold just one of them.
void Analyser::stateMap() {
    // The -1 marks a state without a slot; the loop at the end reports those still left.
    a_.stateSlot.assign(static_cast<size_t>(d_.nstates), -1);
    std::map<int, const StateEntry*> slots;
    for (const StateEntry& s : d_.states) {
        if (!slotInRange(s.slot, s.where)) continue;
        if (slots.count(s.slot)) {
            diag_.error(s.where, slotText(s.slot) +
                                     " already holds another state or discrete "
                                     "variable (line " +
                                     std::to_string(slots[s.slot]->where.line) + ")");
            continue;
        }
        slots[s.slot] = &s;
        // Called for its error message alone; an entry with an unknown owner is still mapped.
        if (s.owner) instance(*s.owner, s.where);
        if (s.discrete) {
            // Discrete variables are numbered in the order of the state map, and discreteBySlot
            // leads from a slot back to that number.
            a_.discreteBySlot[s.slot] = static_cast<int>(a_.discreteSlot.size());
            a_.discreteSlot.push_back(s.slot);
            continue;
        }
        if (!stateInRange(s.index, s.where)) continue;
        if (a_.stateSlot[s.index] >= 0) {
            diag_.error(s.where, stateText(s.index) + " is mapped twice");
            continue;
        }
        // In an implicit model the states from nexplicit on are the implicit variables, so the
        // mark in the state map has to agree with the index. A wrong mark is reported, but the
        // state is mapped all the same, which avoids a second message about a missing slot.
        bool implicit = d_.form == Form::Implicit && s.index >= a_.nexplicit;
        if (s.implicit != implicit)
            diag_.error(s.where, implicit ? stateText(s.index) + " is an implicit variable: mark "
                                                                 "it 'implicit'"
                                          : stateText(s.index) + " is an explicit state, not an "
                                                                 "implicit variable");
        a_.stateSlot[s.index] = s.slot;
    }
    for (int k = 0; k < d_.nstates; ++k)
        if (a_.stateSlot[k] < 0)
            diag_.error(d_.states.empty() ? d_.where : d_.states.back().where,
                        "the state map gives no slot for " + stateText(k));
}

// Checks each value that the data file reads, counts the file's lines and collects the slots it
// fills. It goes by the tables of the state map to tell plain slots from those that hold states or
// discrete variables.
void Analyser::dataFile() {
    // States and slots are recorded apart, because state 3 and slot 3 are different things. A
    // discrete variable is recorded by its slot, so reading that slot under both kinds counts as
    // twice.
    std::map<int, const FileValue*> stateRead, slotRead;
    for (const Instance& i : d_.instances) {
        // Each element of the three blocks takes one line of the file, and each listed value takes
        // one more. The total is the "datalines" fact.
        for (int b = 0; b < 3; ++b) a_.dataLines += i.length[b];
        for (const FileValue& v : i.values) {
            ++a_.dataLines;
            // Not a pure test: the first call for an index records the value and returns false. It
            // stands after the range check in the conditions below, so an index out of range is
            // not recorded.
            auto readTwice = [&](std::map<int, const FileValue*>& seen, const std::string& what) {
                if (!seen.count(v.index)) {
                    seen[v.index] = &v;
                    return false;
                }
                diag_.error(v.where, what + " is read from the data file twice (also line " +
                                         std::to_string(seen[v.index]->where.line) + ")");
                return true;
            };
            if (v.kind == FileValue::Kind::State) {
                if (!stateInRange(v.index, v.where) || readTwice(stateRead, stateText(v.index)))
                    continue;
                // An entry of the state map without an owner fits any instance, so ownership is
                // compared where one is given.
                for (const StateEntry& s : d_.states)
                    if (!s.discrete && s.index == v.index && s.owner && !(*s.owner == i.ref))
                        diag_.error(v.where, stateText(v.index) + " belongs to " + s.owner->text() +
                                                 ", not to " + i.ref.text());
                continue;
            }
            if (!slotInRange(v.index, v.where) || readTwice(slotRead, slotText(v.index))) continue;
            bool discrete = a_.discreteBySlot.count(v.index) > 0;
            // A discrete variable ends here in either case, so it does not get into the
            // perturbable list.
            if (v.kind == FileValue::Kind::Discrete) {
                if (!discrete) {
                    diag_.error(v.where, slotText(v.index) + " is not a discrete variable of the "
                                                             "state map");
                    continue;
                }
                for (const StateEntry& s : d_.states)
                    if (s.discrete && s.slot == v.index && s.owner && !(*s.owner == i.ref))
                        diag_.error(v.where, "the discrete variable in " + slotText(v.index) +
                                                 " belongs to " + s.owner->text() + ", not to " +
                                                 i.ref.text());
                continue;
            }
            if (discrete) {
                diag_.error(v.where, slotText(v.index) +
                                         " holds a discrete variable: read it as "
                                         "'discrete slot " +
                                         std::to_string(v.index) + "'");
                continue;
            }
            bool stateSlot =
                std::find(a_.stateSlot.begin(), a_.stateSlot.end(), v.index) != a_.stateSlot.end();
            if (stateSlot) {
                diag_.error(v.where, slotText(v.index) + " holds a state, which every evaluation "
                                                         "copies over it: read the state instead");
                continue;
            }
            // What arrives here is a plain slot in range that was read once. The set answers
            // look-ups, while the list keeps the file order that facts() compares.
            dataSlots_.insert(v.index);
            a_.perturbable.push_back(v.index);
        }
    }
}

// Checks the init calls in two steps for each argument: first whether it exists in the model at
// all, then whether it fits the place where the type's check takes it.
void Analyser::initialisation() {
    std::map<InstanceRef, const InitCall*> seen;
    // One list for each call, in the order of the init section; a call that is skipped below keeps
    // an empty list.
    a_.initConstants.resize(d_.init.size());
    for (size_t k = 0; k < d_.init.size(); ++k) {
        const InitCall& call = d_.init[k];
        if (seen.count(call.ref)) {
            diag_.error(call.where, call.ref.text() + " is initialised twice (also line " +
                                        std::to_string(seen[call.ref]->where.line) + ")");
            continue;
        }
        seen[call.ref] = &call;
        const Instance* i = instance(call.ref, call.where);
        if (!i) continue;
        int index = a_.instanceIndex[call.ref];
        const TypeDecl& type = d_.types[a_.typeIndex[call.ref.type]];
        // A type without a 'check' line is treated as one whose check takes no arguments, so a
        // call with none passes the count.
        const std::vector<Port> none;
        const std::vector<Port>& ports = type.check ? *type.check : none;
        // A wrong count is reported and the arguments are still looked at one by one; those beyond
        // the declared ones are not compared with a kind.
        if (ports.size() != call.args.size())
            diag_.error(call.where, "the check call of " + call.ref.text() + " passes " +
                                        arguments(call.args.size()) +
                                        " after the instance number; " + type.code + " takes " +
                                        std::to_string(ports.size()) +
                                        (type.check ? "" : " (its type has no 'check' line)"));
        for (size_t j = 0; j < call.args.size(); ++j) {
            const Argument& arg = call.args[j];
            int constantIndex = -1;
            switch (arg.kind) {
            case ArgKind::Slot:
                slotInRange(arg.value, arg.where);
                break;
            case ArgKind::State:
                stateInRange(arg.value, arg.where);
                break;
            case ArgKind::Discrete:
                // A discrete variable is named by its slot, so the look-up goes through
                // discreteBySlot and covers the range as well.
                if (!a_.discreteBySlot.count(arg.value))
                    diag_.error(arg.where, slotText(arg.value) + " is not a discrete variable "
                                                                 "of the state map");
                break;
            case ArgKind::Block:
                hasBlock(index, arg.block, arg.where);
                break;
            case ArgKind::Constant:
                constantIndex = constant(arg.value);
                break;
            case ArgKind::Null:
                break;
            default:
                diag_.error(arg.where, "a check takes blocks, slots, states, discrete variables, "
                                       "constants and nulls only");
            }
            // Each argument adds an entry, -1 if it is no constant, so the position in this list
            // equals the position in the call.
            a_.initConstants[k].push_back(constantIndex);
            if (j < ports.size() && !fits(ports[j], arg))
                diag_.error(arg.where, "argument " + std::to_string(j + 1) +
                                           " of the check call of " + call.ref.text() + " is " +
                                           wanted(ports[j]) + " of " + type.code);
        }
    }
    // An instance that is not in the index has already had its own message and is passed over
    // here.
    for (const Instance& i : d_.instances)
        if (a_.instanceIndex.count(i.ref) && !seen.count(i.ref))
            diag_.error(i.where, i.ref.text() + " has no check call in the init section");
}

// Every explicit state and discrete variable starts from a value that the data file reads or
// that a check may set; an implicit variable starts from the consistent initialisation.
void Analyser::startValues() {
    // States are collected by index and discrete variables by slot, the same keys that the state
    // map uses below. Being passed to a check is enough, whether or not the check sets the value.
    std::set<int> states, discrete;
    for (const Instance& i : d_.instances)
        for (const FileValue& v : i.values) {
            if (v.kind == FileValue::Kind::State) states.insert(v.index);
            if (v.kind == FileValue::Kind::Discrete) discrete.insert(v.index);
        }
    for (const InitCall& call : d_.init)
        for (const Argument& arg : call.args) {
            if (arg.kind == ArgKind::State) states.insert(arg.value);
            if (arg.kind == ArgKind::Discrete) discrete.insert(arg.value);
        }
    const std::string nowhere = " gets no start value: the data file does not read it and no "
                                "check is passed it";
    for (const StateEntry& s : d_.states) {
        // The bound nexplicit leaves the implicit variables out, as their start does not come from
        // the file or a check.
        if (s.discrete && !discrete.count(s.slot))
            diag_.error(s.where, "the discrete variable in " + slotText(s.slot) + nowhere);
        else if (!s.discrete && s.index < a_.nexplicit && !states.count(s.index))
            diag_.error(s.where, stateText(s.index) + nowhere);
    }
}

// An instance that reads lines of the data file reads its own values there too: the start
// values of the states and discrete variables the state map gives it and the values its check
// call is passed. Left out, the file is read one line out of step from there on and its last
// line is never read. Implicit variables start from the consistent initialisation instead.
void Analyser::omittedValues() {
    // Covers the values of all instances, so one that another instance reads is not missed here.
    // Discrete variables are filed as slots: 'discrete slot 12' and 'slot 12' both become the key
    // {Slot, 12}.
    std::set<std::pair<FileValue::Kind, int>> read;
    for (const Instance& i : d_.instances)
        for (const FileValue& v : i.values)
            read.insert(
                {v.kind == FileValue::Kind::State ? v.kind : FileValue::Kind::Slot, v.index});
    // emplace keeps the first call for a reference; a second one is reported by initialisation().
    std::map<InstanceRef, const InitCall*> checks;
    for (const InitCall& call : d_.init) checks.emplace(call.ref, &call);
    for (const Instance& i : d_.instances) {
        // An instance without block elements and values has no lines in the file, so it cannot
        // leave one out.
        if (i.length[0] + i.length[1] + i.length[2] == 0 && i.values.empty()) continue;
        std::set<std::pair<FileValue::Kind, int>> reported;
        // Reports a value that no instance reads. A value that both the state map and the check
        // call name is reported once, because insert() succeeds for the first of them only.
        auto need = [&](bool state, int index, const std::string& why) {
            std::pair<FileValue::Kind, int> key{
                state ? FileValue::Kind::State : FileValue::Kind::Slot, index};
            // Out of range is reported where it is written.
            if (index < 0 || index >= (state ? a_.nexplicit : d_.nvars)) return;
            if (read.count(key) || !reported.insert(key).second) return;
            std::string value = state ? stateText(index)
                                : a_.discreteBySlot.count(index)
                                    ? "the discrete variable in " + slotText(index)
                                    : slotText(index);
            diag_.error(i.where, i.ref.text() + " reads lines of the data file but leaves out " +
                                     value + ", " + why + "; add it to its values");
        };
        // The state map is gone through before the check call, so a value named by both is
        // explained by its line in the state map.
        for (const StateEntry& s : d_.states)
            if (s.owner && *s.owner == i.ref)
                need(!s.discrete, s.discrete ? s.slot : s.index,
                     "which the state map gives it (line " + std::to_string(s.where.line) + ")");
        auto check = checks.find(i.ref);
        if (check == checks.end()) continue;
        const std::string passed = "which its check call is passed (line " +
                                   std::to_string(check->second->where.line) + ")";
        for (const Argument& arg : check->second->args) {
            if (arg.kind == ArgKind::State) need(true, arg.value, passed);
            if (arg.kind == ArgKind::Slot || arg.kind == ArgKind::Discrete)
                need(false, arg.value, passed);
        }
    }
}

// Turns each row into an Effect: the slots it reads and writes and the derivatives or residuals it
// gives. The arguments are matched one by one with the kinds that the type declares, and that kind
// decides whether a slot is read, written or both.
void Analyser::rows() {
    // The tables for rows are indexed by row, while effects is indexed by position in the
    // evaluation order, where rows and statements are mixed.
    a_.rowInstance.assign(d_.rows.size(), -1);
    a_.rowConstants.resize(d_.rows.size());
    int orderIndex = 0;
    a_.effects.resize(d_.order.size());
    for (const Item& item : d_.order) {
        // The counter moves on before the test for a row, so the effects of statements keep their
        // places and stay blank until statements() fills them.
        Effect& effect = a_.effects[orderIndex++];
        if (!item.row) continue;
        const Row& row = d_.rows[item.index];
        // Place and name are set before any check can skip the row, since later messages quote
        // them.
        effect.where = row.where;
        effect.name = "row " + std::to_string(row.number);
        // Rows count from 1 in the order of the description. A column names a row by this number,
        // and columns() turns it into a position by subtracting 1.
        if (row.number != item.index + 1)
            diag_.error(row.where, "row " + std::to_string(row.number) + " stands where row " +
                                       std::to_string(item.index + 1) + " belongs");
        const Instance* i = instance(row.ref, row.where);
        if (!i) continue;
        int index = a_.instanceIndex[row.ref];
        a_.rowInstance[item.index] = index;
        const TypeDecl& type = d_.types[a_.typeIndex[row.ref.type]];
        const auto& ports = row.outputs ? type.outputs : type.calc;
        if (!ports) {
            diag_.error(row.where, "type " + type.code + " has no '" +
                                       (row.outputs ? "outputs" : "calc") +
                                       "' line, so it has no such function to call");
            continue;
        }
        // The loop below takes an argument and its kind by the same index, so a wrong count ends
        // the work on this row.
        if (ports->size() != row.args.size()) {
            diag_.error(row.where, "row " + std::to_string(row.number) + " passes " +
                                       arguments(row.args.size()) + " after the instance number; " +
                                       type.code + " takes " + std::to_string(ports->size()));
            continue;
        }
        // The clock is an output of the calculation, so a row that calls the outputs function has
        // none to record. A clockArgument of 0 or less means that the type has no clock.
        if (!row.outputs && type.clockArgument > 0) sampleClock(row, type, *ports, index);
        bool vector = false;
        for (size_t k = 0; k < row.args.size(); ++k) {
            const Argument& arg = row.args[k];
            const Port& port = (*ports)[k];
            int constantIndex = -1;
            bool good = false;
            switch (port.kind) {
            case PortKind::In:
            case PortKind::Out:
            case PortKind::InOut:
                // A null is accepted for any slot argument and adds neither a read nor a write. A
                // slot out of range is reported and left out of the effect.
                good = arg.kind == ArgKind::Slot || arg.kind == ArgKind::Null;
                if (arg.kind == ArgKind::Slot && slotInRange(arg.value, arg.where)) {
                    // InOut passes both tests, so its slot is entered as read and as written.
                    if (port.kind != PortKind::Out) effect.reads.push_back(arg.value);
                    if (port.kind != PortKind::In) effect.writes.push_back(arg.value);
                }
                break;
            case PortKind::Deriv:
                good = arg.kind == ArgKind::Derivative || arg.kind == ArgKind::Null;
                // The notation has to match the form of the model, and the index has to be an
                // explicit state. Only then is the entry recorded, so writers are counted from
                // valid entries.
                if (arg.kind == ArgKind::Derivative) {
                    bool dyForm = d_.form == Form::Explicit;
                    if (arg.dyForm != dyForm)
                        diag_.error(arg.where, std::string("an ") +
                                                   (dyForm ? "explicit model's derivatives are "
                                                             "dy[k]"
                                                           : "implicit model's derivatives are "
                                                             "d[k]"));
                    else if (arg.value >= a_.nexplicit)
                        diag_.error(arg.where, "the derivative of " + stateText(arg.value) +
                                                   ", which is not an explicit state");
                    else
                        effect.entries.push_back(arg.value);
                    // One flag for the whole model: a single call whose type reads a derivative
                    // argument sets it.
                    if (port.readsDerivative) a_.derivativesRead = true;
                }
                break;
            case PortKind::Vector:
                good = arg.kind == ArgKind::Vector;
                vector = true;
                break;
            case PortKind::Constant:
                good = arg.kind == ArgKind::Constant;
                if (good) constantIndex = constant(arg.value);
                break;
            case PortKind::Block:
                good = (arg.kind == ArgKind::Block && arg.block == port.block) ||
                       arg.kind == ArgKind::Null;
                if (arg.kind == ArgKind::Block && good) hasBlock(index, arg.block, arg.where);
                break;
            case PortKind::Flag:
                good = arg.kind == ArgKind::Flag;
                break;
            case PortKind::Time:
                good = arg.kind == ArgKind::Time;
                break;
            case PortKind::Zero:
                good = arg.kind == ArgKind::Zero;
                break;
            // This kind belongs to check calls. Since good stays false, a row that meets it is
            // reported.
            case PortKind::Value:
                break;
            }
            if (!good)
                diag_.error(arg.where, "argument " + std::to_string(k + 1) + " of row " +
                                           std::to_string(row.number) + " is " + wanted(port) +
                                           " of " + type.code);
            // As with the init calls, a -1 holds the place of each argument that is no constant.
            a_.rowConstants[item.index].push_back(constantIndex);
        }
        if (vector) {
            a_.buffer = true;
            // The two tests are equal when both lists are empty or both are filled; either case is
            // refused, so exactly one of gather and scatter is left.
            if (row.gather.empty() == row.scatter.empty())
                diag_.error(row.where, "a row that passes the vector buffer either gathers its "
                                       "elements before the call or scatters them after it");
            if (row.gather.size() > 4 || row.scatter.size() > 4)
                diag_.error(row.where, "the vector buffer holds 4 doubles");
        } else if (!row.gather.empty() || !row.scatter.empty()) {
            diag_.error(row.where, "only a row that passes the vector buffer gathers or "
                                   "scatters");
        }
        // Gathered slots are inputs of the row and scattered ones are outputs, just as if the call
        // took them directly.
        for (int s : row.gather)
            if (slotInRange(s, row.where)) effect.reads.push_back(s);
        if (row.result && slotInRange(*row.result, row.where)) effect.writes.push_back(*row.result);
        for (int s : row.scatter)
            if (slotInRange(s, row.where)) effect.writes.push_back(s);
        // The marks for intended rewrites are only tested for range here; dataFlow() uses them.
        for (int s : row.rewrites) slotInRange(s, row.where);
        // A span tells that a slot argument stands for several slots in a row. It takes its
        // direction from the first argument that passes its first slot: the span 20, 21, 22 on an
        // input adds 21 and 22 to the reads.
        for (const std::vector<int>& span : row.spans) {
            auto port = std::find_if(row.args.begin(), row.args.end(), [&](const Argument& a) {
                return a.kind == ArgKind::Slot && a.value == span.front();
            });
            size_t k = static_cast<size_t>(port - row.args.begin());
            // Vector serves here as a kind that is no slot, so a span without a matching argument
            // is refused by the next test. It also avoids indexing the ports with k, which is then
            // past the end.
            PortKind kind = port == row.args.end() ? PortKind::Vector : (*ports)[k].kind;
            if (kind != PortKind::In && kind != PortKind::Out && kind != PortKind::InOut) {
                diag_.error(row.where, "row " + std::to_string(row.number) +
                                           " passes no slot argument " +
                                           std::to_string(span.front()) + " that a span can start");
                continue;
            }
            // Starts at 1 because the argument itself has already entered the first slot.
            for (size_t j = 1; j < span.size(); ++j) {
                if (span[j] != span[j - 1] + 1)
                    diag_.error(row.where, "the slots of a span follow one another");
                if (!slotInRange(span[j], row.where)) continue;
                if (kind != PortKind::Out) effect.reads.push_back(span[j]);
                if (kind != PortKind::In) effect.writes.push_back(span[j]);
            }
        }
        // The row computes an implicit variable, so it has to write that variable's slot, and it
        // then supplies the residual with the variable's index.
        if (row.implicitState) {
            int k = *row.implicitState;
            if (d_.form != Form::Implicit || k < a_.nexplicit || k >= d_.nstates) {
                diag_.error(row.where, stateText(k) + " is not an implicit variable");
            } else {
                // For example, if state 4 lives in slot 17, a row marked 'implicit' for it must
                // have 17 among its writes, whether by an argument, a result, a scatter or a span.
                int slot = a_.stateSlot[k];
                if (std::find(effect.writes.begin(), effect.writes.end(), slot) ==
                    effect.writes.end())
                    diag_.error(row.where, "row " + std::to_string(row.number) +
                                               " does not write " + slotText(slot) + " of " +
                                               stateText(k) + ", so it cannot compute it");
                effect.implicitState = k;
                effect.entries.push_back(k);
            }
        }
    }
}

// Records the slot in which a sampled block keeps its next sample time, together with its
// instance. The caller has already matched the number of arguments with the ports, so k is valid
// for both.
void Analyser::sampleClock(const Row& row, const TypeDecl& type, const std::vector<Port>& ports,
                           int instance) {
    // The clock argument counts from 1 after the instance number, so argument 3 is index 2. A
    // value past the end is caught by the test below before it is used as an index.
    const size_t k = static_cast<size_t>(type.clockArgument - 1);
    if (k >= ports.size() || (ports[k].kind != PortKind::Out && ports[k].kind != PortKind::InOut)) {
        diag_.error(type.where, "the clock of type " + type.code + " is argument " +
                                    std::to_string(type.clockArgument) +
                                    ", which is not an output of its calculation");
        return;
    }
    // clockPeriod is an index into rp, so the block has to be longer than it: rp[0] needs at least
    // one element.
    if (a_.blockLength(instance, Block::Rp) <= type.clockPeriod) {
        diag_.error(row.where, row.ref.text() + " has no rp[" + std::to_string(type.clockPeriod) +
                                   "] to hold its sample period");
        return;
    }
    const Argument& arg = row.args[k];
    if (arg.kind != ArgKind::Slot) {
        diag_.error(arg.where, "row " + std::to_string(row.number) +
                                   " keeps the next sample time of " + row.ref.text() +
                                   " in no slot");
        return;
    }
    a_.clocks.push_back({arg.value, instance});
}

// Walks an expression and its operands and adds what it reads to the effect. A state that is read
// directly goes to stateReads and not to reads, because such a read does not pass through the slot
// that holds the state.
void Analyser::expression(const Expr& e, Effect& effect, const Location& where) {
    switch (e.kind) {
    case Expr::Kind::Slot:
        if (slotInRange(e.index, where)) effect.reads.push_back(e.index);
        break;
    case Expr::Kind::State:
        if (stateInRange(e.index, where)) effect.stateReads.push_back(e.index);
        break;
    // A parameter adds nothing to the effect, since it does not change with a state; what counts
    // is that the index lies inside the block.
    case Expr::Kind::Parameter:
        if (const Instance* i = instance(e.instance, where)) {
            int index = a_.instanceIndex[e.instance];
            int length = a_.blockLength(index, e.block);
            if (e.index >= length)
                diag_.error(where, i->ref.text() + " " + blockName(e.block) + "[" +
                                       std::to_string(e.index) + "] is beyond its " +
                                       std::to_string(length) + " elements");
        }
        break;
    default:
        break;
    }
    for (const Expr& operand : e.operands) expression(operand, effect, where);
}

// The counterpart of rows() for inline statements: each writes one slot and reads what its
// expression names.
void Analyser::statements() {
    for (size_t k = 0; k < d_.order.size(); ++k) {
        if (d_.order[k].row) continue;
        const Statement& s = d_.statements[d_.order[k].index];
        Effect& effect = a_.effects[k];
        effect.where = s.where;
        effect.name = "the statement of " + slotText(s.target);
        // The target goes into the same list as the outputs of a row, so the later passes need not
        // tell the two apart.
        if (slotInRange(s.target, s.where)) effect.writes.push_back(s.target);
        expression(s.value, effect, s.where);
    }
}

// Follows the evaluation order once and checks that each slot has a value when it is read and that
// a second write is marked as intended.
void Analyser::dataFlow() {
    // Slots with a value before the first item are those of states and discrete variables, those
    // that the data file fills and those passed to a check.
    std::vector<char> available(static_cast<size_t>(d_.nvars), 0);
    for (int s : a_.stateSlot) available[s] = 1;
    for (int s : a_.discreteSlot) available[s] = 1;
    for (int s : dataSlots_) available[s] = 1;
    for (const InitCall& call : d_.init)
        for (const Argument& arg : call.args)
            if (arg.kind == ArgKind::Slot && arg.value < d_.nvars) available[arg.value] = 1;
    std::vector<int> writer(static_cast<size_t>(d_.nvars), -1);
    std::set<int> reported;
    for (size_t k = 0; k < d_.order.size(); ++k) {
        const Effect& e = a_.effects[k];
        // Reads are tested before the item's own writes are entered, so an item cannot supply its
        // own input. A slot is reported at its first such reader only.
        for (int s : e.reads)
            if (!available[s] && reported.insert(s).second)
                diag_.error(e.where, slotText(s) + " is read before any row writes it, and "
                                                   "neither the data file nor a state gives it "
                                                   "a value");
        const Item& item = d_.order[k];
        // A row lists the slots that it may rewrite, while a statement has one mark, which covers
        // its single target.
        std::vector<int> marked;
        if (item.row)
            marked = d_.rows[item.index].rewrites;
        else if (d_.statements[item.index].rewrite)
            marked = e.writes;
        // A slot can stand twice among the writes of one item, for example as an output and in a
        // scatter; it is then judged once.
        std::set<int> once;
        for (int s : e.writes) {
            if (!once.insert(s).second) continue;
            if (writer[s] >= 0 && writer[s] != static_cast<int>(k) &&
                std::find(marked.begin(), marked.end(), s) == marked.end()) {
                const Effect& first = a_.effects[writer[s]];
                diag_.error(e.where, slotText(s) + " is written again; " + first.name + " (line " +
                                         std::to_string(first.where.line) +
                                         ") writes it first (mark an intended rewrite)");
            }
            writer[s] = static_cast<int>(k);
            available[s] = 1;
        }
    }
}

// Checks that each state gets exactly one derivative or residual. Entries below nexplicit are
// derivatives and the rest are residuals, so one array of writers by state index serves both.
void Analyser::derivatives() {
    std::vector<int> writer(static_cast<size_t>(d_.nstates), -1);
    for (size_t k = 0; k < d_.order.size(); ++k) {
        const Effect& e = a_.effects[k];
        for (int entry : e.entries) {
            if (writer[entry] >= 0)
                diag_.error(e.where,
                            (entry < a_.nexplicit ? "the derivative of " : "the residual of ") +
                                stateText(entry) + " is written again; " +
                                a_.effects[writer[entry]].name + " writes it first");
            writer[entry] = static_cast<int>(k);
        }
    }
    // Goes through the state map and not the state numbers, so a missing entry is reported at the
    // line that introduces the state.
    for (const StateEntry& s : d_.states) {
        if (s.discrete || s.index >= d_.nstates || writer[s.index] >= 0) continue;
        if (s.index < a_.nexplicit)
            diag_.error(s.where, stateText(s.index) + " has no derivative: no row writes " +
                                     (d_.form == Form::Explicit ? "dy[" : "d[") +
                                     std::to_string(s.index) + "]");
        else
            diag_.error(s.where, stateText(s.index) +
                                     " has no residual: no row says "
                                     "'implicit " +
                                     stateText(s.index) + "'");
    }
}

// Compares the figures and the perturbable list that the description states with those derived
// from it. Stated figures are optional; the ones given have to be right.
void Analyser::facts() {
    // The order counts: the list 5, 3 does not match slots that the file fills as 3, 5.
    if (d_.perturbable && *d_.perturbable != a_.perturbable)
        diag_.error(d_.perturbableWhere, "the perturbable list is not the list of slots the data "
                                         "file fills, in its order: " +
                                             listText(a_.perturbable));
    // Counts the types that instances use; a declared type without an instance is not included.
    std::set<std::string> types;
    for (const Instance& i : d_.instances) types.insert(i.ref.type);
    // The cast makes the product a long one before it is formed; at the limit of 10000 states it
    // is 100000000.
    auto square = static_cast<long>(d_.nstates) * d_.nstates;
    // With 3 states lrw comes to 40 + 27 + 9 = 76 and liw to 24. A model without the vector buffer
    // has -1 for "buffer", which is shown as "none".
    const std::map<std::string, long> actual = {
        {"instances", static_cast<long>(d_.instances.size())},
        {"types", static_cast<long>(types.size())},
        {"calls", static_cast<long>(d_.rows.size())},
        {"statements", static_cast<long>(d_.statements.size())},
        {"discrete", static_cast<long>(a_.discreteSlot.size())},
        {"perturbable", static_cast<long>(a_.perturbable.size())},
        {"buffer", a_.buffer ? 4L : -1L},
        {"datalines", static_cast<long>(a_.dataLines)},
        {"flush", static_cast<long>(d_.nvars) + 81},
        {"lrw", 40L + 9L * d_.nstates + square},
        {"liw", 21L + d_.nstates},
        {"ypbytes", 8L * a_.nexplicit},
        {"implicit", static_cast<long>(d_.nstates - a_.nexplicit)}};
    for (const auto& [key, fact] : d_.facts) {
        // at() throws for a key that the table lacks, so a new kind of fact needs its entry above.
        long value = actual.at(key);
        if (value == fact.value) continue;
        auto shown = [](long v) { return v < 0 ? std::string("none") : std::to_string(v); };
        diag_.error(fact.where, "the sizes say " + key + " " + shown(fact.value) +
                                    ", the description gives " + shown(value));
    }
}

// Whether an item has to be done again when the column's state is changed. There are three ways:
// it computes that implicit variable, it reads a slot that now differs, or it reads the state
// directly.
bool Analyser::dependsOn(const Effect& e, int column, const std::vector<char>& changed) const {
    if (e.implicitState == column) return true;
    for (int s : e.reads)
        if (changed[s]) return true;
    return std::find(e.stateReads.begin(), e.stateReads.end(), column) != e.stateReads.end();
}

// After an item, its slots hold values that differ from the full evaluation about the column's
// point exactly when the item depends on the column's state; an implicit variable's slot is
// set back to the integrator's value.
void Analyser::propagate(const Effect& e, int column, bool dependent,
                         std::vector<char>& changed) const {
    // An item that does not depend on the state clears the mark of what it writes: if slot 7
    // differed and such an item writes it, later readers of slot 7 no longer depend on the state
    // through it.
    for (int s : e.writes) changed[s] = dependent;
    // Comes after the loop, because the row also writes the variable's slot and the loop has just
    // marked it. The slot then counts as changed in the variable's own column and in no other.
    if (e.implicitState >= 0) changed[a_.stateSlot[e.implicitState]] = e.implicitState == column;
}

// Finds the items of a column in one pass forward. If state 0 lives in slot 4, item 2 reads 4 and
// writes 9, and item 5 reads 9, the result is 2 and 5, in ascending order.
std::vector<int> Analyser::dependentItems(int column) const {
    std::vector<char> changed(static_cast<size_t>(d_.nvars), 0);
    changed[a_.stateSlot[column]] = 1;
    std::vector<int> items;
    for (size_t k = 0; k < d_.order.size(); ++k) {
        // The item is judged with the marks left by the items before it; its own writes are marked
        // afterwards and affect later items.
        bool dependent = dependsOn(a_.effects[k], column, changed);
        if (dependent) items.push_back(static_cast<int>(k));
        propagate(a_.effects[k], column, dependent, changed);
    }
    return items;
}

// A listed column re-does exactly its own items; the data flow tells which of them are idle
// and whether an item it leaves out would have changed what it computes.
void Analyser::checkListed(int column, const ColumnSpec& spec, const std::vector<int>& listed,
                           const std::set<int>& added) {
    // Carries the same marks as dependentItems(), so the listed items can be compared with the
    // derived ones step by step. The binary search below needs the list in ascending order.
    std::vector<char> changed(static_cast<size_t>(d_.nvars), 0);
    changed[a_.stateSlot[column]] = 1;
    std::vector<int> stale(static_cast<size_t>(d_.nvars), -1); // the omitted item behind it
    std::set<int> reported;
    std::string name = "column " + std::to_string(column);
    for (size_t k = 0; k < d_.order.size(); ++k) {
        const Effect& e = a_.effects[k];
        bool dependent = dependsOn(e, column, changed);
        bool isListed = std::binary_search(listed.begin(), listed.end(), static_cast<int>(k));
        // An idle item costs time but does no harm to the result, so it is a warning. One
        // explicitly marked as added claims a dependence that the data flow does not show, and
        // that is an error.
        if (isListed && !dependent && added.count(static_cast<int>(k)))
            diag_.error(spec.where, name + " marks " + e.name + " (line " +
                                        std::to_string(e.where.line) +
                                        ") as re-done beyond the model's table, but it does not "
                                        "depend on " +
                                        stateText(column));
        else if (isListed && !dependent)
            diag_.warning(spec.where, name + " re-does " + e.name + " (line " +
                                          std::to_string(e.where.line) +
                                          "), whose inputs do not "
                                          "depend on " +
                                          stateText(column));
        // An item left out that writes a derivative or residual is an error at once. One that
        // writes slots only is remembered as the source of stale values, and becomes an error when
        // a listed item reads them.
        if (dependent && !isListed) {
            if (!e.entries.empty() && reported.insert(static_cast<int>(k)).second)
                diag_.error(spec.where, name + " leaves out " + e.name + " (line " +
                                            std::to_string(e.where.line) + "), which depends on " +
                                            stateText(column) + " and writes " +
                                            entriesText(e.entries, d_.form) +
                                            " (add it to the column)");
            for (int s : e.writes) stale[s] = static_cast<int>(k);
        } else if (isListed) {
            // A listed item that reads a stale slot produces stale results itself, so the source
            // is passed on to what it writes. The error names the omitted item and not the reader,
            // and appears once for each omitted item.
            int source = -1;
            for (int s : e.reads)
                if (stale[s] >= 0) source = stale[s];
            if (source >= 0 && reported.insert(source).second) {
                const Effect& omitted = a_.effects[source];
                diag_.error(spec.where, name + " leaves out " + omitted.name + " (line " +
                                            std::to_string(omitted.where.line) +
                                            "), which depends on " + stateText(column) + " and " +
                                            e.name +
                                            " reads what it writes (add it to the column)");
            }
            for (int s : e.writes) stale[s] = source;
        } else {
            for (int s : e.writes) stale[s] = -1;
        }
        // The slot of an implicit variable gets the integrator's value back after the row, so it
        // does not count as stale whatever the row did.
        if (e.implicitState >= 0) stale[a_.stateSlot[e.implicitState]] = -1;
        propagate(e, column, dependent, changed);
    }
}

// Settles for each state which items its column re-does. A column comes from its own list, from
// the list of another column or, if neither is given, from the data flow; the entries and
// instances then follow from the items.
void Analyser::columns() {
    a_.columns.assign(static_cast<size_t>(d_.nstates), Column{});
    // By column number, null where none is given. The first of two specifications stays.
    std::vector<const ColumnSpec*> specs(static_cast<size_t>(d_.nstates), nullptr);
    for (const ColumnSpec& spec : d_.columns) {
        if (spec.column >= d_.nstates) {
            diag_.error(spec.where, "column " + std::to_string(spec.column) +
                                        " is beyond the model's " + std::to_string(d_.nstates) +
                                        " states");
            continue;
        }
        if (specs[spec.column]) {
            diag_.error(spec.where, "column " + std::to_string(spec.column) + " is given twice");
            continue;
        }
        specs[spec.column] = &spec;
    }
    // Columns name rows by number and statements by their target slot, and both are turned into
    // positions in the evaluation order. A slot that several statements write stands for all of
    // them.
    std::map<int, std::vector<int>> statementItems; // target slot to items
    std::vector<int> rowItems(d_.rows.size(), -1);
    for (size_t k = 0; k < d_.order.size(); ++k) {
        if (d_.order[k].row)
            rowItems[d_.order[k].index] = static_cast<int>(k);
        else
            statementItems[d_.statements[d_.order[k].index].target].push_back(static_cast<int>(k));
    }
    for (int c = 0; c < d_.nstates; ++c) {
        Column& column = a_.columns[c];
        const ColumnSpec* spec = specs[c];
        if (!spec) {
            // A missing column is an error if the description lists columns at all. Otherwise the
            // data flow alone decides, and there is nothing to check it against.
            if (d_.hasColumns)
                diag_.error(d_.columnsWhere, "column " + std::to_string(c) + " is not listed");
            column.items = dependentItems(c);
        } else {
            const ColumnSpec* content = spec;
            // A reference goes one step: the other column has to list its own entries, so chains
            // and references to itself are refused. The borrowed items are still checked against
            // the data flow of column c.
            if (spec->as) {
                int other = *spec->as;
                if (other >= d_.nstates || !specs[other] || specs[other]->as) {
                    diag_.error(spec->where, "column " + std::to_string(c) + " is as column " +
                                                 std::to_string(other) +
                                                 ", which does not list its own entries");
                    continue;
                }
                content = specs[other];
            }
            // The sets put the items into evaluation order and drop repeats, so the order in which
            // a column names them does not matter. checkListed() relies on this.
            std::set<int> listed, added;
            for (const ColumnItem& item : content->items) {
                switch (item.kind) {
                case ColumnItem::Kind::Row:
                    if (item.value < 1 || item.value > static_cast<int>(d_.rows.size()))
                        diag_.error(item.where, "there is no row " + std::to_string(item.value));
                    else
                        listed.insert(rowItems[item.value - 1]);
                    break;
                case ColumnItem::Kind::Slot:
                    if (!statementItems.count(item.value))
                        diag_.error(item.where,
                                    "no inline statement writes " + slotText(item.value));
                    else
                        for (int k : statementItems[item.value]) listed.insert(k);
                    break;
                case ColumnItem::Kind::StateCopy:
                    // The copy of the state into its slot is no item of the evaluation order. It
                    // is checked to name this column's state and slot and adds nothing to the
                    // list.
                    if (item.state != c || item.value != a_.stateSlot[c])
                        diag_.error(item.where, "column " + std::to_string(c) + " copies " +
                                                    stateText(c) + " into " +
                                                    slotText(a_.stateSlot[c]));
                    break;
                case ColumnItem::Kind::Restore:
                    // The restores keep pointers to the items of the description, which is a
                    // further reason why it has to outlive the analysis.
                    if (const Instance* i = instance(item.instance, item.where)) {
                        int index = a_.instanceIndex[item.instance];
                        int length = a_.blockLength(index, item.block);
                        if (item.element >= length)
                            diag_.error(item.where, i->ref.text() + " " + blockName(item.block) +
                                                        "[" + std::to_string(item.element) +
                                                        "] is beyond its " +
                                                        std::to_string(length) + " elements");
                        else
                            column.restores.push_back(&item);
                    }
                    break;
                }
                // The range tests are repeated because the switch reports a bad item and then goes
                // on to this point.
                if (!item.added) continue;
                if (item.kind == ColumnItem::Kind::Row && item.value >= 1 &&
                    item.value <= static_cast<int>(d_.rows.size()))
                    added.insert(rowItems[item.value - 1]);
                else if (item.kind == ColumnItem::Kind::Slot && statementItems.count(item.value))
                    for (int k : statementItems[item.value]) added.insert(k);
            }
            column.items.assign(listed.begin(), listed.end());
            checkListed(c, *spec, column.items, added);
        }
        // Entries are taken in evaluation order with repeats kept, while an instance is listed
        // once, at its first row. Statements have no instance.
        std::set<int> seen;
        for (int k : column.items) {
            for (int entry : a_.effects[k].entries) column.entries.push_back(entry);
            const Item& item = d_.order[k];
            if (item.row) {
                int instance = a_.rowInstance[item.index];
                if (seen.insert(instance).second) column.instances.push_back(instance);
            }
        }
        // A column that refers to another one is held to the residuals stated there, but with its
        // own entries.
        const ColumnSpec* check = spec && spec->as ? specs[*spec->as] : spec;
        // Compares the order too: a stated list 2, 0 does not match the entries 0, 2.
        if (check && check->residuals && *check->residuals != column.entries)
            diag_.error(check->residualsWhere, "column " + std::to_string(c) + " writes " +
                                                   entriesText(column.entries, d_.form) +
                                                   ", in this order");
    }
}

} // namespace

// Returns true if this run added no error; errors that the diagnostics held before do not count
// against it, and warnings do not count at all. After false the result may be filled in part. It
// refers to the description, which the caller has to keep.
bool analyse(const Description& d, Analysis& out, Diagnostics& diagnostics,
             const LibraryIncludes& libraries) {
    int before = diagnostics.errors();
    Analyser(d, out, diagnostics, libraries).run();
    return diagnostics.errors() == before;
}

} // namespace modelgen
