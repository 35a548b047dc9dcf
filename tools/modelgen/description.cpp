/*
 * Turns the text of a model description into a Description, one line at a time. Lines of reference
 * text are taken raw; the others are cut into tokens, walked by a Cursor and stored according to
 * the section that is open. A syntax fault is thrown, caught at the line it belongs to and put
 * into the shared Diagnostics, so one run reports the faults of many lines. Included files go
 * through the same Reader and a base description through a second one. After the last line,
 * finish() renumbers the base and lays the derived description over it, so it must follow the
 * reading.
 */
#include "description.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace modelgen {

// Errors and warnings share one list, in the order they were reported, but only an error raises
// the count. The text takes the usual form "file:line: error: text".
void Diagnostics::error(const Location& where, const std::string& text) {
    messages_.push_back(where.file + ":" + std::to_string(where.line) + ": error: " + text);
    ++errors_;
}

void Diagnostics::warning(const Location& where, const std::string& text) {
    messages_.push_back(where.file + ":" + std::to_string(where.line) + ": warning: " + text);
}

// The cast to unsigned char is needed because std::tolower is undefined for a negative char, which
// a byte above 0x7f is where char is signed.
std::string lowerCase(const std::string& code) {
    std::string text;
    for (char c : code) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The reverse of parsePorts: gives back the word that declares such a port. argumentText compares
// these words to tell whether two ports are of one kind, so deriv and inoutderiv count as
// different, and so do two different blocks.
std::string kindName(const Port& port) {
    switch (port.kind) {
    case PortKind::In:
        return "in";
    case PortKind::Out:
        return "out";
    case PortKind::InOut:
        return "inout";
    case PortKind::Deriv:
        return port.readsDerivative ? "inoutderiv" : "deriv";
    case PortKind::Vector:
        return "vec";
    case PortKind::Constant:
        return "constant";
    case PortKind::Block:
        return blockName(port.block);
    case PortKind::Flag:
        return "flag";
    case PortKind::Time:
        return "t";
    case PortKind::Zero:
        return "zero";
    case PortKind::Value:
        return "value";
    }
    return "";
}

// The names are indexed by the enumerator's value, so their order must follow Block. blockFromWord
// searches the same table, which keeps both directions in step; a block added without a name here
// would leave a null pointer in the table.
const char* blockName(Block block) {
    static const char* const names[kBlockCount] = {"rp", "ip", "tp", "rs", "is"};
    return names[static_cast<int>(block)];
}

namespace {

// Descriptions are small: anything larger is not one.
constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;
// The description itself is read at depth 0 and a base at depth 1; a file already at depth 8 may
// not include another.
constexpr int kDeepestInclude = 8;
// Slots, states and counts are ints of the generated code; a larger number is a typo.
constexpr long kLargestNumber = 100000000;
// What one argument list may expand to (a range of slots, repeated nulls or kinds).
constexpr int kLongestExpansion = 100000;
// How deeply an inline statement may nest.
constexpr int kDeepestExpression = 200;

// The text is kept as written. The integer mark is false for "2.0" or "2e3", which is how
// expectCount refuses them. A Path comes only from the word after header, include or base, and
// "->" is the one Punct of two characters.
struct Token {
    enum class Kind { Word, Number, Punct, Path } kind = Kind::Word;
    std::string text;
    bool integer = false;
};

struct Line {
    Location where;
    std::vector<Token> tokens;
};

// A message without its place: the parse functions don't know the line. Whoever catches it adds
// the Location and hands it to Diagnostics.
struct Fault {
    std::string text;
};

// Being noreturn, it lets callers use a token pointer straight after "if (!t ...) fail(...)"
// without a second test.
[[noreturn]] void fail(const std::string& text) {
    throw Fault{text};
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool isWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A '#' followed by a digit names an instance ("RL04 #1"); any other '#' starts a comment.
std::vector<Token> tokenize(const std::string& text) {
    // For example "row 3 RL04 #1: 5-7" becomes the words row and RL04, the numbers 3, 1, 5 and 7,
    // and the marks '#', ':' and '-'. A sign is never part of a number: "5-7" has to stay a range,
    // and parseUnary deals with a leading minus.
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '#' && !(i + 1 < text.size() && isDigit(text[i + 1]))) {
            // The digit must touch the '#': in "RL04 # 1" the rest of the line is dropped as a
            // comment.
            break;
        } else if (isWordStart(c)) {
            size_t start = i;
            while (i < text.size() && isWordChar(text[i])) ++i;
            tokens.push_back({Token::Kind::Word, text.substr(start, i - start)});
            // This refers into the vector, so it holds only until the next push_back; the
            // condition below has read it before that happens.
            const std::string& word = tokens.back().text;
            // A file name follows these words: everything up to the next blank.
            if (word == "header" || word == "include" || word == "base") {
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
                start = i;
                while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
                // With nothing after the keyword no Path token is made, and expectPath reports the
                // gap. The name runs to the next blank, so it may hold characters that are refused
                // elsewhere.
                if (i > start) tokens.push_back({Token::Kind::Path, text.substr(start, i - start)});
            }
        } else if (isDigit(c) || (c == '.' && i + 1 < text.size() && isDigit(text[i + 1]))) {
            size_t start = i;
            bool integer = true;
            while (i < text.size() && isDigit(text[i])) ++i;
            if (i < text.size() && text[i] == '.') {
                integer = false;
                ++i;
                while (i < text.size() && isDigit(text[i])) ++i;
            }
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                // The 'e' is taken only when a digit follows it, with or without a sign. In
                // "2.5e-3" the mark steps over '-' to the 3 and the whole text is one number; in
                // "2e+" the index stays on the 'e' and the test below refuses the number.
                size_t mark = i + 1;
                if (mark < text.size() && (text[mark] == '+' || text[mark] == '-')) ++mark;
                if (mark < text.size() && isDigit(text[mark])) {
                    integer = false;
                    i = mark;
                    while (i < text.size() && isDigit(text[i])) ++i;
                }
            }
            // A number must not run into a word, so "3x" is a fault. For the same reason the
            // repeated null has to be written with blanks, as "3 x null".
            if (i < text.size() && isWordChar(text[i]))
                fail("'" + text.substr(start, i + 1 - start) + "' is not a number");
            tokens.push_back({Token::Kind::Number, text.substr(start, i - start), integer});
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
            // Tested before the single marks, because '-' alone would match there and leave the
            // '>' behind as an unexpected character.
            tokens.push_back({Token::Kind::Punct, "->"});
            i += 2;
        } else if (std::string(",;:=()[]+-*/#").find(c) != std::string::npos) {
            tokens.push_back({Token::Kind::Punct, std::string(1, c)});
            ++i;
        } else {
            // A byte outside printable ASCII is shown in hex, so that the message itself stays
            // printable: 0xe9 gives digits[14] and digits[9], shown as \xe9.
            unsigned char byte = static_cast<unsigned char>(c);
            std::string shown = byte >= 0x20 && byte < 0x7f ? std::string(1, c) : "\\x" + [&] {
                static const char* const digits = "0123456789abcdef";
                return std::string{digits[byte >> 4], digits[byte & 15]};
            }();
            fail("unexpected character '" + shown + "'");
        }
    }
    return tokens;
}

// Walks the tokens of one line.
class Cursor {
  public:
    explicit Cursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

    bool atEnd() const { return at_ >= tokens_.size(); }
    // Null beyond the last token, so look-ahead needs no test of its own. The is... methods only
    // look, the accept... methods step on when they match, and the expect... methods step on or
    // throw.
    const Token* peek(size_t ahead = 0) const {
        return at_ + ahead < tokens_.size() ? &tokens_[at_ + ahead] : nullptr;
    }
    bool isWord(const char* word, size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t && t->kind == Token::Kind::Word && t->text == word;
    }
    bool isPunct(const char* punct, size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t && t->kind == Token::Kind::Punct && t->text == punct;
    }
    bool isNumber(size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t && t->kind == Token::Kind::Number;
    }
    bool acceptWord(const char* word) {
        if (!isWord(word)) return false;
        ++at_;
        return true;
    }
    bool acceptPunct(const char* punct) {
        if (!isPunct(punct)) return false;
        ++at_;
        return true;
    }
    // A failed accept leaves the position alone, which where() relies on: it names the token that
    // did not fit, so a fault has to be raised before stepping past that token.
    void expectPunct(const char* punct) {
        if (!acceptPunct(punct)) fail(std::string("'") + punct + "' expected " + where());
    }
    std::string expectWord(const char* what) {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Word) fail(std::string(what) + " expected " + where());
        ++at_;
        return t->text;
    }
    // A whole number from 0 up.
    int expectCount(const char* what) {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Number || !t->integer)
            fail(std::string(what) + " expected " + where());
        // The length is tested first so that std::stol gets at most nine digits, which fit even a
        // 32-bit long. 999999999 passes that test and fails the second. Leading zeros count
        // towards the length.
        if (t->text.size() > 9 || std::stol(t->text) > kLargestNumber)
            fail(std::string(what) + " " + t->text + " is too large");
        ++at_;
        return static_cast<int>(std::stol(t->text));
    }
    std::string expectNumberText(const char* what) {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Number) fail(std::string(what) + " expected " + where());
        ++at_;
        return t->text;
    }
    std::string expectPath(const char* what) {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Path) fail(std::string(what) + " expected " + where());
        ++at_;
        return t->text;
    }
    // Called at the end of a line's grammar, so that left-over text is reported instead of being
    // dropped unnoticed.
    void expectEnd() const {
        if (!atEnd()) fail("unexpected " + where());
    }
    std::string where() const {
        const Token* t = peek();
        return t ? "at '" + t->text + "'" : "at the end of the line";
    }

  private:
    // Held by reference: the tokens must outlive the Cursor. Reader::line makes the Cursor from
    // the Line it was given and drops it on return.
    const std::vector<Token>& tokens_;
    size_t at_ = 0;

  public:
    // Kept here because the expression functions call each other in turn and share nothing but the
    // Cursor.
    int depth = 0; // of the expression being read
};

// Counts the nesting of an expression while it is read.
class Nesting {
  public:
    // parseSum and parseUnary each hold one, so a pair of parentheses costs two levels and a minus
    // sign one. A plain value stands at depth 2, and 99 pairs around it reach 2 + 2 * 99 = 200,
    // the limit. A long sum does not add up, since each term gives its levels back.
    explicit Nesting(Cursor& in) : in_(in) {
        if (++in_.depth > kDeepestExpression) fail("the statement nests too deeply");
    }
    ~Nesting() { --in_.depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    Cursor& in_;
};

// A tighter bound than that of expectCount, because the callers turn the count into that many list
// entries. Zero is accepted and adds nothing.
int expectRepeat(Cursor& in) {
    int count = in.expectCount("a count");
    if (count > kLongestExpansion) fail("a count of " + std::to_string(count) + " is too large");
    return count;
}

// The first letter's case is what tells an instance from a keyword: the words of this grammar
// start in lower case. parsePrimary relies on it to tell "RL04 #1 rp[2]" from "slot 3".
bool isTypeCode(const std::string& word) {
    return !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));
}

std::optional<Block> blockFromWord(const std::string& word) {
    for (int b = 0; b < kBlockCount; ++b)
        if (word == blockName(static_cast<Block>(b))) return static_cast<Block>(b);
    return std::nullopt;
}

// Reads "RL04 #1" as type RL04, number 1. The look before the first step serves the message, which
// then names the whole form expected and not just a word.
InstanceRef parseInstance(Cursor& in) {
    InstanceRef ref;
    if (!in.peek() || in.peek()->kind != Token::Kind::Word || !isTypeCode(in.peek()->text))
        fail("an instance (TYPE #n) expected " + in.where());
    ref.type = in.expectWord("a type code");
    in.expectPunct("#");
    ref.number = in.expectCount("an instance number");
    if (ref.number < 1) fail("instance numbers count from 1");
    return ref;
}

int parseIndex(Cursor& in, const char* what) {
    in.expectPunct("[");
    int index = in.expectCount(what);
    in.expectPunct("]");
    return index;
}

// A slot or a range of slots a-b.
void parseSlots(Cursor& in, std::vector<int>& out) {
    // "5-7" appends 5, 6 and 7, and a single number just itself. The '-' is taken only when a
    // number follows; otherwise it is left for the caller to judge. Slots are appended, so a
    // caller may collect several ranges in one list.
    int first = in.expectCount("a slot");
    int last = first;
    if (in.isPunct("-") && in.isNumber(1)) {
        in.acceptPunct("-");
        last = in.expectCount("the last slot of a range");
        if (last < first)
            fail("the range " + std::to_string(first) + "-" + std::to_string(last) +
                 " runs backwards");
    }
    for (int s = first; s <= last; ++s) out.push_back(s);
}

void parseSlotList(Cursor& in, std::vector<int>& out) {
    do {
        // The word is optional before each item, so "slots 3, 5-7, slot 9" gives 3, 5, 6, 7, 9. At
        // most one of the two words is taken, and the result is of no interest.
        in.acceptWord("slot") || in.acceptWord("slots");
        parseSlots(in, out);
    } while (in.acceptPunct(","));
}

// What may follow a list of arguments: the end of the line, an option or a result. parseArguments
// asks before its first argument, which makes an empty list legal; after a comma an argument has
// to follow.
bool atListEnd(const Cursor& in) {
    return in.atEnd() || in.isPunct(";") || in.isPunct("->");
}

void pushArgument(std::vector<Argument>& out, ArgKind kind, int value, const Location& where) {
    Argument a;
    a.kind = kind;
    a.value = value;
    a.where = where;
    out.push_back(a);
}

// One item of an argument list; ranges and repeated nulls give several arguments.
void parseArgument(Cursor& in, const Location& where, std::vector<Argument>& out) {
    if (in.isNumber()) {
        // This form must be looked for first, because parseSlots would otherwise take the leading
        // count as a slot number.
        if (in.isWord("x", 1) && in.isWord("null", 2)) {
            int count = expectRepeat(in);
            in.acceptWord("x");
            in.acceptWord("null");
            for (int k = 0; k < count; ++k) pushArgument(out, ArgKind::Null, 0, where);
            return;
        }
        std::vector<int> slots;
        parseSlots(in, slots);
        for (int s : slots) pushArgument(out, ArgKind::Slot, s, where);
        return;
    }
    std::string word = in.expectWord("an argument");
    if (word == "slot" || word == "slots") {
        std::vector<int> slots;
        parseSlots(in, slots);
        for (int s : slots) pushArgument(out, ArgKind::Slot, s, where);
    } else if (word == "null") {
        int count = 1;
        if (in.acceptPunct("*")) count = expectRepeat(in);
        for (int k = 0; k < count; ++k) pushArgument(out, ArgKind::Null, 0, where);
    } else if (word == "y") {
        pushArgument(out, ArgKind::State, parseIndex(in, "a state"), where);
    } else if (word == "d" || word == "dy") {
        // d[k] and dy[k] name the same derivative and give the same kind of argument; dyForm just
        // keeps which spelling was used.
        pushArgument(out, ArgKind::Derivative, parseIndex(in, "a state"), where);
        out.back().dyForm = word == "dy";
    } else if (auto block = blockFromWord(word)) {
        pushArgument(out, ArgKind::Block, 0, where);
        out.back().block = *block;
    } else if (word == "flag") {
        pushArgument(out, ArgKind::Flag, 0, where);
    } else if (word == "t") {
        pushArgument(out, ArgKind::Time, 0, where);
    } else if (word == "zero") {
        pushArgument(out, ArgKind::Zero, 0, where);
    } else if (word == "vec" || word == "buffer") {
        pushArgument(out, ArgKind::Vector, 0, where);
    } else if (word == "constant") {
        pushArgument(out, ArgKind::Constant, in.expectCount("a constant"), where);
    } else if (word == "discrete") {
        // The number is a slot, not a position among the discrete variables. That is why
        // renumberArgs sends it through the map of the slots.
        in.acceptWord("slot");
        pushArgument(out, ArgKind::Discrete, in.expectCount("the slot of a discrete variable"),
                     where);
    } else {
        fail("'" + word + "' is not an argument");
    }
}

std::vector<Argument> parseArguments(Cursor& in, const Location& where) {
    std::vector<Argument> out;
    if (atListEnd(in)) return out;
    do {
        parseArgument(in, where, out);
    } while (in.acceptPunct(","));
    return out;
}

// The functions a statement may call. parsePrimary expects two operands for atan2 and pow and one
// for the others, so a new function of two arguments has to be entered there as well.
const std::set<std::string>& functionNames() {
    static const std::set<std::string> names = {"sin",   "cos",  "tan",  "asin", "acos", "atan",
                                                "atan2", "sinh", "cosh", "tanh", "exp",  "log",
                                                "log10", "sqrt", "pow",  "fabs"};
    return names;
}

// Declared ahead because parentheses and function arguments lead from parsePrimary back to
// parseSum.
Expr parseSum(Cursor& in);

Expr parsePrimary(Cursor& in) {
    Expr e;
    if (in.isNumber()) {
        e.kind = Expr::Kind::Number;
        e.text = in.expectNumberText("a number");
        // strtod gives infinity for a literal beyond the range of double, such as 1e999. The value
        // serves this test alone; the expression keeps the number's text.
        if (!std::isfinite(std::strtod(e.text.c_str(), nullptr)))
            fail(e.text + " is not a finite number");
        return e;
    }
    if (in.acceptPunct("(")) {
        // Parentheses leave no node of their own: the grouping is in the shape of the tree.
        e = parseSum(in);
        in.expectPunct(")");
        return e;
    }
    const Token* t = in.peek();
    if (t && t->kind == Token::Kind::Word && isTypeCode(t->text)) {
        e.kind = Expr::Kind::Parameter;
        e.instance = parseInstance(in);
        std::string word = in.expectWord("a block (rp, ip, rs, is)");
        auto block = blockFromWord(word);
        // tp is a block like the others, but its elements are not allowed as values in an
        // expression.
        if (!block || *block == Block::Tp) fail("'" + word + "' is not a numeric block");
        e.block = *block;
        e.index = parseIndex(in, "an element");
        return e;
    }
    std::string word = in.expectWord("a value");
    if (word == "slot") {
        e.kind = Expr::Kind::Slot;
        e.index = in.expectCount("a slot");
    } else if (word == "y") {
        e.kind = Expr::Kind::State;
        e.index = parseIndex(in, "a state");
    } else if (functionNames().count(word)) {
        e.kind = Expr::Kind::Call;
        e.text = word;
        in.expectPunct("(");
        // At least one operand is read, so "sin()" already fails at the ')' as a missing value,
        // before the count is compared.
        do {
            e.operands.push_back(parseSum(in));
        } while (in.acceptPunct(","));
        in.expectPunct(")");
        size_t wanted = word == "atan2" || word == "pow" ? 2 : 1;
        if (e.operands.size() != wanted)
            fail(word + " takes " + std::to_string(wanted) + " argument" + (wanted > 1 ? "s" : ""));
    } else {
        fail("'" + word + "' is not a value or a known function");
    }
    return e;
}

// A minus binds tighter than the product: "-a * b" is (-a) * b, and "a * -b" is read too. There is
// no unary plus. The function calls itself for "--a", which is why it counts its nesting.
Expr parseUnary(Cursor& in) {
    Nesting nesting(in);
    if (in.acceptPunct("-")) {
        Expr e;
        e.kind = Expr::Kind::Negate;
        e.operands.push_back(parseUnary(in));
        return e;
    }
    return parsePrimary(in);
}

Expr binary(Expr::Kind kind, Expr left, Expr right) {
    Expr e;
    e.kind = kind;
    e.operands.push_back(std::move(left));
    e.operands.push_back(std::move(right));
    return e;
}

// Builds the tree to the left: "8 / 4 / 2" becomes Divide(Divide(8, 4), 2), which is 1 and not 4.
// The order in which binary's arguments are evaluated does not matter, because one moves the tree
// and the other reads the Cursor.
Expr parseProduct(Cursor& in) {
    Expr e = parseUnary(in);
    for (;;) {
        if (in.acceptPunct("*"))
            e = binary(Expr::Kind::Multiply, std::move(e), parseUnary(in));
        else if (in.acceptPunct("/"))
            e = binary(Expr::Kind::Divide, std::move(e), parseUnary(in));
        else
            return e;
    }
}

// Its operands are whole products, which gives '*' and '/' their precedence. Like the product it
// groups to the left: "10 - 4 - 3" is (10 - 4) - 3 = 3.
Expr parseSum(Cursor& in) {
    Nesting nesting(in);
    Expr e = parseProduct(in);
    for (;;) {
        if (in.acceptPunct("+"))
            e = binary(Expr::Kind::Add, std::move(e), parseProduct(in));
        else if (in.acceptPunct("-"))
            e = binary(Expr::Kind::Subtract, std::move(e), parseProduct(in));
        else
            return e;
    }
}

// The kinds of a 'calc' or 'outputs' line, or of a 'check' line when forCheck.
std::vector<Port> parsePorts(Cursor& in, bool forCheck) {
    // inoutderiv and value are missing from the table on purpose: the first sets a second field of
    // the port, and each is valid on one sort of line only, so the tests below handle them.
    static const std::map<std::string, PortKind> kinds = {
        {"in", PortKind::In},       {"out", PortKind::Out},    {"inout", PortKind::InOut},
        {"deriv", PortKind::Deriv}, {"vec", PortKind::Vector}, {"constant", PortKind::Constant},
        {"flag", PortKind::Flag},   {"t", PortKind::Time},     {"zero", PortKind::Zero}};
    std::vector<Port> ports;
    // A bare "calc" gives an empty list. The caller stores it in an optional, so a type that takes
    // no arguments stays distinct from one whose line is absent.
    if (in.atEnd()) return ports;
    do {
        std::string word = in.expectWord("an argument kind");
        Port port;
        // The order of the tests carries the rules. Blocks go with either sort of line, then come
        // the two words bound to one sort, then whatever else a check line may not hold. A check
        // line therefore reaches the table with constant alone.
        if (auto block = blockFromWord(word)) {
            port.kind = PortKind::Block;
            port.block = *block;
        } else if (forCheck && word == "value") {
            port.kind = PortKind::Value;
        } else if (!forCheck && word == "inoutderiv") {
            port.kind = PortKind::Deriv;
            port.readsDerivative = true;
        } else if (forCheck && word != "constant") {
            fail("'" + word +
                 "' is not a kind of check argument (constant, rp, ip, tp, rs, is, "
                 "value)");
        } else if (auto kind = kinds.find(word); kind != kinds.end()) {
            port.kind = kind->second;
        } else {
            fail("'" + word +
                 "' is not an argument kind (in, out, inout, deriv, inoutderiv, vec, "
                 "constant, rp, ip, tp, rs, is, flag, t, zero)");
        }
        // "in*3" stands for three equal ports; the list has one entry per argument, which
        // argumentText counts on.
        int count = 1;
        if (in.acceptPunct("*")) count = expectRepeat(in);
        for (int k = 0; k < count; ++k) ports.push_back(port);
    } while (in.acceptPunct(","));
    in.expectEnd();
    return ports;
}

// The sizes kept by name in the facts. The keys states, explicit and vars are not among them,
// because sizes() writes those into fields of their own.
const std::set<std::string>& factNames() {
    static const std::set<std::string> names = {
        "instances", "types", "calls", "statements", "discrete", "perturbable", "buffer",
        "datalines", "flush", "lrw",   "liw",        "ypbytes",  "implicit"};
    return names;
}

// None is both the start and what a top-level keyword such as 'type' or 'include' returns to;
// item() refuses a line that arrives there.
enum class Section { None, Sizes, States, Datafile, Init, Evaluation, Columns, Renumber };

std::optional<Section> sectionFromWord(const std::string& word) {
    static const std::map<std::string, Section> sections = {
        {"sizes", Section::Sizes},           {"states", Section::States},
        {"datafile", Section::Datafile},     {"init", Section::Init},
        {"evaluation", Section::Evaluation}, {"columns", Section::Columns},
        {"renumber", Section::Renumber}};
    auto found = sections.find(word);
    if (found == sections.end()) return std::nullopt;
    return found->second;
}

// Pairs of the number in the base and the number in the derived build, in that order. The place is
// that of the section's heading, to which the faults of the maps are reported.
struct Renumbering {
    std::vector<std::pair<int, int>> slots;
    std::vector<std::pair<int, int>> states;
    Location where;
};

// Holds the state of the file being read and writes into the Description it was given. An include
// calls readFile again on the same Reader; a base gets a Reader and a Description of its own, so
// its numbers can be changed before the two are joined.
class Reader {
  public:
    Reader(Description& out, Diagnostics& diagnostics) : d_(out), diag_(diagnostics) {}

    bool readFile(const std::string& path, bool typesOnly, int depth);
    void finish();

  private:
    Description& d_;
    Diagnostics& diag_;
    Section section_ = Section::None;
    // An index and not a pointer, because the vector of types may move its elements when it grows.
    std::optional<size_t> type_;
    bool typesOnly_ = false;
    int depth_ = 0;
    // Where each section was opened. finish() uses it to tell a section that was given but is
    // empty, which still replaces the base's, from one that was not given.
    std::map<Section, Location> present_;
    // Just the path, already resolved; the base is read in finish(), since sections that change or
    // replace its parts may stand below the 'base' line.
    std::optional<std::string> base_;
    Location baseWhere_;
    Renumbering renumbering_;
    std::string directory_;
    // The reference texts: the family of the types that follow, the kinds line that 'arg'
    // lines explain, and the text that a '..' line continues.
    std::string family_;
    enum class DocLine { None, Check, Calc, Outputs } docLine_ = DocLine::None;
    // Points into a string inside the Description's types. It is set anew by each reference line
    // and cleared before any other line is handled, so it is gone before a new type can move those
    // strings.
    std::string* continued_ = nullptr;

    bool referenceLine(const std::string& text, const Location& where);
    void argumentText(const std::string& text);
    void line(const Line& line);
    void topLevel(Cursor& in, const Line& line, const std::string& word);
    void item(Cursor& in, const Line& line);
    void sizes(Cursor& in, const Location& where);
    void states(Cursor& in, const Location& where);
    void datafile(Cursor& in, const Location& where);
    void evaluation(Cursor& in, const Location& where);
    void column(Cursor& in, const Location& where);
    void renumber(Cursor& in, const Location& where);
    std::string resolve(const std::string& path) const;
};

// Relative names count from the folder of the file that holds them. Normalising makes "lib/../a"
// and "a" one text, which the test for a second include needs, as it compares strings. It works on
// the text alone and does not follow symbolic links.
std::string Reader::resolve(const std::string& path) const {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(directory_) / p;
    return p.lexically_normal().string();
}

bool readLines(const std::string& path, std::vector<std::string>& lines, std::string& why) {
    std::error_code ec;
    // Also refuses a directory, which some systems would let a stream open.
    if (!std::filesystem::is_regular_file(path, ec)) {
        why = "no such file";
        return false;
    }
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kLargestFile) {
        why = ec ? ec.message() : "the file is too large for a description";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    std::string text;
    for (std::string l; std::getline(in, l);) {
        // The file is opened in binary mode, so the '\r' of a Windows line end has to be taken off
        // here to read the same on each platform.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.find('\0') != std::string::npos) {
            why = "a description is text, and this file holds a NUL byte";
            return false;
        }
        lines.push_back(l);
    }
    return true;
}

bool Reader::readFile(const std::string& path, bool typesOnly, int depth) {
    std::vector<std::string> lines;
    std::string why;
    // Entered before the file is read, so that an include which comes round to an included file
    // still being read finds its path here and is refused.
    d_.files.push_back(path);
    if (!readLines(path, lines, why)) {
        diag_.error({path, 0}, "cannot read the description: " + why);
        return false;
    }
    // An include enters this function in the middle of another file, so what belongs to that file
    // is put aside and brought back at the end. The family is saved but not cleared: an included
    // file starts with the family of the one that includes it, and its own 'family' lines end with
    // it.
    bool savedTypesOnly = typesOnly_;
    int savedDepth = depth_;
    std::string savedDirectory = directory_;
    Section savedSection = section_;
    std::string savedFamily = family_;
    typesOnly_ = typesOnly;
    depth_ = depth;
    directory_ = std::filesystem::path(path).parent_path().string();
    section_ = Section::None;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l;
        l.where = {path, static_cast<int>(i + 1)};
        if (referenceLine(lines[i], l.where)) continue;
        continued_ = nullptr;
        try {
            l.tokens = tokenize(lines[i]);
        } catch (const Fault& fault) {
            diag_.error(l.where, fault.text);
            // A line that cannot be cut is reported and passed over; the lines after it are still
            // read.
            continue;
        }
        if (!l.tokens.empty()) line(l);
    }
    typesOnly_ = savedTypesOnly;
    depth_ = savedDepth;
    directory_ = savedDirectory;
    section_ = savedSection;
    family_ = savedFamily;
    docLine_ = DocLine::None;
    continued_ = nullptr;
    // True says that the file could be read, not that its lines were right; their faults are
    // counted in Diagnostics.
    return true;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    // An all-blank text has to leave here, because substr throws when it is given npos as its
    // start.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// 'family', 'about', 'arg' and '..' lines keep their text as written ('#' and any other
// character included), so they are taken before the line is cut into tokens.
bool Reader::referenceLine(const std::string& text, const Location& where) {
    std::string line = trimmed(text);
    // The keyword must end at a blank, a tab or the end of the line, so a longer word that begins
    // with it is left to the tokenizer. 'arg' may also run straight into the '*' of "arg*3".
    auto keyword = [&](const std::string& word) {
        return line.compare(0, word.size(), word) == 0 &&
               (line.size() == word.size() || line[word.size()] == ' ' ||
                line[word.size()] == '\t' || (word == "arg" && line[word.size()] == '*'));
    };
    bool continuation = line.compare(0, 2, "..") == 0;
    if (!continuation && !keyword("family") && !keyword("about") && !keyword("arg")) return false;
    // Stays null after a fault and after a 'family' line, so that a '..' line below either is
    // reported and not added to some earlier text.
    std::string* continued = nullptr;
    try {
        // Both tests are needed: opening a section leaves type_ set, and reference text below a
        // section's heading must not reach the last type.
        bool inType = type_ && section_ == Section::None;
        if (continuation) {
            if (!continued_) fail("'..' continues the 'about' or 'arg' text of the line above");
            std::string more = trimmed(line.substr(2));
            if (more.empty()) fail("a '..' line without text");
            *continued_ += " " + more;
            continued = continued_;
        } else if (keyword("family")) {
            family_ = trimmed(line.substr(6));
            if (family_.empty()) fail("a 'family' line names the family of the types below it");
        } else if (keyword("about")) {
            if (!inType) fail("'about' belongs to a 'type' line above it");
            std::string about = trimmed(line.substr(5));
            if (about.empty()) fail("an 'about' line without text");
            std::string& doc = d_.types[*type_].doc.about;
            // Several 'about' lines of one type join into one text, with a blank between them.
            doc += (doc.empty() ? "" : " ") + about;
            continued = &doc;
        } else {
            if (!inType || docLine_ == DocLine::None)
                fail("'arg' explains an argument of the 'check', 'calc' or 'outputs' line "
                     "above it");
            // This either throws or adds exactly one entry, so back() below is the entry of this
            // line.
            argumentText(line.substr(3));
            TypeDoc& doc = d_.types[*type_].doc;
            auto& texts = docLine_ == DocLine::Check  ? doc.check
                          : docLine_ == DocLine::Calc ? doc.calc
                                                      : doc.outputs;
            texts.back().where = where;
            continued = &texts.back().meaning;
        }
    } catch (const Fault& fault) {
        diag_.error(where, fault.text);
    }
    continued_ = continued;
    // True even after a fault: the line has been dealt with and must not reach the tokenizer as
    // well.
    return true;
}

// "[*N] NAME | UNIT | MEANING": the next argument of the kinds line (N of them with '*N').
void Reader::argumentText(const std::string& text) {
    // The lists are dereferenced without a test. That holds because topLevel sets docLine_ only
    // after it has filled the list of the current type, and resets it before another type begins.
    TypeDecl& type = d_.types[*type_];
    const char* lineName = docLine_ == DocLine::Check  ? "check"
                           : docLine_ == DocLine::Calc ? "calc"
                                                       : "outputs";
    const std::vector<Port>& ports = docLine_ == DocLine::Check  ? *type.check
                                     : docLine_ == DocLine::Calc ? *type.calc
                                                                 : *type.outputs;
    auto& texts = docLine_ == DocLine::Check  ? type.doc.check
                  : docLine_ == DocLine::Calc ? type.doc.calc
                                              : type.doc.outputs;
    ArgDoc doc;
    std::string rest = text;
    if (!rest.empty() && rest[0] == '*') {
        // The position of the first character after the digits: 2 for "*3 x | ...", which gives
        // the count 3. A position of 1 means there is no digit, and the bound of 6 allows five
        // digits, which keeps std::stoi within range.
        size_t digits = rest.find_first_not_of("0123456789", 1);
        if (digits == 1 || digits == std::string::npos || digits > 6)
            fail("'arg*N' takes the number of arguments its text explains");
        doc.count = std::stoi(rest.substr(1, digits - 1));
        if (doc.count < 2) fail("'arg*N' explains two arguments or more");
        rest = rest.substr(digits);
    }
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        size_t bar = rest.find('|', start);
        // For the last field bar is npos, and the huge length that results is cut by substr at the
        // end of the text. A '|' inside the meaning makes a fourth field and is refused below.
        fields.push_back(trimmed(rest.substr(start, bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (fields.size() != 3)
        fail("an 'arg' line is 'arg NAME | UNIT | MEANING' (UNIT '-' where there is none)");
    doc.name = fields[0];
    doc.unit = fields[1];
    doc.meaning = fields[2];
    if (doc.name.empty() || doc.name.find_first_of(" \t") != std::string::npos)
        fail("an argument's name is one word");
    if (doc.unit.empty()) fail("an argument's unit, or '-' where there is none");
    if (doc.meaning.empty()) fail("an argument's meaning is missing");
    // The 'arg' lines explain the arguments in order, so this one starts where the earlier counts
    // end. With "in*3, out", an 'arg*3' covers arguments 0 to 2, the next 'arg' starts at 3 and
    // reaches the size of 4, and a further one would need a fifth argument and is refused.
    size_t first = 0;
    for (const ArgDoc& earlier : texts) first += static_cast<size_t>(earlier.count);
    if (first + static_cast<size_t>(doc.count) > ports.size())
        fail("the " + std::string(lineName) + " line of " + type.code + " has " +
             std::to_string(ports.size()) + " argument" + (ports.size() == 1 ? "" : "s") +
             ", and this 'arg' line would explain argument " +
             std::to_string(first + static_cast<size_t>(doc.count)));
    for (size_t k = first + 1; k < first + static_cast<size_t>(doc.count); ++k)
        if (kindName(ports[k]) != kindName(ports[first]))
            fail("'arg*" + std::to_string(doc.count) + "' would explain arguments of kinds " +
                 kindName(ports[first]) + " and " + kindName(ports[k]) +
                 ": one text explains a run of one kind");
    texts.push_back(doc);
}

// Decides by the first word. A section's name counts as a heading only when it stands alone on its
// line; then come the top-level keywords, and the rest goes to the open section. A fault ends this
// line but not the reading.
void Reader::line(const Line& l) {
    Cursor in(l.tokens);
    try {
        const Token& first = l.tokens.front();
        if (first.kind == Token::Kind::Word && l.tokens.size() == 1) {
            if (auto section = sectionFromWord(first.text)) {
                if (typesOnly_) fail("an included file holds type declarations only");
                if (present_.count(*section)) fail("a second '" + first.text + "' section");
                present_[*section] = l.where;
                section_ = *section;
                if (*section == Section::Sizes) d_.sizesWhere = l.where;
                if (*section == Section::Columns) {
                    d_.hasColumns = true;
                    d_.columnsWhere = l.where;
                }
                if (*section == Section::Renumber) renumbering_.where = l.where;
                return;
            }
        }
        if (first.kind == Token::Kind::Word) {
            static const std::set<std::string> topWords = {
                "model", "include", "base", "type", "check", "calc", "outputs", "perturbable"};
            // The word has two uses: inside 'sizes', "perturbable 12" is a count, while
            // "perturbable: 3, 5" is the list of slots. The ':' after the word decides.
            bool perturbableFact =
                first.text == "perturbable" && section_ == Section::Sizes && !in.isPunct(":", 1);
            if (topWords.count(first.text) && !perturbableFact) {
                in.expectWord("a keyword");
                topLevel(in, l, first.text);
                return;
            }
        }
        if (typesOnly_) fail("an included file holds type declarations only");
        item(in, l);
    } catch (const Fault& fault) {
        diag_.error(l.where, fault.text);
    }
}

void Reader::topLevel(Cursor& in, const Line& l, const std::string& word) {
    // These three words continue the type above them. The other keywords handled here end it.
    if (word == "check" || word == "calc" || word == "outputs") {
        if (!type_) fail("'" + word + "' belongs to a 'type' line above it");
        TypeDecl& type = d_.types[*type_];
        auto& ports = word == "check" ? type.check : word == "calc" ? type.calc : type.outputs;
        // The optional is filled even by a line without kinds, so a second line is noticed in that
        // case too.
        if (ports) fail("a second '" + word + "' line for type " + type.code);
        ports = parsePorts(in, word == "check");
        docLine_ = word == "check"  ? DocLine::Check
                   : word == "calc" ? DocLine::Calc
                                    : DocLine::Outputs;
        (word == "check"  ? type.doc.checkWhere
         : word == "calc" ? type.doc.calcWhere
                          : type.doc.outputsWhere) = l.where;
        return;
    }
    // Cleared before the new line is parsed: if a 'type' line is faulty, the 'check' and 'calc'
    // lines below it are refused instead of landing on the type before.
    type_.reset();
    docLine_ = DocLine::None;
    if (word == "type") {
        section_ = Section::None;
        TypeDecl type;
        type.code = in.expectWord("a type code");
        if (!isTypeCode(type.code)) fail("type codes start with an upper-case letter");
        type.where = l.where;
        type.doc.family = family_;
        // The default, RL04 giving "rl04.h"; a 'header' property replaces it.
        type.header = lowerCase(type.code) + ".h";
        while (!in.atEnd()) {
            std::string key = in.expectWord("header, rs, is or clock");
            if (key == "header") {
                type.header = in.expectPath("a header file");
                for (char c : type.header)
                    if (!isWordChar(c) && c != '.' && c != '/' && c != '-')
                        fail("'" + type.header + "' is not a header name");
            } else if (key == "rs") {
                type.rs = in.expectCount("the length of rs");
            } else if (key == "is") {
                type.is = in.expectCount("the length of is");
            } else if (key == "clock") {
                // "clock 3 rp 2" says that the third calculation argument, counted from 1, keeps
                // the next sample time and that rp[2], counted from 0, holds the period.
                type.clockArgument = in.expectCount("the argument that keeps the next sample time");
                if (type.clockArgument < 1) fail("calculation arguments count from 1");
                if (in.expectWord("rp") != "rp") fail("the sample period is an element of rp");
                type.clockPeriod = in.expectCount("the element of rp that holds the period");
            } else {
                fail("'" + key + "' is not a property of a type (header, rs, is, clock)");
            }
        }
        // The types of included files are in the same list, so a clash with one of them is found
        // too. The type is added only after its whole line has been accepted.
        for (const auto& other : d_.types)
            if (other.code == type.code) fail("type " + type.code + " is declared twice");
        d_.types.push_back(type);
        type_ = d_.types.size() - 1;
        return;
    }
    if (typesOnly_) fail("an included file holds type declarations only");
    // A top-level line closes the open section. It cannot be opened again below, because a second
    // heading of the same name is refused.
    section_ = Section::None;
    if (word == "model") {
        if (!d_.name.empty() && d_.where.file == l.where.file) fail("a second 'model' line");
        d_.name = in.expectWord("the program's name");
        std::string form = in.expectWord("implicit or explicit");
        if (form == "implicit")
            d_.form = Form::Implicit;
        else if (form == "explicit")
            d_.form = Form::Explicit;
        else
            fail("the form is implicit or explicit, not '" + form + "'");
        in.expectEnd();
        d_.where = l.where;
    } else if (word == "include" || word == "base") {
        std::string name = in.expectPath("a file name");
        in.expectEnd();
        std::string path = resolve(name);
        if (word == "base") {
            // A base is read at depth 1, so this stops a base of a base: derivation goes one level
            // deep.
            if (depth_ > 0) fail("a base description cannot itself be derived");
            if (base_) fail("a second 'base' line");
            base_ = path;
            baseWhere_ = l.where;
            return;
        }
        if (depth_ >= kDeepestInclude) fail("includes nested too deeply");
        for (const auto& f : d_.files)
            if (f == path) fail("'" + name + "' is included twice");
        // Fails only when the file cannot be read. Faults in its lines have been reported at their
        // own places and do not stop the include.
        if (!readFile(path, true, depth_ + 1)) fail("cannot include '" + name + "'");
        // The included file leaves its last type open; without this, a 'check' line below the
        // include would be added to that type.
        type_.reset();
    } else if (word == "perturbable") {
        if (d_.perturbable) fail("a second 'perturbable' line");
        in.expectPunct(":");
        // "perturbable:" with nothing after it stores an empty list, which differs from having no
        // such line.
        std::vector<int> slots;
        if (!in.atEnd()) parseSlotList(in, slots);
        in.expectEnd();
        d_.perturbable = slots;
        d_.perturbableWhere = l.where;
    }
}

void Reader::item(Cursor& in, const Line& l) {
    switch (section_) {
    case Section::None:
        fail("this line belongs to no section (sizes, states, datafile, init, evaluation, "
             "columns)");
    case Section::Sizes:
        sizes(in, l.where);
        break;
    case Section::States:
        states(in, l.where);
        break;
    case Section::Datafile:
        datafile(in, l.where);
        break;
    case Section::Init: {
        InitCall call;
        call.where = l.where;
        call.ref = parseInstance(in);
        // An instance alone, without the ':', is a call with no arguments.
        if (in.acceptPunct(":")) call.args = parseArguments(in, l.where);
        in.expectEnd();
        d_.init.push_back(call);
        break;
    }
    case Section::Evaluation:
        evaluation(in, l.where);
        break;
    case Section::Columns:
        column(in, l.where);
        break;
    case Section::Renumber:
        renumber(in, l.where);
        break;
    }
}

void Reader::sizes(Cursor& in, const Location& where) {
    std::string key = in.expectWord("a size");
    // The three sizes with fields of their own. A negative value in such a field means not given
    // yet, which is why 'none', held as -1, is refused for them and allowed for the facts.
    int* defined = key == "states"     ? &d_.nstates
                   : key == "explicit" ? &d_.nexplicit
                   : key == "vars"     ? &d_.nvars
                                       : nullptr;
    if (!defined && !factNames().count(key)) fail("'" + key + "' is not a size");
    SizeFact fact;
    fact.where = where;
    if (in.acceptWord("none"))
        fact.value = -1;
    else
        fact.value = in.expectCount("a number");
    in.expectEnd();
    if (defined) {
        if (*defined >= 0) fail("'" + key + "' is given twice");
        if (fact.value < 0) fail("'" + key + "' needs a number");
        *defined = static_cast<int>(fact.value);
        return;
    }
    if (d_.facts.count(key)) fail("'" + key + "' is given twice");
    d_.facts[key] = fact;
}

// Reads for example "y[3] slot 12 implicit owner RL04 #1"; the word slot may be left out and the
// options may come in either order. A discrete variable has no state index, so its index is left
// unset.
void Reader::states(Cursor& in, const Location& where) {
    StateEntry entry;
    entry.where = where;
    if (in.acceptWord("discrete")) {
        entry.discrete = true;
    } else {
        if (!in.acceptWord("y")) fail("a state y[k] or a discrete variable expected");
        entry.index = parseIndex(in, "a state");
    }
    in.acceptWord("slot");
    entry.slot = in.expectCount("a slot");
    while (!in.atEnd()) {
        if (in.acceptWord("implicit")) {
            if (entry.discrete) fail("a discrete variable is not an implicit variable");
            entry.implicit = true;
        } else if (in.acceptWord("owner")) {
            entry.owner = parseInstance(in);
        } else {
            fail("unexpected " + in.where() + " (implicit or owner TYPE #n expected)");
        }
    }
    d_.states.push_back(entry);
}

void Reader::datafile(Cursor& in, const Location& where) {
    Instance instance;
    instance.where = where;
    instance.ref = parseInstance(in);
    if (in.acceptPunct(":")) {
        do {
            const Token* t = in.peek();
            // A block's name followed by a number is a length; without the number it goes on to
            // parseArgument and is refused as a value. "RL04 #1: rp 3, 5-7, y[2]" gives rp the
            // length 3 and the values slot 5, 6, 7 and state 2.
            if (t && t->kind == Token::Kind::Word && blockFromWord(t->text) && in.isNumber(1)) {
                Block block = *blockFromWord(in.expectWord("a block"));
                int& length = instance.length[static_cast<int>(block)];
                // A length of 0 stands for not given, so only a positive one counts as a repeat.
                if (length > 0)
                    fail(std::string("the length of ") + blockName(block) + " is given twice");
                length = in.expectCount("a length");
                // In a do-while loop this jumps to the condition, which takes the comma before the
                // next entry.
                continue;
            }
            std::vector<Argument> values;
            parseArgument(in, where, values);
            for (const Argument& a : values) {
                FileValue v;
                v.where = where;
                v.index = a.value;
                if (a.kind == ArgKind::Slot)
                    v.kind = FileValue::Kind::Slot;
                else if (a.kind == ArgKind::State)
                    v.kind = FileValue::Kind::State;
                else if (a.kind == ArgKind::Discrete)
                    v.kind = FileValue::Kind::Discrete;
                else
                    fail("a value of the data file is a slot, a state y[k] or a discrete "
                         "variable");
                instance.values.push_back(v);
            }
        } while (in.acceptPunct(","));
    }
    in.expectEnd();
    d_.instances.push_back(instance);
}

void Reader::evaluation(Cursor& in, const Location& where) {
    if (in.acceptWord("row")) {
        Row row;
        row.where = where;
        row.number = in.expectCount("a row number");
        row.ref = parseInstance(in);
        row.outputs = in.acceptWord("outputs");
        in.expectPunct(":");
        row.args = parseArguments(in, where);
        // The result and the word 'outputs' go together: a row with 'outputs' must name the slot
        // for its value, and a row without it must not.
        if (in.acceptPunct("->")) {
            if (!row.outputs) fail("only an output function returns a value into a slot");
            in.acceptWord("slot");
            row.result = in.expectCount("a slot");
        } else if (row.outputs) {
            fail("the output function's result needs a slot: '-> slot N'");
        }
        // The options may come in any order. gather, scatter and implicit are accepted once, while
        // repeated rewrites and spans add to what is there.
        while (in.acceptPunct(";")) {
            std::string option = in.expectWord("gather, scatter, implicit, rewrites or spans");
            if (option == "gather" || option == "scatter") {
                auto& slots = option == "gather" ? row.gather : row.scatter;
                if (!slots.empty()) fail("a second '" + option + "'");
                parseSlotList(in, slots);
            } else if (option == "implicit") {
                if (row.implicitState) fail("a second 'implicit'");
                if (!in.acceptWord("y")) fail("implicit y[k] expected");
                row.implicitState = parseIndex(in, "a state");
            } else if (option == "rewrites") {
                parseSlotList(in, row.rewrites);
            } else if (option == "spans") {
                do {
                    in.acceptWord("slots");
                    // Each range becomes a list of its own: "spans slots 3-5, 8-9" gives {3, 4, 5}
                    // and {8, 9}, where the other options would join them into one list.
                    row.spans.emplace_back();
                    parseSlots(in, row.spans.back());
                } while (in.acceptPunct(","));
            } else {
                fail("'" + option +
                     "' is not a row option (gather, scatter, implicit, rewrites, spans)");
            }
        }
        in.expectEnd();
        // Rows and statements are stored in two vectors, and this list keeps how they alternate in
        // the text. The size is the index of the row about to be added, so it must be taken before
        // the push_back.
        d_.order.push_back({true, static_cast<int>(d_.rows.size())});
        d_.rows.push_back(row);
        return;
    }
    Statement statement;
    statement.where = where;
    statement.rewrite = in.acceptWord("rewrite");
    if (!in.acceptWord("slot")) fail("a row (row N ...) or a statement (slot N = ...) expected");
    statement.target = in.expectCount("a slot");
    in.expectPunct("=");
    statement.value = parseSum(in);
    in.expectEnd();
    d_.order.push_back({false, static_cast<int>(d_.statements.size())});
    d_.statements.push_back(statement);
}

// A comma is taken only when a number follows it. Before a word it stays unread, and column(),
// which goes on only after a ';', reports it as unexpected.
void parseNumberList(Cursor& in, std::vector<int>& out) {
    do {
        parseSlots(in, out);
    } while (in.isPunct(",") && in.isNumber(1) && in.acceptPunct(","));
}

void Reader::column(Cursor& in, const Location& where) {
    if (!in.acceptWord("column")) fail("a column (column N: ...) expected");
    ColumnSpec spec;
    spec.where = where;
    spec.column = in.expectCount("a column number");
    // "column 5 as 2" gives no items of its own; it just records the other column's number.
    if (in.acceptWord("as")) {
        spec.as = in.expectCount("a column number");
        in.expectEnd();
        d_.columns.push_back(spec);
        return;
    }
    in.expectPunct(":");
    do {
        // Allows a column with no entries, "column 4:", and a ';' at the end of the line.
        if (in.atEnd()) break;
        bool added = in.acceptPunct("+");
        std::string word = in.expectWord("row, slot, restore or residuals");
        // The '+' stands before a whole entry, so in "+rows 3, 5" both items are marked as added.
        auto push = [&](ColumnItem::Kind kind, int value) {
            ColumnItem item;
            item.kind = kind;
            item.value = value;
            item.added = added;
            item.where = where;
            spec.items.push_back(item);
        };
        if (word == "row" || word == "rows") {
            std::vector<int> rows;
            parseNumberList(in, rows);
            for (int r : rows) push(ColumnItem::Kind::Row, r);
        } else if (word == "slot" || word == "slots") {
            std::vector<int> slots;
            parseNumberList(in, slots);
            if (in.acceptWord("from")) {
                if (slots.size() != 1) fail("one slot comes from y[k]");
                if (!in.acceptWord("y")) fail("'from y[k]' expected");
                push(ColumnItem::Kind::StateCopy, slots[0]);
                // push() does not know the state, so it is filled in on the item just pushed; the
                // restore entry below does the same with its instance, block and element.
                spec.items.back().state = parseIndex(in, "a state");
            } else {
                for (int s : slots) push(ColumnItem::Kind::Slot, s);
            }
        } else if (word == "restore") {
            push(ColumnItem::Kind::Restore, 0);
            ColumnItem& item = spec.items.back();
            item.instance = parseInstance(in);
            std::string block = in.expectWord("rs or is");
            if (block != "rs" && block != "is") fail("only a store entry (rs or is) is restored");
            item.block = block == "rs" ? Block::Rs : Block::Is;
            item.element = parseIndex(in, "an element");
        } else if (word == "residuals") {
            if (spec.residuals) fail("a second 'residuals'");
            // delta[k] and dy[k] are both accepted and only k is kept, so the spelling makes no
            // difference later on.
            std::vector<int> entries;
            do {
                std::string name = in.expectWord("delta[k] or dy[k]");
                if (name != "delta" && name != "dy") fail("delta[k] or dy[k] expected");
                entries.push_back(parseIndex(in, "a state"));
            } while (in.acceptPunct(","));
            spec.residuals = entries;
            spec.residualsWhere = where;
        } else {
            fail("'" + word + "' is not an entry of a column (row, slot, restore, residuals)");
        }
    } while (in.acceptPunct(";"));
    in.expectEnd();
    d_.columns.push_back(spec);
}

void Reader::renumber(Cursor& in, const Location&) {
    if (in.acceptWord("y")) {
        int from = parseIndex(in, "a state");
        in.expectPunct("->");
        if (!in.acceptWord("y")) fail("y[k] expected after '->'");
        int to = parseIndex(in, "a state");
        in.expectEnd();
        renumbering_.states.emplace_back(from, to);
        return;
    }
    if (!in.acceptWord("slot") && !in.acceptWord("slots")) fail("slot or y[k] expected");
    // The ranges are paired in order: "slots 5-7 -> 10-12" adds 5 to 10, 6 to 11 and 7 to 12.
    // Ranges of unequal length have no such pairing and are refused.
    std::vector<int> from, to;
    parseSlots(in, from);
    in.expectPunct("->");
    in.acceptWord("slot") || in.acceptWord("slots");
    parseSlots(in, to);
    in.expectEnd();
    if (from.size() != to.size()) fail("the two ranges differ in length");
    for (size_t k = 0; k < from.size(); ++k) renumbering_.slots.emplace_back(from[k], to[k]);
}

// The renumbering of a derived build as two total maps; faults are reported.
struct Maps {
    std::vector<int> slot;
    std::vector<int> state;
    // A number the map does not cover comes back unchanged, so a wrong number in the base does not
    // index outside the map.
    int mapSlot(int s) const { return s >= 0 && s < static_cast<int>(slot.size()) ? slot[s] : s; }
    int mapState(int k) const {
        return k >= 0 && k < static_cast<int>(state.size()) ? state[k] : k;
    }
};

bool buildMap(const std::vector<std::pair<int, int>>& pairs, int size, const char* what,
              const Location& where, Diagnostics& diag, std::vector<int>& map) {
    // Builds a map that must be one to one. With size 4, the pairs 0 to 2 and 2 to 0 give {2, 1,
    // 0, 3}, which is accepted. The pair 0 to 2 alone gives {2, 1, 2, 3}, where 0 and 2 meet in
    // the same number and are reported. A size below zero, one never given, makes an empty map.
    map.assign(static_cast<size_t>(size > 0 ? size : 0), -1);
    std::vector<int> source(map.size(), -1);
    bool good = true;
    for (auto [from, to] : pairs) {
        if (from >= size || to >= size) {
            diag.error(where, std::string("the renumbering names ") + what + " " +
                                  std::to_string(from >= size ? from : to) +
                                  ", beyond the model's " + std::to_string(size));
            good = false;
            // The pair is not stored: both the store below and the look-up in source count on
            // numbers within the size.
            continue;
        }
        if (map[from] >= 0) {
            diag.error(where, std::string("the renumbering maps ") + what + " " +
                                  std::to_string(from) + " twice");
            good = false;
        }
        map[from] = to;
    }
    // What the renumbering leaves alone keeps its number.
    for (int k = 0; k < size; ++k)
        if (map[k] < 0) map[k] = k;
    // As many sources as targets, so when no two share a target each number is used exactly once
    // and no slot or state is lost.
    for (int k = 0; k < size; ++k) {
        if (source[map[k]] >= 0) {
            diag.error(where, std::string("the renumbering sends ") + what + "s " +
                                  std::to_string(source[map[k]]) + " and " + std::to_string(k) +
                                  " to the same " + what + " " + std::to_string(map[k]));
            good = false;
        }
        source[map[k]] = k;
    }
    return good;
}

// Constants and the other kinds are left alone, since their value is no slot or state number.
void renumberArgs(std::vector<Argument>& args, const Maps& m) {
    for (Argument& a : args) {
        if (a.kind == ArgKind::Slot || a.kind == ArgKind::Discrete) a.value = m.mapSlot(a.value);
        if (a.kind == ArgKind::State || a.kind == ArgKind::Derivative)
            a.value = m.mapState(a.value);
    }
}

// The index of a Parameter is an element of an instance's block and is not renumbered. The
// operands are visited whatever the node's kind.
void renumberExpr(Expr& e, const Maps& m) {
    if (e.kind == Expr::Kind::Slot) e.index = m.mapSlot(e.index);
    if (e.kind == Expr::Kind::State) e.index = m.mapState(e.index);
    for (Expr& operand : e.operands) renumberExpr(operand, m);
}

void renumberSlots(std::vector<int>& slots, const Maps& m) {
    for (int& s : slots) s = m.mapSlot(s);
}

// Each slot and state number has to pass through its map exactly once: with a swap such as 0 to 2
// and 2 to 0, a second pass would undo the first. A field added to the Description that holds such
// a number needs a line here. Row, instance and constant numbers keep their values.
void applyRenumbering(Description& d, const Maps& m) {
    for (StateEntry& s : d.states) {
        s.slot = m.mapSlot(s.slot);
        if (!s.discrete) s.index = m.mapState(s.index);
    }
    // A discrete value of the data file carries a slot number, so everything but a state goes
    // through the slot map.
    for (Instance& instance : d.instances)
        for (FileValue& v : instance.values)
            v.index = v.kind == FileValue::Kind::State ? m.mapState(v.index) : m.mapSlot(v.index);
    for (InitCall& call : d.init) renumberArgs(call.args, m);
    for (Row& row : d.rows) {
        renumberArgs(row.args, m);
        if (row.result) row.result = m.mapSlot(*row.result);
        if (row.implicitState) row.implicitState = m.mapState(*row.implicitState);
        renumberSlots(row.gather, m);
        renumberSlots(row.scatter, m);
        renumberSlots(row.rewrites, m);
        for (std::vector<int>& span : row.spans) renumberSlots(span, m);
    }
    for (Statement& s : d.statements) {
        s.target = m.mapSlot(s.target);
        renumberExpr(s.value, m);
    }
    if (d.perturbable) renumberSlots(*d.perturbable, m);
    // A column goes by the number of its state, hence the state map for it, for the column it
    // copies and for its residuals. Items that name rows keep their number.
    for (ColumnSpec& c : d.columns) {
        c.column = m.mapState(c.column);
        if (c.as) c.as = m.mapState(*c.as);
        for (ColumnItem& item : c.items) {
            if (item.kind == ColumnItem::Kind::Slot || item.kind == ColumnItem::Kind::StateCopy)
                item.value = m.mapSlot(item.value);
            if (item.kind == ColumnItem::Kind::StateCopy) item.state = m.mapState(item.state);
        }
        if (c.residuals)
            for (int& k : *c.residuals) k = m.mapState(k);
    }
}

// Joins a derived description with its base; without a 'base' line it just checks that no
// renumbering was given. It needs the whole file to have been read, since it asks which sections
// were present.
void Reader::finish() {
    if (!base_) {
        if (!renumbering_.slots.empty() || !renumbering_.states.empty() ||
            present_.count(Section::Renumber))
            diag_.error(renumbering_.where, "a renumbering belongs to a description with a base");
        return;
    }
    for (Section s : {Section::Evaluation, Section::Columns})
        if (present_.count(s))
            diag_.error(present_[s],
                        "a derived description takes its evaluation and columns from its base");
    Description base;
    Reader baseReader(base, diag_);
    baseReader.depth_ = 1;
    // The base is a full description and not a set of types, hence the false. It reports into the
    // same Diagnostics, with the base's own file name and lines.
    if (!baseReader.readFile(*base_, false, 1)) {
        diag_.error(baseWhere_, "cannot read the base description");
        return;
    }
    // A base can have no base itself, so this call serves to report a renumbering that stands in
    // it.
    baseReader.finish();
    if (base.form != d_.form) diag_.error(d_.where, "the base description is of the other form");
    Maps maps;
    // Both maps are built, so that the faults of each are reported.
    bool slotsGood =
        buildMap(renumbering_.slots, base.nvars, "slot", renumbering_.where, diag_, maps.slot);
    bool statesGood =
        buildMap(renumbering_.states, base.nstates, "state", renumbering_.where, diag_, maps.state);
    // After a fault in the maps the Description stays as the derived file alone gave it; the error
    // is already reported.
    if (!slotsGood || !statesGood) return;
    // Must come before anything of the derived description is laid over the base: what the derived
    // file gives is already in the new numbers and would otherwise be mapped a second time.
    applyRenumbering(base, maps);
    // The derived build keeps its own name and what it gives itself; the rest is the base's.
    base.name = d_.name;
    base.where = d_.where;
    // Facts replace the base's one by one, while the sections below replace it as a whole, even
    // when they are empty.
    for (const auto& [key, fact] : d_.facts) base.facts[key] = fact;
    for (const TypeDecl& type : d_.types) base.types.push_back(type);
    if (present_.count(Section::States)) base.states = d_.states;
    if (present_.count(Section::Datafile)) {
        base.instances = d_.instances;
        // The base's list goes with the data file that has just been replaced. This has to precede
        // the test below, which puts in the derived description's own list if it has one.
        base.perturbable.reset();
    }
    if (present_.count(Section::Init)) base.init = d_.init;
    if (d_.perturbable) {
        base.perturbable = d_.perturbable;
        base.perturbableWhere = d_.perturbableWhere;
    }
    for (const std::string& f : base.files) d_.files.push_back(f);
    // Kept aside because the move overwrites d_ with the base's list. The joined list names the
    // derived description's files first.
    std::vector<std::string> files = d_.files;
    d_ = std::move(base);
    d_.files = files;
}

} // namespace

// finish() is not needed here: with types only, 'base' and 'renumber' lines are refused. The
// result says whether the file could be read; faults in its lines are found in the Diagnostics.
bool readLibrary(const std::string& path, Description& out, Diagnostics& diagnostics) {
    Reader reader(out, diagnostics);
    return reader.readFile(path, true, 0);
}

// True means that the file could be read; the caller has to ask the Diagnostics whether the
// description is usable.
bool readDescription(const std::string& path, Description& out, Diagnostics& diagnostics) {
    Reader reader(out, diagnostics);
    if (!reader.readFile(path, false, 0)) return false;
    reader.finish();
    // A derived description keeps its own name in finish(), so it needs a 'model' line even though
    // its base has one.
    if (out.name.empty()) diagnostics.error({path, 1}, "no 'model NAME implicit|explicit' line");
    return true;
}

// Lists the type codes of a library, those of its includes among them. Faults go into a
// Diagnostics that is dropped: an unreadable file gives an empty list, and a faulty 'type' line is
// missing from it while the others are still listed.
std::vector<std::string> libraryTypes(const std::string& path) {
    Description library;
    Diagnostics ignored;
    Reader reader(library, ignored);
    std::vector<std::string> codes;
    if (!reader.readFile(path, true, 1)) return codes;
    for (const TypeDecl& type : library.types) codes.push_back(type.code);
    return codes;
}

} // namespace modelgen
