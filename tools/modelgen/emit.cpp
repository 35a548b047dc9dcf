/*
 * Turns the description of a model and its analysis into the text of one C++ source file. A single
 * Emitter appends the sections to one stream, and the order of the calls in run matters, because
 * later sections name arrays and constants that earlier ones declared. The evaluation and the
 * Jacobian column share the writers for rows and statements, and a flag tells them which of the
 * two is being written. Function bodies go to a side stream first, since the locals declared at
 * the top depend on what the body turned out to use. Indices and lookups are taken from the
 * analysis as they stand.
 */
#include "emit.h"

#include <set>
#include <sstream>

namespace modelgen {

namespace {

// Makes a C++ string literal: a quote or backslash gets a backslash in front, so a"b comes out as
// "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The separator goes in front of the elements after the first, so {3, 5} gives "3, 5" and an empty
// vector gives an empty string.
template <typename T> std::string joined(const std::vector<T>& values) {
    std::ostringstream out;
    for (size_t k = 0; k < values.size(); ++k) out << (k ? ", " : "") << values[k];
    return out.str();
}

// What a function body used, so that only those locals are declared.
struct Uses {
    // Set when an argument passes the evaluation time by address; the generated function then
    // needs a local to point at.
    bool time = false;
    // Set in the implicit form alone; the explicit form addresses its parameter dy_ directly and
    // needs no local.
    bool derivatives = false;
    bool instance = false;
    // Stands for no local: initialisation reads it to learn whether y_ is mentioned or has to be
    // marked unused.
    bool states = false;
};

// Keeps references to the description and the analysis, so both must outlive it. The output stream
// is only ever appended to, so one object serves for one run; a second would repeat the first text
// in front of its own.
class Emitter {
  public:
    Emitter(const Description& d, const Analysis& a) : d_(d), a_(a) {}
    std::string run(const std::string& source);

  private:
    const Description& d_;
    const Analysis& a_;
    std::ostringstream out_;

    bool implicitForm() const { return d_.form == Form::Implicit; }
    // The array name is made from type, number and block name. The parameter is the position in
    // the description's list, not the instance's own number: position 0 may well hold instance
    // #12.
    std::string block(int instance, Block b) const {
        const Instance& i = d_.instances[instance];
        return i.ref.type + "_" + std::to_string(i.ref.number) + "_" + blockName(b);
    }
    // A block of length 0 gets no array in declarations, so its name must not appear in the
    // tables; they get a null pointer instead.
    std::string blockOrNull(int instance, Block b) const {
        return a_.blockLength(instance, b) > 0 ? block(instance, b) : "nullptr";
    }
    std::string argument(const Argument& arg, int instance, int constant, bool column,
                         Uses& uses) const;
    std::string expression(const Expr& e, Uses& uses) const;
    void row(std::ostream& out, int index, bool column, Uses& uses) const;
    void statement(std::ostream& out, int index, bool column, Uses& uses) const;
    void declarations();
    void layout();
    void equations();
    std::vector<int> columnSlots(size_t c) const;
    void jacobianColumn();
    void reader();
    void initialisation();
    void locals(const Uses& uses);
};

// Gives the text of one call argument and notes in uses what that text relies on. The constant
// parameter is a position in the generated constants array and counts for that kind alone. Names
// with a trailing underscore are the parameters of the generated function; without it, y and dy
// would mean the file's own arrays.
std::string Emitter::argument(const Argument& arg, int instance, int constant, bool column,
                              Uses& uses) const {
    switch (arg.kind) {
    case ArgKind::Slot:
        return "&store[" + std::to_string(arg.value) + "]";
    case ArgKind::Null:
        return "nullptr";
    case ArgKind::State:
        uses.states = true;
        return "&y_[" + std::to_string(arg.value) + "]";
    case ArgKind::Derivative:
        // In the implicit form the submodel writes into d, not into yp_, because the residual is
        // the difference of the two.
        if (implicitForm()) {
            uses.derivatives = true;
            return "&d[" + std::to_string(arg.value) + "]";
        }
        return "&dy_[" + std::to_string(arg.value) + "]";
    case ArgKind::Block:
        return block(instance, arg.block);
    case ArgKind::Flag:
        // The column function has no flag parameter, so its rows get their flag from the column
        // evaluation object.
        return column ? "ev.holdFlag()" : "ev.workingFlag()";
    case ArgKind::Time:
        uses.time = true;
        // This is the address of a local copy, so a submodel that writes to it does not change the
        // caller's t, though later rows of the same call would see the new value.
        return "&time";
    case ArgKind::Zero:
        return "ev.zero()";
    case ArgKind::Constant:
        return "&constants[" + std::to_string(constant) + "]";
    case ArgKind::Vector:
        return "vectorBuffer";
    case ArgKind::Discrete:
        // The description names a discrete variable by its store slot, which has to be turned into
        // a position in the discrete array.
        return "&discrete[" + std::to_string(a_.discreteBySlot.at(arg.value)) + "]";
    }
    return "nullptr";
}

// Works down the tree recursively and puts each operation in parentheses, so C++ precedence cannot
// regroup it: the product of (slot 1 plus 2) and state 3 becomes ((store[1] + 2.0) * y_[3]). The
// parentheses around a negation also keep two minus signs from joining into a decrement.
std::string Emitter::expression(const Expr& e, Uses& uses) const {
    auto operand = [&](size_t k) { return expression(e.operands[k], uses); };
    switch (e.kind) {
    // A literal 2 goes out as 2.0, while 2.5 and 1e3 stay as written.
    case Expr::Kind::Number:
        // Every literal is a double, so that no division is made on integers.
        return e.text.find_first_of(".eE") == std::string::npos ? e.text + ".0" : e.text;
    case Expr::Kind::Slot:
        return "store[" + std::to_string(e.index) + "]";
    case Expr::Kind::State:
        uses.states = true;
        return "y_[" + std::to_string(e.index) + "]";
    case Expr::Kind::Parameter: {
        int instance = a_.instanceIndex.at(e.instance);
        std::string element = block(instance, e.block) + "[" + std::to_string(e.index) + "]";
        // Elements of the integer blocks are cast for the same reason as the literals: with
        // integer elements 1 and 2, a quotient would otherwise be 0 instead of 0.5.
        bool integer = e.block == Block::Ip || e.block == Block::Is;
        return integer ? "static_cast<double>(" + element + ")" : element;
    }
    case Expr::Kind::Negate:
        return "(-" + operand(0) + ")";
    case Expr::Kind::Add:
        return "(" + operand(0) + " + " + operand(1) + ")";
    case Expr::Kind::Subtract:
        return "(" + operand(0) + " - " + operand(1) + ")";
    case Expr::Kind::Multiply:
        return "(" + operand(0) + " * " + operand(1) + ")";
    case Expr::Kind::Divide:
        return "(" + operand(0) + " / " + operand(1) + ")";
    case Expr::Kind::Call: {
        // The first operand is written without a test, so a call must have at least one. Two
        // operands give, for example, std::pow(store[4], 2.0).
        std::string text = "std::" + e.text + "(" + operand(0);
        for (size_t k = 1; k < e.operands.size(); ++k) text += ", " + operand(k);
        return text + ")";
    }
    }
    return "0.0";
}

// Writes one submodel call with its copies before and after it. In the evaluation the call is also
// bracketed by hooks of the evaluation object; a column run leaves these out and writes the
// affected residuals itself.
void Emitter::row(std::ostream& out, int index, bool column, Uses& uses) const {
    const Row& r = d_.rows[index];
    int instance = a_.rowInstance[index];
    const char* indent = column ? "        " : "    ";
    uses.instance = true;
    out << indent << "// row " << r.number << ": " << r.ref.text() << "\n";
    // The submodel receives the address of n, and one local serves all rows, so it is set anew
    // before each call.
    out << indent << "n = " << r.ref.number << ";\n";
    if (!column) out << indent << "ev.before();\n";
    // All rows share one vector buffer, so it has to be filled right before the call that reads it
    // and emptied into the slots right after.
    for (size_t k = 0; k < r.gather.size(); ++k)
        out << indent << "vectorBuffer[" << k << "] = store[" << r.gather[k] << "];\n";
    std::string call = lowerCase(r.ref.type) + (r.outputs ? "_outputs(&n" : "_calc(&n");
    // The row's list of constants runs parallel to its arguments and needs an entry for each of
    // them, also for those that are no constant.
    for (size_t k = 0; k < r.args.size(); ++k)
        call += ", " + argument(r.args[k], instance, a_.rowConstants[index][k], column, uses);
    call += ")";
    if (r.result)
        out << indent << "store[" << *r.result << "] = " << call << ";\n";
    else
        out << indent << call << ";\n";
    for (size_t k = 0; k < r.scatter.size(); ++k)
        out << indent << "store[" << r.scatter[k] << "] = vectorBuffer[" << k << "];\n";
    std::string type = quoted(r.ref.type);
    // The call has left its own value for the state in the state's slot. The residual is that
    // value less y_, and the slot then goes back to y_, so that later rows read the integrator's
    // value. With y_ at 1.0 and 1.5 computed, delta_ becomes 0.5 and the slot 1.0 again. The
    // subtraction must come first, or the residual would be 0.
    if (r.implicitState) {
        int k = *r.implicitState;
        int slot = a_.stateSlot[k];
        if (!column) out << indent << "ev.readBack();\n";
        out << indent << "delta_[" << k << "] = store[" << slot << "] - y_[" << k << "];\n";
        out << indent << "store[" << slot << "] = y_[" << k << "];\n";
        uses.states = true;
        if (!column) out << indent << "ev.check(" << type << ", " << r.ref.number << ");\n";
    } else if (!column) {
        out << indent << "ev.after(" << type << ", " << r.ref.number << ");\n";
    }
    // The submodel has just filled d for these states, so their residuals follow at once: d at 4.0
    // and yp_ at 3.5 give 0.5. The explicit form needs nothing here, because its calls write to
    // dy_ themselves.
    if (column && implicitForm())
        for (const Argument& arg : r.args)
            if (arg.kind == ArgKind::Derivative)
                out << indent << "delta_[" << arg.value << "] = d[" << arg.value << "] - yp_["
                    << arg.value << "];\n";
}

// The target slot takes the value at this point of the order, so rows and statements that come
// later see it.
void Emitter::statement(std::ostream& out, int index, bool column, Uses& uses) const {
    const Statement& s = d_.statements[index];
    const char* indent = column ? "        " : "    ";
    out << indent << "store[" << s.target << "] = " << expression(s.value, uses) << ";\n";
    if (!column) out << indent << "ev.afterStatement();\n";
}

void Emitter::declarations() {
    int nstates = d_.nstates;
    out_ << "constexpr int kStates = " << nstates << ";\n";
    out_ << "constexpr int kExplicit = " << a_.nexplicit << ";\n";
    out_ << "constexpr int kVars = " << d_.nvars << ";\n";
    out_ << "constexpr int kDiscrete = " << a_.discreteSlot.size() << ";\n\n";
    // The buffer lies beyond slots 0 to kVars - 1: with 20 variables it is elements 20 to 23. A
    // gather or scatter list therefore has room for at most 4 entries.
    if (a_.buffer) {
        out_ << "// The store, with the vector buffer of 4 doubles right after it.\n";
        out_ << "double store[kVars + 4];\n";
        out_ << "double* const vectorBuffer = store + kVars;\n";
    } else {
        out_ << "double store[kVars];\n";
    }
    if (implicitForm())
        out_ << "double y[kStates], yp[kStates], delta[kStates], scratch[kStates];\n";
    else
        out_ << "double y[kStates], dy[kStates], scratch[kStates];\n";
    out_ << "const int stateSlots[kStates] = {" << joined(a_.stateSlot) << "};\n";
    if (!a_.discreteSlot.empty()) {
        out_ << "double discrete[kDiscrete];\n";
        out_ << "const int discreteSlots[kDiscrete] = {" << joined(a_.discreteSlot) << "};\n";
    }
    // Explicit states are numbered before the implicit ones, so the number alone decides: 4 states
    // of which 3 are explicit give {0, 0, 0, 1}.
    std::vector<int> algebraic;
    for (int k = 0; k < nstates; ++k) algebraic.push_back(k >= a_.nexplicit ? 1 : 0);
    out_ << "int algebraic[kStates] = {" << joined(algebraic) << "};\n";
    // The list starts with its own count: states 0 and 2 become {2, 0, 2}. It is thus never an
    // empty array, even when no state is listed.
    std::vector<int> perturb = {static_cast<int>(a_.perturbable.size())};
    perturb.insert(perturb.end(), a_.perturbable.begin(), a_.perturbable.end());
    out_ << "const int perturbList[] = {" << joined(perturb) << "};\n";
    // Negative entries keep discrete variables apart from states, and the extra -1 keeps discrete
    // variable 0 from looking like state 0. State 0, discrete variable 0 and state 1, in that
    // order, give {0, -1, 1}. Implicit states are left out.
    std::vector<int> order;
    for (const StateEntry& s : d_.states) {
        if (s.discrete)
            order.push_back(-1 - a_.discreteBySlot.at(s.slot));
        else if (!s.implicit)
            order.push_back(s.index);
    }
    out_ << "// The explicit states and the discrete variables (discrete variable j as -1 - j) in\n"
            "// the order in which they are copied into the store and handed back.\n";
    out_ << "const int copyOrder[] = {" << joined(order) << "};\n";
    out_ << "KvnRunVariables run;\n";
    if (!a_.constants.empty()) out_ << "int constants[] = {" << joined(a_.constants) << "};\n";
    out_ << "\n// The blocks of the instances, in data-file order.\n";
    for (size_t k = 0; k < d_.instances.size(); ++k) {
        // The element types stand in the order of the Block enumerators, since b indexes both; a
        // change to one needs the same change to the other.
        static const char* const types[kBlockCount] = {"double", "int", "char*", "double", "int"};
        for (int b = 0; b < kBlockCount; ++b) {
            int length = a_.blockLength(static_cast<int>(k), static_cast<Block>(b));
            if (length > 0)
                out_ << types[b] << " " << block(static_cast<int>(k), static_cast<Block>(b)) << "["
                     << length << "];\n";
        }
    }
    // Closes the unnamed namespace that run opened before it called this method. The model record
    // has to be outside it to be visible to other translation units.
    out_ << "\n} // namespace\n\n";
    // True only for an implicit model in which no row reads a derivative; it becomes the last
    // member of the record, which is 0 for any explicit model.
    const bool differencesOnly = implicitForm() && !a_.derivativesRead;
    if (implicitForm())
        out_ << "// " << (differencesOnly ? "No row reads" : "A row reads")
             << " a state derivative as the model function fills it.\n";
    // The members are filled by position, so this order must follow the declaration of the record.
    // The explicit form puts dy where yp would stand and a null pointer for delta. Without extern,
    // a const object at namespace scope would be local to the generated file.
    out_ << "extern \"C\" const KvnGeneratedModel kvnGeneratedModel = {\n    kStates, kExplicit, "
            "kVars, kDiscrete, store, y, "
         << (implicitForm() ? "yp, delta" : "dy, nullptr") << ", scratch, stateSlots,\n    "
         << (a_.discreteSlot.empty() ? "nullptr, nullptr" : "discrete, discreteSlots")
         << ", algebraic, perturbList, &run, " << (differencesOnly ? 1 : 0) << "};\n\n";
}

void Emitter::layout() {
    out_ << "namespace {\n\n";
    if (!d_.instances.empty()) {
        out_ << "const KvnInstanceStores instanceStores[] = {\n";
        for (size_t k = 0; k < d_.instances.size(); ++k) {
            const Instance& i = d_.instances[k];
            int instance = static_cast<int>(k);
            // Only the two store blocks are listed here; the parameter blocks go into the table of
            // the reader.
            out_ << "    {" << quoted(i.ref.type) << ", " << i.ref.number << ", "
                 << blockOrNull(instance, Block::Rs) << ", " << a_.blockLength(instance, Block::Rs)
                 << ", " << blockOrNull(instance, Block::Is) << ", "
                 << a_.blockLength(instance, Block::Is) << "},\n";
        }
        out_ << "};\n";
    }
    for (size_t c = 0; c < a_.columns.size(); ++c) {
        const Column& column = a_.columns[c];
        if (!column.instances.empty())
            out_ << "const int column" << c << "Instances[] = {" << joined(column.instances)
                 << "};\n";
        if (!column.entries.empty())
            out_ << "const int column" << c << "Entries[] = {" << joined(column.entries) << "};\n";
    }
    // The entries are placed by position, one for each state, so the analysis must hold its
    // columns in state order. A column without contents still takes its place, with null pointers
    // and zero counts.
    out_ << "const KvnColumnContent columnContents[kStates] = {\n";
    for (size_t c = 0; c < a_.columns.size(); ++c) {
        const Column& column = a_.columns[c];
        std::string instances =
            column.instances.empty() ? "nullptr" : "column" + std::to_string(c) + "Instances";
        std::string entries =
            column.entries.empty() ? "nullptr" : "column" + std::to_string(c) + "Entries";
        out_ << "    {" << instances << ", " << column.instances.size() << ", " << entries << ", "
             << column.entries.size() << "},\n";
    }
    out_ << "};\n\n} // namespace\n\n";
    out_ << "extern \"C\" const KvnModelLayout kvnGeneratedLayout = {" << d_.instances.size()
         << ", " << (d_.instances.empty() ? "nullptr" : "instanceStores")
         << ", kStates, columnContents};\n\n";
}

// Declares only what the body mentions, which keeps unused variables out of the generated code.
// The text must follow the construction of ev, because two of the locals are taken from it.
void Emitter::locals(const Uses& uses) {
    if (uses.time) out_ << "    double time = ev.time();\n";
    if (uses.derivatives) out_ << "    double* const d = ev.derivatives();\n";
    if (uses.instance) out_ << "    int n = 0;\n";
}

// Rows and statements are written strictly in the description's order, since each may read slots
// that an earlier one wrote. The two forms differ in the parameter order of the generated
// function: t comes first in the implicit form and third in the explicit one.
void Emitter::equations() {
    std::ostringstream body;
    Uses uses;
    for (const Item& item : d_.order) {
        if (item.row)
            row(body, item.index, false, uses);
        else
            statement(body, item.index, false, uses);
    }
    if (implicitForm()) {
        out_ << "extern \"C\" void model_equations(double t, double* y_, double* yp_, double* "
                "delta_, int* flag) {\n";
        out_ << "    kvn::ModelEvaluation ev(kvnGeneratedModel, t, y_, yp_, delta_, flag, "
                "copyOrder);\n";
    } else {
        out_ << "extern \"C\" void model_equations(double* dy_, double* y_, double t, int* flag) "
                "{\n";
        out_ << "    kvn::ModelEvaluation ev(kvnGeneratedModel, dy_, y_, t, flag, copyOrder);\n";
    }
    locals(uses);
    out_ << body.str();
    out_ << "    ev.finish();\n}\n\n";
}

// The store slots column c can change: its state's, every slot a re-run row hands its
// submodel (an input may be scaled in place and back) or writes, every statement's target.
std::vector<int> Emitter::columnSlots(size_t c) const {
    // The set sorts the slots and drops duplicates: state slot 7, with a row that reads 3 and 7
    // and writes 9, gives {3, 7, 9}. The state's own slot is always in it, so the generated array
    // is never empty.
    std::set<int> slots = {a_.stateSlot[c]};
    // The items are positions in the evaluation order, and the list of effects runs parallel to
    // that order. What a statement reads is left out, because a statement changes nothing but its
    // target.
    for (int k : a_.columns[c].items) {
        const Effect& effect = a_.effects[static_cast<size_t>(k)];
        slots.insert(effect.writes.begin(), effect.writes.end());
        if (d_.order[static_cast<size_t>(k)].row)
            slots.insert(effect.reads.begin(), effect.reads.end());
    }
    return std::vector<int>(slots.begin(), slots.end());
}

void Emitter::jacobianColumn() {
    out_ << "namespace {\n\n";
    for (size_t c = 0; c < a_.columns.size(); ++c)
        out_ << "const int column" << c << "Slots[] = {" << joined(columnSlots(c)) << "};\n";
    // The lists differ in length, so the function reaches them through a table of pointers and a
    // second table of counts.
    out_ << "const int* const columnSlots[kStates] = {";
    for (size_t c = 0; c < a_.columns.size(); ++c)
        out_ << (c ? ", " : "") << "column" << c << "Slots";
    out_ << "};\n";
    out_ << "const int columnSlotCounts[kStates] = {";
    for (size_t c = 0; c < a_.columns.size(); ++c) out_ << (c ? ", " : "") << columnSlots(c).size();
    out_ << "};\n\n} // namespace\n\n";
    std::ostringstream body;
    Uses uses;
    bool any = false;
    for (size_t c = 0; c < a_.columns.size(); ++c) {
        const Column& column = a_.columns[c];
        // A column with nothing to re-run gets no case and ends in the default branch; ev is still
        // constructed and finished for it.
        if (column.items.empty() && column.restores.empty()) continue;
        any = true;
        body << "    case " << c << ": {\n";
        // Re-running a submodel may change its stored values, so the listed elements are saved
        // before the first item and put back after the last. The case has braces of its own, which
        // lets kept0 appear in several cases and keeps the switch from jumping past its
        // initialisation.
        for (size_t k = 0; k < column.restores.size(); ++k) {
            const ColumnItem& r = *column.restores[k];
            int instance = a_.instanceIndex.at(r.instance);
            body << "        const " << (r.block == Block::Rs ? "double" : "int") << " kept" << k
                 << " = " << block(instance, r.block) << "[" << r.element << "];\n";
        }
        for (int k : column.items) {
            // This takes two steps: k is a position in the order, and the item found there holds
            // the position among the rows or the statements.
            const Item& item = d_.order[k];
            if (item.row)
                row(body, item.index, true, uses);
            else
                statement(body, item.index, true, uses);
        }
        for (size_t k = 0; k < column.restores.size(); ++k) {
            const ColumnItem& r = *column.restores[k];
            int instance = a_.instanceIndex.at(r.instance);
            body << "        " << block(instance, r.block) << "[" << r.element << "] = kept" << k
                 << ";\n";
        }
        body << "        break;\n    }\n";
    }
    if (implicitForm()) {
        out_ << "extern \"C\" void model_jacobian_column(double t, double* y_, double* yp_, "
                "double* delta_, int column) {\n";
    } else {
        out_ << "extern \"C\" void model_jacobian_column(double* dy_, double* y_, double t, int "
                "column) {\n";
    }
    // A column number outside 0 to kStates - 1 reads neither table: it gives a null list with
    // count 0 and falls to the default branch.
    out_ << "    const bool state = column >= 0 && column < kStates;\n";
    out_ << "    const int* const slots = state ? columnSlots[column] : nullptr;\n";
    out_ << "    const int nslots = state ? columnSlotCounts[column] : 0;\n";
    if (implicitForm())
        out_ << "    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, y_, yp_, column, slots, "
                "nslots);\n";
    else
        out_ << "    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, y_, column, slots, nslots, "
                "true);\n";
    locals(uses);
    if (any) {
        out_ << "    switch (column) {\n" << body.str() << "    default:\n        break;\n    }\n";
    }
    // Whether these parameters are mentioned depends on the rows, so they are marked as used in
    // any case.
    if (implicitForm())
        out_ << "    (void)yp_;\n    (void)delta_;\n";
    else
        out_ << "    (void)dy_;\n";
    if (!any) out_ << "    (void)column;\n";
    out_ << "    ev.finish();\n}\n\n";
}

// The generated function hands the runtime a table of the instances in data-file order, each with
// its parameter blocks and the places for the values that follow them.
void Emitter::reader() {
    out_ << "extern \"C\" void model_read_parameters(double* y_, double* absoluteTolerance, "
            "double* relativeTolerance,\n"
            "                                      double* startTime, double* finalTime, "
            "double* interval,\n"
            "                                      int* outputAtDiscontinuities, int* "
            "statistics, int* unused,\n"
            "                                      double* maximumStep) {\n";
    const char* form = implicitForm() ? "false" : "true";
    // Without data lines no table is built, and only the simulation parameters are read.
    if (a_.dataLines == 0) {
        // Nothing to read: the model has no data file.
        out_ << "    (void)y_;\n";
        out_ << "    kvn::readSimulationParameters(run, absoluteTolerance, relativeTolerance, "
                "startTime, finalTime,\n"
                "                                  interval, outputAtDiscontinuities, "
                "statistics, unused, maximumStep, "
             << form << ");\n}\n\n";
        return;
    }
    for (size_t k = 0; k < d_.instances.size(); ++k) {
        const Instance& i = d_.instances[k];
        // The arrays are numbered by instance, so the numbers may have gaps: if only instances 0
        // and 2 have values, there are values0 and values2. The table below repeats this test and
        // writes a null pointer for the others.
        if (i.values.empty()) continue;
        std::vector<std::string> values;
        // The pointers keep the order in which the description lists the values. States point into
        // the caller's y_, not into the file's own y.
        for (const FileValue& v : i.values) {
            switch (v.kind) {
            case FileValue::Kind::State:
                values.push_back("&y_[" + std::to_string(v.index) + "]");
                break;
            case FileValue::Kind::Slot:
                values.push_back("&store[" + std::to_string(v.index) + "]");
                break;
            case FileValue::Kind::Discrete:
                values.push_back("&discrete[" + std::to_string(a_.discreteBySlot.at(v.index)) +
                                 "]");
                break;
            }
        }
        out_ << "    double* const values" << k << "[] = {" << joined(values) << "};\n";
    }
    out_ << "    const kvn::InstanceValues instances[] = {\n";
    for (size_t k = 0; k < d_.instances.size(); ++k) {
        const Instance& i = d_.instances[k];
        int instance = static_cast<int>(k);
        out_ << "        {" << quoted(i.ref.type) << ", " << i.ref.number;
        // The table is filled by position: three blocks with their lengths, an empty pair, then
        // the values.
        for (Block b : {Block::Rp, Block::Ip, Block::Tp})
            out_ << ", " << blockOrNull(instance, b) << ", " << a_.blockLength(instance, b);
        out_ << ", nullptr, 0, ";
        if (i.values.empty())
            out_ << "nullptr, 0},\n";
        else
            out_ << "values" << k << ", " << i.values.size() << "},\n";
    }
    out_ << "    };\n";
    out_ << "    kvn::readModelParameters(instances, " << d_.instances.size()
         << ", y_, run, absoluteTolerance, relativeTolerance,\n"
            "                             startTime, finalTime, interval, "
            "outputAtDiscontinuities, statistics,\n"
            "                             unused, maximumStep, "
         << form << ");\n}\n\n";
}

void Emitter::initialisation() {
    std::ostringstream body;
    Uses uses;
    // Known before the previous results file is read, which checks them.
    for (const Analysis::Clock& clock : a_.clocks) {
        // The clock holds a position in the list of instances, and the period's element comes from
        // the type. The address of that element is passed, so its array must have been declared
        // already.
        const Instance& i = d_.instances[clock.instance];
        const TypeDecl& type = d_.types[a_.typeIndex.at(i.ref.type)];
        body << "    kvnRegisterSampleClock(" << clock.slot << ", \"" << i.ref.type << "\", "
             << i.ref.number << ", &" << block(clock.instance, Block::Rp) << "[" << type.clockPeriod
             << "]);\n";
    }
    // The checks run in the order of the init list. This function has no evaluation object, so
    // arguments whose text names ev, or a local other than n, have no place in a check.
    for (size_t k = 0; k < d_.init.size(); ++k) {
        const InitCall& call = d_.init[k];
        int instance = a_.instanceIndex.at(call.ref);
        uses.instance = true;
        body << "    n = " << call.ref.number << ";\n";
        body << "    " << lowerCase(call.ref.type) << "_check(&n";
        for (size_t j = 0; j < call.args.size(); ++j)
            body << ", " << argument(call.args[j], instance, a_.initConstants[k][j], false, uses);
        body << ");\n";
    }
    // The generated file picks one of two signatures when it is compiled. The extra int has no
    // name, as the body does not use it.
    out_ << "#ifdef KVN_EARLIER_REVISION\n"
            "extern \"C\" void model_init_submodels(double* y_) {\n"
            "#else\n"
            "extern \"C\" void model_init_submodels(int, double* y_) {\n"
            "#endif\n";
    if (uses.instance) out_ << "    int n = 0;\n";
    if (!uses.states) out_ << "    (void)y_;\n";
    out_ << body.str() << "}\n";
}

std::string Emitter::run(const std::string& source) {
    out_ << "// Generated by kvn-modelgen from " << source << ": the model " << d_.name
         << ".\n// Edit the description; this file is written again at every build.\n";
    out_ << "#include \"engine/kvnmodel.h\"\n";
    if (!a_.clocks.empty()) out_ << "#include \"engine/sampleclocks.h\"\n";
    out_ << "\n";
    // Instances of one type, or types that share a header, lead to a single include, and the
    // sorted order does not depend on the order of the instances.
    std::set<std::string> headers;
    for (const Instance& i : d_.instances)
        headers.insert(d_.types[a_.typeIndex.at(i.ref.type)].header);
    for (const std::string& h : headers) out_ << "#include \"" << h << "\"\n";
    out_ << "\n#include <cmath>\n\nnamespace {\n\n";
    declarations();
    layout();
    equations();
    jacobianColumn();
    reader();
    initialisation();
    return out_.str();
}

} // namespace

// Returns the text and writes no file. Each call has its own Emitter, so calls share no state.
std::string emitModel(const Description& d, const Analysis& a, const std::string& source) {
    return Emitter(d, a).run(source);
}

} // namespace modelgen
