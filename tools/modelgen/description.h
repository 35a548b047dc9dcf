// A model description as the generator reads it: the tables of one model program (sizes,
// state map, instance blocks, data-file and initialisation order, evaluation rows and inline
// statements, Jacobian columns), each item with the file and line it came from.
#ifndef KVN_MODELGEN_DESCRIPTION_H
#define KVN_MODELGEN_DESCRIPTION_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modelgen {

struct Location {
    std::string file;
    int line = 0;
};

// Errors and warnings, each naming the line of the description it is about.
class Diagnostics {
  public:
    void error(const Location& where, const std::string& text);
    void warning(const Location& where, const std::string& text);
    int errors() const { return errors_; }
    const std::vector<std::string>& messages() const { return messages_; }

  private:
    std::vector<std::string> messages_;
    int errors_ = 0;
};

enum class Form { Implicit, Explicit };

struct InstanceRef {
    std::string type;
    int number = 0;
    std::string text() const { return type + " #" + std::to_string(number); }
    bool operator<(const InstanceRef& other) const {
        return type != other.type ? type < other.type : number < other.number;
    }
    bool operator==(const InstanceRef& other) const {
        return type == other.type && number == other.number;
    }
};

// The blocks of an instance, in the order in which they are passed.
enum class Block { Rp, Ip, Tp, Rs, Is };
constexpr int kBlockCount = 5;
const char* blockName(Block block);

// One argument of a check, calculation or output call as the description writes it.
enum class ArgKind {
    Slot,       // a slot of the store, by address
    Null,       // a null pointer
    State,      // y[k]
    Derivative, // d[k] (implicit form) or dy[k] (explicit form)
    Block,      // the calling instance's own block
    Flag,       // the working flag
    Time,       // the evaluation time
    Zero,       // an int set to 0 just before the call
    Constant,   // a generated integer constant
    Vector,     // the vector buffer after the store
    Discrete    // a discrete variable, named by its slot
};

struct Argument {
    ArgKind kind = ArgKind::Slot;
    int value = 0; // slot, state index or constant value
    Block block = Block::Rp;
    bool dyForm = false; // a derivative written dy[k]
    Location where;
};

// What a calculation does with each of its arguments; a check takes constants, blocks and
// values (a state, a slot or a discrete variable whose start value it reads or sets).
enum class PortKind { In, Out, InOut, Deriv, Vector, Constant, Block, Flag, Time, Zero, Value };

struct Port {
    PortKind kind = PortKind::In;
    Block block = Block::Rp;
    // A derivative the calculation reads, as the model function fills it, before it writes it.
    bool readsDerivative = false;
};

// The reference text of arguments of a check, calculation or output line: one entry for one
// argument, or for a run of `count` arguments of one kind that one text explains.
struct ArgDoc {
    std::string name;
    std::string unit; // "-" where the argument has none
    std::string meaning;
    int count = 1;
    Location where;
};

// What the type reference says of a type; a model's own types may leave it empty.
struct TypeDoc {
    std::string family;
    std::string about;
    std::vector<ArgDoc> check, calc, outputs;
    Location checkWhere, calcWhere, outputsWhere; // the kinds lines
};

struct TypeDecl {
    std::string code;
    std::string header;
    int rs = 0;
    int is = 0;
    // A sampled type: the calculation argument (from 1) that keeps its next sample time, and
    // the rp element that holds its period; 0 where the type keeps no sample clock.
    int clockArgument = 0;
    int clockPeriod = 0;
    std::optional<std::vector<Port>> check; // none: the check takes the instance number alone
    std::optional<std::vector<Port>> calc;
    std::optional<std::vector<Port>> outputs;
    TypeDoc doc;
    Location where;
};

// A value of the data file that follows an instance's parameters.
struct FileValue {
    enum class Kind { State, Slot, Discrete } kind = Kind::Slot;
    int index = 0; // the state, or the slot
    Location where;
};

// One block of the data file, which also declares the instance and the lengths of its blocks.
struct Instance {
    InstanceRef ref;
    int length[kBlockCount] = {0, 0, 0, -1, -1}; // stores: -1 takes the type's length
    std::vector<FileValue> values;
    Location where;
};

struct InitCall {
    InstanceRef ref;
    std::vector<Argument> args;
    Location where;
};

struct Expr {
    enum class Kind {
        Number,
        Slot,
        State,
        Parameter,
        Negate,
        Add,
        Subtract,
        Multiply,
        Divide,
        Call
    } kind = Kind::Number;
    std::string text; // the literal as written, or the function's name
    int index = 0;    // slot, state or block element
    InstanceRef instance;
    Block block = Block::Rp;
    std::vector<Expr> operands;
};

struct Row {
    int number = 0;
    InstanceRef ref;
    bool outputs = false; // the state-only output function, whose result goes to a slot
    std::vector<Argument> args;
    std::optional<int> result;
    std::vector<int> gather;  // slots copied into the vector buffer before the call
    std::vector<int> scatter; // slots that receive the buffer's elements after the call
    std::optional<int> implicitState;
    std::vector<int> rewrites; // slots this row writes again on purpose
    // Vector ports passed by their first slot: each list is the consecutive slots one argument
    // stands for, that argument's slot first.
    std::vector<std::vector<int>> spans;
    Location where;
};

struct Statement {
    int target = 0;
    Expr value;
    bool rewrite = false;
    Location where;
};

// The evaluation in order: rows and inline statements interleaved.
struct Item {
    bool row = true;
    int index = 0; // into rows or statements
};

struct StateEntry {
    bool discrete = false;
    int index = 0; // the state (unused for a discrete variable)
    int slot = 0;
    bool implicit = false;
    std::optional<InstanceRef> owner;
    Location where;
};

struct ColumnItem {
    enum class Kind { Row, Slot, StateCopy, Restore } kind = Kind::Row;
    int value = 0; // row number, slot
    int state = 0; // StateCopy: the state copied
    InstanceRef instance;
    Block block = Block::Rs;
    int element = 0;
    bool added = false; // re-done beyond the model's own table
    Location where;
};

struct ColumnSpec {
    int column = 0;
    std::optional<int> as;
    std::vector<ColumnItem> items;
    std::optional<std::vector<int>> residuals;
    Location residualsWhere;
    Location where;
};

struct SizeFact {
    long value = 0; // -1: none
    Location where;
};

struct Description {
    std::string name;
    Form form = Form::Implicit;
    Location where;
    int nstates = -1;
    int nexplicit = -1;
    int nvars = -1;
    Location sizesWhere;
    std::map<std::string, SizeFact> facts;
    std::vector<TypeDecl> types;
    std::vector<StateEntry> states;
    std::vector<Instance> instances;
    std::vector<InitCall> init;
    std::vector<Row> rows;
    std::vector<Statement> statements;
    std::vector<Item> order;
    std::optional<std::vector<int>> perturbable;
    Location perturbableWhere;
    bool hasColumns = false;
    Location columnsWhere;
    std::vector<ColumnSpec> columns;
    std::vector<std::string> files; // every file read
};

// A type code as the names of its functions and its header spell it.
std::string lowerCase(const std::string& code);

// The kind of an argument as a 'check', 'calc' or 'outputs' line writes it.
std::string kindName(const Port& port);

// Reads the description in path (with its includes and its base); false when it could not
// be read at all. Faults are reported through diagnostics.
bool readDescription(const std::string& path, Description& out, Diagnostics& diagnostics);

// Reads a file of type declarations alone (a library such as models/library.kvn, with its
// includes); false when it could not be read at all.
bool readLibrary(const std::string& path, Description& out, Diagnostics& diagnostics);

// The type codes that the library of type declarations in path declares; none when it cannot
// be read. The library is only consulted, so its own faults are not reported here.
std::vector<std::string> libraryTypes(const std::string& path);

} // namespace modelgen

#endif
