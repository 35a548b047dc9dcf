/*
 * Turns the text of an arithmetic or logical expression into a linked tree of nodes.
 * compileExpression removes blanks, checks names, length, characters and brackets, then hands the
 * text to a TreeBuilder and simplifies the result unless kvnEarlierRevision says otherwise. The
 * builder reads tokens from left to right and grows the tree along its right edge, calling itself
 * for bracketed groups and function arguments; it relies on the bracket check having passed. A
 * failed parse frees the partial tree and gives null. A finished tree belongs to the caller, who
 * releases it with FreeTree.
 */
#include "params/binarytree.h"

#include "engine/dmessage.h"
#include "engine/memoryerror.h"
#include "engine/revision.h"
#include "params/simplifytree.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Shared by every parse in the process; nonzero silences PrintExpressionError and the message
// about an overlong string.
int quietParse = 0;

// An nargs of -1 means a list of any length, which buildArguments turns into a chain of nodes.
struct FunctionEntry {
    const char* name;
    int nargs;
};

// The position in this table is the index stored in function nodes, so the order is part of the
// tree's meaning. Exactly FUNCTION_COUNT entries are needed: the compiler rejects a surplus, but a
// shortfall would leave null names that getToken reads.
constexpr FunctionEntry kFunctions[FUNCTION_COUNT] = {
    {"sin", 1},  {"cos", 1},    {"tan", 1},  {"asin", 1},  {"acos", 1},  {"atan", 1},  {"atan2", 2},
    {"abs", 1},  {"fabs", 1},   {"sqrt", 1}, {"exp", 1},   {"log", 1},   {"log10", 1}, {"max", -1},
    {"min", -1}, {"sinh", 1},   {"cosh", 1}, {"tanh", 1},  {"asinh", 1}, {"acosh", 1}, {"atanh", 1},
    {"sign", 2}, {"lsqrta", 2}, {"mod", 2},  {"floor", 1}, {"ceil", 1},  {"round", 1}};

constexpr double kPi = 3.141592653589793;

// Token codes beside the node types; they never remain in a finished tree.
enum : int { kOpen = 4, kClose = 5, kComma = 11, kNot = 20 };

// One lexical unit. index is the function number or the variable's position in the name list,
// value is set for constants, and length is the number of characters consumed, at least 1 on
// success, so the loop in build advances.
struct Token {
    int type = 0;
    int index = -1;
    double value = 0.0;
    size_t length = 0;
};

// Plain ASCII ranges: the result does not depend on the locale, and accented characters do not
// count as letters.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWordChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

char lowerCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lowerCase(text[i]) != lowerCase(word[i])) return false;
    return true;
}

// The word stands whole at the start of the text: nothing of a longer name follows it.
bool matchesWord(std::string_view text, std::string_view word) {
    return !word.empty() && startsWithNoCase(text, word) &&
           (text.size() == word.size() || !isWordChar(text[word.size()]));
}

// Depends on the numbering of the node types: the operators must stay in these two unbroken runs,
// with no operand or function type between their ends.
bool isOperator(int type) {
    return (type >= NODE_PLUS && type <= NODE_POWER) || (type >= NODE_GREATER && type <= NODE_OR);
}

// The not sign is kept apart because it has no node type of its own; build rewrites it as a
// comparison with zero.
bool isOperatorToken(int type) {
    return isOperator(type) || type == kNot;
}

// A higher number binds more tightly. The default also catches operands and functions, so callers
// test isOperator first. Equality ranks below the order comparisons, so a>b==c>d groups as
// (a>b)==(c>d).
int precedence(int type) {
    switch (type) {
    case NODE_OR:
        return 1;
    case NODE_AND:
        return 2;
    case NODE_EQUAL:
    case NODE_NOT_EQUAL:
        return 3;
    case NODE_PLUS:
    case NODE_MINUS:
        return 5;
    case NODE_TIMES:
    case NODE_DIVIDE:
        return 6;
    case NODE_POWER:
        return 7;
    default:
        return 4; // > >= < <=
    }
}

// The insertion walk passes a node that binds less tightly; powers also pass powers, so
// that they associate to the right.
bool walksPast(const BinaryTree* node, int newType) {
    if (!isOperator(node->type) || node->bracket) return false;
    if (newType == NODE_POWER) return precedence(node->type) <= precedence(newType);
    return precedence(node->type) < precedence(newType);
}

bool allowedCharacter(char c) {
    return isLetter(c) || isDigit(c) ||
           std::string_view("_+-*^/><=!&|().,").find(c) != std::string_view::npos;
}

struct TreeDeleter {
    void operator()(BinaryTree* node) const { FreeTree(node); }
};
using OwnedTree = std::unique_ptr<BinaryTree, TreeDeleter>;

BinaryTree* operatorNode(int type) {
    BinaryTree* node = GetBinaryTreePtr(nullptr);
    node->type = type;
    return node;
}

// The root must not be null. In a growing tree the result is either the last operand or the
// operator or function still waiting for its right side, which is how build tells what may come
// next.
BinaryTree* rightmost(BinaryTree* root) {
    while (root->right) root = root->right;
    return root;
}

void attachRight(BinaryTree* host, BinaryTree* child) {
    host->right = child;
    child->parent = host;
}

// Parses a single expression; nested build calls share the name list and the global constants
// fetched so far.
class TreeBuilder {
  public:
    TreeBuilder(const std::vector<std::string>& names, kvn::GlobalConstantsLookup globals)
        : names_(names), lookup_(globals) {}

    // The tree of one text (the whole expression, a bracketed group or a function argument),
    // or null: after the parser's message, or silently when the text holds no operand.
    BinaryTree* build(std::string_view text, BinaryTree* parent);

  private:
    bool getToken(std::string_view text, Token& token);
    size_t readNumber(std::string_view text, double& value) const;
    bool buildArguments(std::string_view text, BinaryTree* function);
    void insertOperator(OwnedTree& root, int type);

    // The parser's messages show the text from the failing token on, the caret under its start.
    static bool fail(const char* message, std::string_view text) {
        PrintExpressionError(message, std::string(text).c_str(), 0);
        return false;
    }
    static BinaryTree* failed(const char* message, std::string_view text) {
        fail(message, text);
        return nullptr;
    }

    // Held by reference, so the vector must outlive the builder. Variable nodes store positions in
    // it.
    const std::vector<std::string>& names_;
    kvn::GlobalConstantsLookup lookup_;
    // Lets the lookup run at most once per builder, when a token first gets past the operators,
    // functions, pi and variables; plain numbers get that far too.
    bool globalsAsked_ = false;
    kvn::GlobalConstants globals_;
};

// Reads the token at the start of a non-empty text. The order of the tests decides ambiguous
// cases: longer operators before their prefixes, then functions, pi, variables, global constants
// and numbers. A variable therefore hides a global of the same name, and pi hides both.
bool TreeBuilder::getToken(std::string_view text, Token& token) {
    token = Token{};
    auto single = [&token](int type, size_t length) {
        token.type = type;
        token.length = length;
        return true;
    };
    // Must come before the single characters, or 2**3 would yield two multiplication signs.
    if (text.size() >= 2) {
        std::string_view two = text.substr(0, 2);
        if (two == "**") return single(NODE_POWER, 2);
    }
    switch (text[0]) {
    case '(':
        return single(kOpen, 1);
    case ')':
        return single(kClose, 1);
    case '+':
        return single(NODE_PLUS, 1);
    case '-':
        return single(NODE_MINUS, 1);
    case '^':
        return single(NODE_POWER, 1);
    case '*':
        return single(NODE_TIMES, 1);
    case '/':
        return single(NODE_DIVIDE, 1);
    default:
        break;
    }
    // Tried before the lone >, < and ! so that >= is not split. A single =, & or | passes
    // checkText but matches nothing here and ends as an invalid token.
    if (text.size() >= 2) {
        static constexpr struct {
            const char* text;
            int type;
        } pairs[] = {{">=", NODE_GREATER_EQUAL}, {"<=", NODE_LESS_EQUAL}, {"==", NODE_EQUAL},
                     {"!=", NODE_NOT_EQUAL},     {"&&", NODE_AND},        {"||", NODE_OR}};
        for (const auto& pair : pairs)
            if (text.substr(0, 2) == pair.text) return single(pair.type, 2);
    }
    switch (text[0]) {
    case '>':
        return single(NODE_GREATER, 1);
    case '<':
        return single(NODE_LESS, 1);
    case '!':
        return single(kNot, 1);
    default:
        break;
    }
    // A function name counts only with its bracket directly behind it. That keeps atan from
    // matching the start of atan2( and leaves a name such as exp free for a variable when no
    // bracket follows.
    for (int i = 0; i < FUNCTION_COUNT; ++i) {
        std::string_view name(kFunctions[i].name);
        if (text.size() > name.size() && startsWithNoCase(text, name) && text[name.size()] == '(') {
            token.type = NODE_FUNCTION;
            token.index = i;
            token.length = name.size();
            return true;
        }
    }
    if (text[0] == ',') return single(kComma, 1);
    if (matchesWord(text, "pi")) {
        token.value = kPi;
        return single(NODE_CONSTANT, 2);
    }
    // The first match wins, so of two names differing only in case the later one is not reached.
    // Whole-word matching keeps x from taking the start of x1.
    for (size_t i = 0; i < names_.size(); ++i) {
        if (matchesWord(text, names_[i])) {
            token.index = static_cast<int>(i);
            return single(NODE_VARIABLE, names_[i].size());
        }
    }
    if (lookup_ && !globalsAsked_) {
        globals_ = lookup_();
        globalsAsked_ = true;
    }
    // The value goes into the tree as an ordinary constant, so a later change of the global does
    // not reach a tree already built.
    for (int i = 0; i < globals_.count; ++i) {
        const char* name = globals_.names[i];
        if (name && matchesWord(text, name)) {
            token.value = globals_.values[i];
            return single(NODE_CONSTANT, std::string_view(name).size());
        }
    }
    size_t length = readNumber(text, token.value);
    if (length > 0) return single(NODE_CONSTANT, length);
    fail("Cannot extract a valid token from the string", text);
    return false;
}

// Digits, a point and digits, an exponent of one to three digits; 0 when the text does not
// start with a number, or with one too large for a double.
size_t TreeBuilder::readNumber(std::string_view text, double& value) const {
    auto at = [&text](size_t i) { return i < text.size() ? text[i] : '\0'; };
    size_t i = 0;
    size_t digits = 0;
    while (isDigit(at(i))) ++i, ++digits;
    if (at(i) == '.') {
        ++i;
        while (isDigit(at(i))) ++i, ++digits;
    }
    // A lone point is not a number, while 5. and .5 both are.
    if (digits == 0) return 0;
    char marker = lowerCase(at(i));
    if (marker == 'e' || marker == 'd') {
        size_t j = i + 1;
        if (at(j) == '+' || at(j) == '-') ++j;
        // At most three exponent digits are taken: 1e1234 reads as 1e123, and the left-over 4 then
        // fails in build as a second operand. A marker with no digits, as in 2e, rejects the whole
        // number.
        size_t k = j;
        while (k < j + 3 && isDigit(at(k))) ++k;
        if (k == j) return 0;
        i = k;
    }
    // strtod needs a terminated string and does not know the d marker, so 1.5d3 is passed on as
    // 1.5e3 and gives 1500.
    std::string number(text.substr(0, i));
    for (char& c : number)
        if (c == 'd' || c == 'D') c = 'e';
    value = std::strtod(number.c_str(), nullptr);
    return std::isinf(value) ? 0 : i;
}

// Puts a binary operator into the right edge of the tree: the subtree where the walk stops becomes
// its left operand, and the right side stays open for the next operand. For a+b*c the walk passes
// the plus and stops at b, giving a+(b*c); for a-b-c it stops at the root, giving (a-b)-c.
// Bracketed groups and functions stop the walk whole. build calls this only when the last node is
// not an operator, so the walk cannot reach a null right child.
void TreeBuilder::insertOperator(OwnedTree& root, int type) {
    BinaryTree* node = operatorNode(type);
    BinaryTree* above = nullptr;
    BinaryTree* stop = root.get();
    while (walksPast(stop, type)) {
        above = stop;
        stop = stop->right;
    }
    node->parent = stop->parent;
    node->left = stop;
    stop->parent = node;
    if (above) {
        above->right = node;
    } else {
        (void)root.release();
        // The old root has become the left child of node, so it had to be released first; a plain
        // reset would delete it along with its subtree.
        root.reset(node);
    }
}

BinaryTree* TreeBuilder::build(std::string_view text, BinaryTree* parent) {
    OwnedTree root;
    BinaryTree* pending = nullptr;
    // Places a new operand: the first one becomes the root, a later one the right child of
    // the rightmost node, when that node can take it.
    auto place = [&](BinaryTree* node, bool functionHost, const char* message,
                     std::string_view here) -> bool {
        // The outer parent is stored only in the root; insertOperator carries it over when a new
        // operator takes the root's place.
        if (!root) {
            node->parent = parent;
            root.reset(node);
            return true;
        }
        BinaryTree* host = rightmost(root.get());
        if (!isOperator(host->type) && !(functionHost && host->type == NODE_FUNCTION)) {
            // place owns the node it is given, so a refused node is freed here and callers just
            // return.
            FreeTree(node);
            fail(message, here);
            return false;
        }
        attachRight(host, node);
        return true;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view here = text.substr(pos);
        Token token;
        if (!getToken(here, token)) return nullptr;
        if (isOperatorToken(token.type)) {
            if (!root) {
                // The operator node starts with its left side filled, so the next operand lands on
                // the right. Later operators still rank normally: -x^2 becomes -1*(x^2), and !x+1
                // becomes 0==(x+1). A leading plus leaves no node, so another sign may follow it.
                if (token.type == NODE_MINUS || token.type == kNot) {
                    // -x is -1*x and !x is 0==x.
                    bool minus = token.type == NODE_MINUS;
                    root.reset(operatorNode(minus ? NODE_TIMES : NODE_EQUAL));
                    root->parent = parent;
                    root->left = GetConstantNodePtr(root.get(), minus ? -1.0 : 0.0);
                } else if (token.type != NODE_PLUS) {
                    return failed("Cannot add arithmetic operation", here);
                }
            } else if (token.type == kNot || token.length == here.size() ||
                       isOperator(rightmost(root.get())->type)) {
                return failed("Cannot add arithmetic operation", here);
            } else {
                insertOperator(root, token.type);
            }
        } else if (token.type == NODE_FUNCTION) {
            // The node joins the tree before its arguments are read, so root already owns it if
            // they fail. getToken guarantees that the next token is the opening bracket that uses
            // pending.
            BinaryTree* function = GetFunctionNodePtr(nullptr, token.index);
            if (!place(function, false, "Missing operator", here)) return nullptr;
            pending = function;
        } else if (token.type == NODE_VARIABLE || token.type == NODE_CONSTANT) {
            BinaryTree* leaf = GetBinaryTreePtr(nullptr);
            leaf->type = token.type;
            leaf->index = token.type == NODE_VARIABLE ? token.index : -1;
            leaf->value = token.value;
            if (!place(leaf, true, "Missing operator or function", here)) return nullptr;
        } else if (token.type == kOpen) {
            size_t close = pos;
            // Finds the matching bracket; checkText has made sure there is one. In (a+(b))*c it
            // stops at offset 6, the inner text is a+(b), and parsing resumes at offset 7.
            for (int depth = 0; close < text.size(); ++close) {
                if (text[close] == '(') ++depth;
                if (text[close] == ')' && --depth == 0) break;
            }
            std::string_view inner = text.substr(pos + 1, close - pos - 1);
            // A function of one argument takes the other branch: its argument is parsed as a
            // bracketed group and hung on the right of the function node, the left staying null.
            if (pending && pending->nargs != 1) {
                if (!buildArguments(inner, pending)) return nullptr;
            } else {
                BinaryTree* group = build(inner, nullptr);
                if (!group) return nullptr;
                // Set before later operators arrive, so walksPast cannot open the group: (a+b)*c
                // keeps the sum whole under the product.
                group->bracket = 1;
                if (!place(group, true, "Unable to add string", here)) return nullptr;
            }
            pending = nullptr;
            pos = close + 1;
            // pos already stands behind the closing bracket, so the common advance by token length
            // must be skipped.
            continue;
        } else if (token.type == kComma) {
            // Commas between arguments are cut out by buildArguments, so one met here lies outside
            // a list or inside a function of one argument, as in sin(a,b).
            return failed("Character `,' not valid in this string", here);
        } else {
            return failed("String contains an unmatched right bracket", here);
        }
        pos += token.length;
    }
    // Nothing, or a leading sign with no operand after it.
    if (!root || isOperator(rightmost(root.get())->type)) return nullptr;
    return root.release();
}

// Splits the text at its outermost commas and hangs the parsed arguments under function. The node
// already belongs to the caller's tree, so arguments attached before a failure are freed with that
// tree.
bool TreeBuilder::buildArguments(std::string_view text, BinaryTree* function) {
    if (text.size() <= 2) return fail("Error in function arguments", text);
    std::vector<std::string_view> arguments;
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // An imaginary comma behind the end closes the last argument. Only depth 0 splits, so
        // a,max(b,c) gives a and max(b,c).
        char c = i < text.size() ? text[i] : ',';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            arguments.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    auto unable = [] {
        msgerr("\nUnable to deal with function arguments.\n");
        return false;
    };
    if (function->nargs == 2) {
        function->left = build(arguments[0], function);
        if (!function->left) return false;
        if (arguments.size() < 2 || arguments[1].empty()) return unable();
        function->right = build(arguments[1], function);
        if (!function->right) return false;
        if (arguments.size() > 2) return fail("Too many arguments for function.", text);
        return true;
    }
    // max(a, b, c) is max(a, max(b, max(c))): every link but the last holds its argument left.
    BinaryTree* link = function;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Only later empty arguments are caught here; an empty first one makes build return null
        // without a message.
        if (i > 0 && arguments[i].empty()) return unable();
        // The last link carries its argument on the right and has a null left side, which code
        // that walks a max or min chain must expect.
        BinaryTree* argument = build(arguments[i], link);
        if (!argument) return false;
        if (i + 1 == arguments.size()) {
            link->right = argument;
        } else {
            link->left = argument;
            BinaryTree* next = GetFunctionNodePtr(link, function->index);
            link->right = next;
            link = next;
        }
    }
    return true;
}

// Drops spaces only, so tabs stay and are later refused as illegal characters. Since names and
// text go through the same step, a name given as "my var" matches "my var" in the expression, both
// being myvar by then.
std::string withoutBlanks(const char* text) {
    std::string copy;
    for (const char* c = text; *c; ++c)
        if (*c != ' ') copy += *c;
    return copy;
}

// Appends the names without blanks, in the order given, so that positions equal variable indices.
// It stops at the first bad name, leaving those before it in the vector.
bool validNames(int n, const char* const* variableNames, std::vector<std::string>& names) {
    for (int i = 0; i < n; ++i) {
        const char* given = variableNames ? variableNames[i] : nullptr;
        if (!given || !*given) {
            msgerr("\n\nNull token detected.\n\n");
            return false;
        }
        std::string name = withoutBlanks(given);
        if (name.empty()) {
            msgerr("\n\nToken contains only blanks.\n\n");
            return false;
        }
        if (!isLetter(name[0])) {
            msgerr("\n\nToken %s does not start with a letter\n\n", name.c_str());
            return false;
        }
        for (size_t j = 1; j < name.size(); ++j) {
            if (!isWordChar(name[j])) {
                PrintExpressionError("Illegal character in token", name.c_str(),
                                     static_cast<int>(j));
                return false;
            }
        }
        names.push_back(name);
    }
    return true;
}

// Must pass before the builder runs, since build looks for closing brackets without checking that
// they exist. Length and error positions refer to the copy without blanks.
bool checkText(const std::string& copy, const char* text) {
    if (copy.empty()) {
        PrintExpressionError("String contains only blank characters", text, 0);
        return false;
    }
    if (copy.size() > static_cast<size_t>(kvn::kMaxExpressionLength)) {
        if (!quietParse)
            msgerr("\n\nString has more than %d characters.\n\n", kvn::kMaxExpressionLength);
        return false;
    }
    for (size_t i = 0; i < copy.size(); ++i) {
        if (!allowedCharacter(copy[i])) {
            PrintExpressionError("Illegal character in string", copy.c_str(), static_cast<int>(i));
            return false;
        }
    }
    int depth = 0;
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == '(') ++depth;
        if (copy[i] != ')') continue;
        // Equal counts are not enough: in a)(b the closing bracket comes first and is refused
        // here.
        if (depth == 0) {
            PrintExpressionError("String contains an unmatched right bracket", copy.c_str(),
                                 static_cast<int>(i));
            return false;
        }
        --depth;
    }
    if (depth > 0) {
        msgerr("\n\nString has missing right brackets\n%s\n\n", copy.c_str());
        return false;
    }
    return true;
}

} // namespace

// Every node is created here, with index and nargs at -1 and the links to children null. The node
// is used right after the check, so memoryerror must not return.
extern "C" BinaryTree* GetBinaryTreePtr(BinaryTree* parent) {
    BinaryTree* node = new (std::nothrow) BinaryTree{};
    if (!node) memoryerror("GetBinaryTreePtr");
    node->index = -1;
    node->nargs = -1;
    node->parent = parent;
    return node;
}

extern "C" BinaryTree* GetConstantNodePtr(BinaryTree* parent, double value) {
    BinaryTree* node = GetBinaryTreePtr(parent);
    node->type = NODE_CONSTANT;
    node->value = value;
    return node;
}

extern "C" BinaryTree* GetFunctionNodePtr(BinaryTree* parent, int index) {
    BinaryTree* node = GetBinaryTreePtr(parent);
    node->type = NODE_FUNCTION;
    node->index = index;
    node->nargs = kvn::functionArgumentCount(index);
    return node;
}

// Copies the subtree recursively. The plain assignment also copies the links, so parent, left and
// right must all be replaced, or both trees would own the same children.
extern "C" BinaryTree* CopyTree(const BinaryTree* node, BinaryTree* parent) {
    if (!node) return nullptr;
    BinaryTree* copy = GetBinaryTreePtr(parent);
    *copy = *node;
    copy->parent = parent;
    copy->left = CopyTree(node->left, copy);
    copy->right = CopyTree(node->right, copy);
    return copy;
}

// Frees children before their parent. The link in the node's own parent is left as it was, so a
// caller who frees part of a tree must reset that link.
extern "C" void FreeTree(BinaryTree* node) {
    if (!node) return;
    FreeTree(node->left);
    FreeTree(node->right);
    delete node;
}

extern "C" void PrintExpressionError(const char* message, const char* text, int position) {
    if (quietParse) return;
    msgerr("\n\n%s\n%s\n", message ? message : "", text ? text : "");
    // The field width prints as many blanks as position says, so position 3 puts the caret under
    // the fourth character.
    msgerr("%*s^\n\n", position > 0 ? position : 0, "");
}

extern "C" void expsetquietparse(int flag) {
    quietParse = flag;
}

extern "C" int expgetquietparse(void) {
    return quietParse;
}

const char* kvn::functionName(int index) {
    return index >= 0 && index < FUNCTION_COUNT ? kFunctions[index].name : nullptr;
}

// 0 stands for an index outside the table, and -1 for a function that takes a list.
int kvn::functionArgumentCount(int index) {
    return index >= 0 && index < FUNCTION_COUNT ? kFunctions[index].nargs : 0;
}

// On success names holds the list that the variable nodes index, so it must be kept with the tree.
// Null means no tree was built; names may then be partly filled.
BinaryTree* kvn::compileExpression(const char* text, int n, const char* const* variableNames,
                                   int checkNames, GlobalConstantsLookup globals,
                                   std::vector<std::string>& names) {
    try {
        names.clear();
        if (n < 0) n = 0;
        if (checkNames) {
            if (!validNames(n, variableNames, names)) return nullptr;
        } else {
            for (int i = 0; i < n; ++i) {
                const char* name = variableNames ? variableNames[i] : nullptr;
                // A null name becomes an empty string, which matchesWord never accepts, so the
                // names after it keep their indices.
                names.emplace_back(name ? name : "");
            }
        }
        if (!text || !*text) {
            msgerr("\n\nThere is no string.\n\n");
            return nullptr;
        }
        std::string copy = withoutBlanks(text);
        if (!checkText(copy, text)) return nullptr;
        BinaryTree* tree = TreeBuilder(names, globals).build(copy, nullptr);
        // The earlier revision stores the tree as it was built.
        if (tree && !kvnEarlierRevision()) LocalSimplifyTree(tree);
        return tree;
    } catch (const std::bad_alloc&) {
        memoryerror("CheckExpression");
    }
}
