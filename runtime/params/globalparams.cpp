/*
 * Keeps one table of named numbers and texts and evaluates expressions over the numbers. The table
 * fills on first need: load passes the files to readFile, or a caller passes two arrays to
 * readLines, and both hand lines to parseLine, which follows the section headings, checks the
 * fields, deciphers hidden entries and appends the result. A number's text is compiled over the
 * numbers already in the table, so line order matters. A name already present is skipped, which
 * makes the order of the sources their precedence. The ChangeOrAdd functions write to the same
 * table without loading it first.
 */
#include "params/globalparams.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/monitorstatus.h"
#include "engine/runfilenames.h"
#include "engine/userstop.h"
#include "params/binarytree.h"
#include "params/binarytreerecord.h"
#include "params/decipher.h"
#include "params/evaluatetree.h"
#include "params/getvalues.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHiddenPrefix = "zz__HIDDEN_";
// Both line readers refuse a longer line. misformed uses the same figure as the width of the first
// two fields.
constexpr size_t kMaxLine = 40959;
constexpr size_t kMaxWord = 515;
constexpr size_t kMaxShortWord = 63;

// The text ends with a newline and failLoad prints another after it, so a blank line separates the
// error from the line's place.
const char* const kReadError = "Error in reading global parameter file\n";
const char* const kMemoryError = "Memory error in reading global parameter file\n";

enum class Section { Real, Integer, Text };

// Names live in deques so that the pointers handed to the compiler and to callers stay
// valid while the table grows.
struct GlobalParamTable {
    // A short string may keep its characters inside the object, so a vector that reallocates would
    // move them. A deque's push_back leaves existing elements where they are.
    std::deque<std::string> names; // real and integer parameters
    // namePointers, values and hidden run parallel to names: index i is the same parameter in all
    // four, and a variable node of a compiled expression carries that index.
    std::vector<const char*> namePointers;
    std::vector<double> values;
    std::vector<char> hidden;
    std::deque<std::string> textNames;
    std::deque<std::string> textValues;
    // Set when reading starts, not when something was found, so an empty table can count as
    // loaded.
    bool loaded = false;
    bool masterDeclared = false;
    std::string masterFile;
};

GlobalParamTable table;
// Kept outside the table, so that FreeGlobalParams, which resets the table, does not cause a
// second registration.
bool cleanupRegistered = false;
char* decipherBuffer = nullptr;
int decipherCapacity = 0;

// Invalidates all pointers handed out from the table. The master file's declaration is cleared
// too, so a later load reads that file only if it has been declared again.
void FreeGlobalParamTable() {
    table = GlobalParamTable{};
}

// Besides the table this frees the decipher buffer, and it clears the flag so that a later use
// registers the cleanup anew.
void freeAtEnd(int, void*) {
    FreeGlobalParamTable();
    std::free(decipherBuffer);
    decipherBuffer = nullptr;
    decipherCapacity = 0;
    cleanupRegistered = false;
}

void registerCleanup() {
    if (cleanupRegistered) return;
    cleanupRegistered = true;
    KvncallAtEnd(freeAtEnd, nullptr);
}

// Counts real and integer parameters together, since both are stored in values; text parameters
// are not included.
int realCount() {
    return static_cast<int>(table.values.size());
}

std::optional<size_t> findReal(std::string_view name) {
    for (size_t i = 0; i < table.names.size(); ++i)
        if (table.names[i] == name) return i;
    return std::nullopt;
}

std::optional<size_t> findText(std::string_view name) {
    for (size_t i = 0; i < table.textNames.size(); ++i)
        if (table.textNames[i] == name) return i;
    return std::nullopt;
}

// The pointer is taken from the stored string after the push, because name has been moved from by
// then. All four containers must grow together or their indexes no longer agree.
void appendReal(std::string name, double value, bool hidden) {
    table.names.push_back(std::move(name));
    table.namePointers.push_back(table.names.back().c_str());
    table.values.push_back(value);
    table.hidden.push_back(hidden ? 1 : 0);
}

void appendText(std::string name, std::string value) {
    table.textNames.push_back(std::move(name));
    table.textValues.push_back(std::move(value));
}

// Walks the whole tree, so one hidden variable anywhere in an expression is enough. The range test
// keeps an index outside the table from being used.
bool referencesHidden(const BinaryTree* node) {
    if (!node) return false;
    if (node->type == NODE_VARIABLE && node->index >= 0 &&
        static_cast<size_t>(node->index) < table.hidden.size() && table.hidden[node->index])
        return true;
    return referencesHidden(node->left) || referencesHidden(node->right);
}

// The parser stays quiet while it reads a text that must not be shown.
class QuietParse {
  public:
    // Can only add quiet: with false the parser keeps whatever setting it had. The destructor puts
    // the saved setting back, also when the compile throws.
    explicit QuietParse(bool quiet) : saved_(expgetquietparse()) {
        if (quiet) expsetquietparse(1);
    }
    ~QuietParse() { expsetquietparse(saved_); }
    QuietParse(const QuietParse&) = delete;
    QuietParse& operator=(const QuietParse&) = delete;

  private:
    int saved_;
};

// With compiled true and succeeded false, value holds what EvaluateTree returned despite the
// failure. An integer parameter keeps that number, a real one is refused.
struct Evaluation {
    bool compiled = false;
    bool succeeded = false;
    double value = 0.0;
};

// Compiles the text over the first n real and integer parameters and evaluates it once.
// A secret text (a hidden value, a deciphered line) is compiled and evaluated without
// messages, and so is every expression over a hidden parameter; the listing of the
// variables on a failed evaluation names hidden parameters without their values.
Evaluation evaluateOnce(const char* text, int n, int checkNames, bool secret, bool listOnFailure) {
    Evaluation result;
    std::vector<std::string> used;
    BinaryTree* tree;
    {
        QuietParse quiet(secret);
        tree =
            kvn::compileExpression(text, n, table.namePointers.data(), checkNames, nullptr, used);
    }
    if (!tree) return result;
    result.compiled = true;
    // Level 2 also turns off the listing below. The tree has to be examined here because it is
    // freed right after the evaluation.
    int quietLevel = secret || referencesHidden(tree) ? 2 : expgetquieteval();
    kvn::EvaluationContext context{table.values.data(), 0, isfirstcall() != 0,
                                   getmonitorstatus() != 0, quietLevel};
    kvn::EvaluationResult outcome;
    result.value = kvn::EvaluateTree(tree, context, outcome);
    FreeTree(tree);
    result.succeeded = outcome.success != 0;
    if (!result.succeeded && listOnFailure && quietLevel < 2) {
        msgerr("Expression variables values :\n");
        for (int i = 0; i < n; ++i) {
            // The listing covers all n parameters, not just those the expression uses, so a hidden
            // one can turn up here although an expression that refers to one does not get this
            // far.
            if (table.hidden[i])
                msgerr("%s\n", table.names[i].c_str());
            else
                msgerr("%s = %lf\n", table.names[i].c_str(), table.values[i]);
        }
    }
    return result;
}

// The whole field must be consumed: 1e3 passes, while 1e3x fails because strtod stops at the x.
// The magnitude is not checked.
bool isReal(std::string_view field) {
    std::string text(field);
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

bool isInteger(std::string_view field) {
    std::string text(field);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. The INT limits are tested as well because long long may be wider:
    // 2147483648 converts without error but does not fit a 32-bit int.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() + text.size() && errno != ERANGE && value >= INT_MIN &&
           value <= INT_MAX;
}

// The fields a line of its section must hold: their count, and for each the widest text it
// may be and its kind. Empty when the line holds them, else what is wrong, as the end of a
// sentence that begins with the line's position.
std::string misformed(Section section, const std::vector<std::string_view>& fields) {
    struct Field {
        size_t width;
        char kind; // 's' a word, 'f' a number, 'd' an integer
    };
    // The third field is the value and counts as a word, since it may be an expression; its text
    // is judged later by the compiler. The numeric fields are checked for form here, but parseLine
    // does not use them.
    static const Field real[] = {{kMaxLine, 's'}, {kMaxLine, 's'}, {kMaxWord, 's'},     {0, 'f'},
                                 {0, 'f'},        {kMaxWord, 's'}, {kMaxShortWord, 's'}};
    static const Field integer[] = {{kMaxLine, 's'}, {kMaxLine, 's'}, {kMaxWord, 's'},
                                    {0, 'd'},        {0, 'd'},        {kMaxWord, 's'}};
    static const Field text[] = {
        {kMaxLine, 's'}, {kMaxLine, 's'}, {kMaxWord, 's'}, {kMaxWord, 's'}};
    const Field* format = section == Section::Real      ? real
                          : section == Section::Integer ? integer
                                                        : text;
    // Must equal the length of the chosen array, because the loop below indexes format up to
    // count.
    size_t count = section == Section::Real ? 7 : section == Section::Integer ? 6 : 4;
    const char* kind = section == Section::Real      ? "a real"
                       : section == Section::Integer ? "an integer"
                                                     : "a text";
    // Blank lines are not skipped: one anywhere in a file, even at its end, is an error that stops
    // the load.
    if (fields.empty())
        return kvn::format(" is blank; %s parameter line has %d fields", kind,
                           static_cast<int>(count));
    // A value written as 2 * 3 splits into three fields, so a real parameter line would have 9
    // instead of 7; the added hint is for that case.
    if (fields.size() != count)
        return kvn::format(" has %d fields; %s parameter line has %d%s",
                           static_cast<int>(fields.size()), kind, static_cast<int>(count),
                           fields.size() > count ? " (a value holds no blanks)" : "");
    for (size_t i = 0; i < count; ++i) {
        const Field& f = format[i];
        int number = static_cast<int>(i) + 1;
        if (f.kind == 's' && fields[i].size() > f.width)
            return kvn::format(": field %d has more than %d characters", number,
                               static_cast<int>(f.width));
        // A word passes by the middle test, f.kind != 'd', without calling isInteger. The zero
        // width of the number kinds is not compared, because the size test above is for words.
        bool fits = f.kind == 'f' ? isReal(fields[i]) : f.kind != 'd' || isInteger(fields[i]);
        if (!fits)
            return kvn::format(": field %d, '%s', is not a %s", number,
                               kvn::shownText(fields[i]).c_str(),
                               f.kind == 'f' ? "number" : "whole number");
    }
    return {};
}

// A text parameter's value that names an earlier text parameter (in any letter case) takes
// that parameter's value, one level deep.
std::string ResolveTextGlobalParam(const std::string& value) {
    auto sameIgnoringCase = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        // tolower is defined for EOF and values of unsigned char only, so a plain char that is
        // negative has to be cast first.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    // One level is enough for a chain read from a file, because stored values were resolved when
    // they were read: with A = foo, then B = a, then C = b, B and C both become foo. If two names
    // differ only in case, the earlier one is taken.
    for (size_t i = 0; i < table.textNames.size(); ++i)
        if (sameIgnoringCase(table.textNames[i], value)) return table.textValues[i];
    return value;
}

// Where a line is in its file, for its messages: "Line 3 of model.gp".
struct LinePlace {
    // Counts from 1 and includes the heading lines: readFile raises it before parsing, and
    // readLines sets it to i + 1.
    int line;
    const char* source;
    std::string text() const { return kvn::format("Line %d of %s", line, source); }
};

// Empty when the line is read, else the error text; detail then says what about the line is
// wrong, as the end of a sentence that begins with its place.
std::string parseLine(std::string_view line, Section& section, const LinePlace& place,
                      std::string& detail) {
    // The phrase may stand anywhere in the line, and the headings are tested before the fields are
    // counted. The section is the caller's variable, so it holds for the following lines until the
    // next heading.
    if (line.find("real parameters") != std::string_view::npos) {
        section = Section::Real;
        return {};
    }
    if (line.find("integer parameters") != std::string_view::npos) {
        section = Section::Integer;
        return {};
    }
    if (line.find("text parameters") != std::string_view::npos) {
        section = Section::Text;
        return {};
    }
    std::vector<std::string_view> fields = kvn::whitespaceFields(line);
    detail = misformed(section, fields);
    if (!detail.empty()) return kReadError;
    std::string name(fields[0]);
    std::string value(fields[2]);
    bool hidden = name.compare(0, kHiddenPrefix.size(), kHiddenPrefix) == 0;
    if (hidden) {
        std::string cipher(fields[1]);
        // The buffer may be replaced by the call, so the returned pointer becomes the new
        // decipherBuffer, which freeAtEnd frees. On null the earlier pointer is kept.
        char* plain = DecipherText(decipherBuffer, &decipherCapacity, cipher.c_str());
        std::vector<std::string_view> words;
        if (plain) {
            decipherBuffer = plain;
            words = kvn::whitespaceFields(plain);
        }
        // The deciphered text must be exactly two words, the real name and its value, and the
        // value obeys the same width as one written openly.
        if (words.size() != 2 || words[1].size() > kMaxWord) {
            std::string fault = kvn::encipheredValueFault(cipher.c_str());
            if (!fault.empty()) detail = ": its enciphered value " + fault;
            return kvn::format("Unable to decipher the hidden global parameter '%s'\n",
                               name.c_str());
        }
        // The words are views into decipherBuffer, which the next hidden line overwrites, so both
        // are copied.
        name = std::string(words[0]);
        value = std::string(words[1]);
    }
    // A repeated name is dropped silently and its value is not evaluated, so an error in that
    // value goes unreported. The test comes after deciphering in order to compare real names, and
    // it looks at both kinds: a line cannot give a number and a text the same name.
    if (findReal(name) || findText(name)) return {};
    if (section == Section::Text) {
        std::string resolved = ResolveTextGlobalParam(value);
        appendText(std::move(name), std::move(resolved));
        return {};
    }
    // Compiled over the parameters read so far: with a = 2 above it, b = a*3 is stored as 6. The
    // text is not kept, so a later change of a leaves b at 6.
    Evaluation evaluation =
        evaluateOnce(value.c_str(), realCount(), 1, hidden, section == Section::Real);
    // A real parameter needs an evaluation that succeeded; for an integer it is enough that the
    // text compiled.
    bool usable = evaluation.compiled && (section == Section::Integer || evaluation.succeeded);
    const char* kind = section == Section::Real ? "real" : "integer";
    // A hidden parameter's name is part of its secret.
    if (!usable)
        detail = hidden ? std::string(" defines a hidden parameter")
                        : kvn::format(" defines %s parameter %s", kind, name.c_str());
    // An integer keeps the substitute of a failed evaluation; the evaluator's message does
    // not say whose value it is.
    if (usable && !evaluation.succeeded && !hidden)
        msgerr("%s defines integer parameter %s, which takes the value %g.\n", place.text().c_str(),
               name.c_str(), evaluation.value);
    if (!usable) {
        if (hidden)
            return kvn::format("Unable to evaluate the hidden global parameter '%s'\n",
                               name.c_str());
        return kvn::format("Unable to evaluate expression '%s'\n", value.c_str());
    }
    appendReal(std::move(name), evaluation.value, hidden);
    return {};
}

[[noreturn]] void failLoad(const char* function, const std::string& error, const LinePlace& place,
                           const std::string& detail) {
    msgerr("Error in function %s\n%s\n%s%s.\n", function, error.c_str(), place.text().c_str(),
           detail.c_str());
    terminaterun(1);
}

// Loads one global-parameter file; a file that cannot be opened counts as read, a folder
// is reported and skipped.
void readFile(const char* name, const char* function) {
    // Set before the first return, so that a null name, a folder or a missing file also counts as
    // read and later calls do not try again.
    table.loaded = true;
    if (!name) return;
    if (kvnIsFolder(name)) {
        msgerr("\nFile %s is a folder, not a global-parameter file; it is not read.\n", name);
        return;
    }
    // An open or a read that a stop interrupted (of a FIFO, say) is no fault of the file's:
    // the run ends with the stop's message alone, before a value misses its parameters.
    kvn::OpenFile file(std::fopen(name, "r"));
    if (!file) {
        kvnHonourStop();
        return;
    }
    std::string refusal = kvn::refusedTextStart(file.get(), name);
    if (!refusal.empty()) {
        // terminaterun does not return, so the file is closed first.
        file.reset();
        msgerr("Error in function %s\n%s\n%s\n", function, kReadError, refusal.c_str());
        terminaterun(1);
    }
    auto next = [&](std::string& line) {
        kvn::LineStatus read = kvn::readLineWithin(file.get(), line, kMaxLine);
        if (std::ferror(file.get())) kvnHonourStop();
        return read;
    };
    // Each file starts in the real section, whatever section the previous file ended in; lines
    // before the first heading are therefore real parameters.
    Section section = Section::Real;
    std::string line, error, detail;
    LinePlace place{0, name};
    try {
        for (kvn::LineStatus read; (read = next(line)) != kvn::LineStatus::End;) {
            ++place.line;
            if (read == kvn::LineStatus::TooLong) {
                error = kReadError;
                detail = kvn::format(" has more than %d characters", static_cast<int>(kMaxLine));
            } else if (read == kvn::LineStatus::NotText) {
                error = kReadError;
                detail = " holds a NUL character: the file is not a text file";
            } else {
                error = parseLine(line, section, place, detail);
            }
            // The first bad line ends the reading, and place still names that line when failLoad
            // reports it.
            if (!error.empty()) break;
        }
    } catch (const std::bad_alloc&) {
        error = kMemoryError;
    }
    file.reset();
    if (!error.empty()) failLoad(function, error, place, detail);
}

// The master file goes first because the first definition wins: a name it defines overrides the
// same name in the two files read after it.
void load() {
    registerCleanup();
    const char* function = "GetGlobalParamValues";
    if (table.masterDeclared) {
        // readFile keeps using the name for its messages, so it gets a copy that does not depend
        // on the table.
        std::string master = table.masterFile;
        readFile(master.c_str(), function);
    }
    readFile(getgpname(), function);
    readFile(getgp2name(), function);
}

void ensureLoaded() {
    if (!table.loaded) load();
}

void readLines(const char* const* lines, int count, const char* function, const char* source) {
    Section section = Section::Real;
    std::string error, detail;
    LinePlace place{0, source};
    try {
        for (int i = 0; i < count && error.empty(); ++i) {
            place.line = i + 1;
            const char* line = lines ? lines[i] : nullptr;
            if (line && std::strlen(line) <= kMaxLine) {
                error = parseLine(line, section, place, detail);
            } else {
                error = kReadError;
                detail =
                    line ? kvn::format(" has more than %d characters", static_cast<int>(kMaxLine))
                         : std::string(" is missing");
            }
        }
    } catch (const std::bad_alloc&) {
        error = kMemoryError;
    }
    if (!error.empty()) failLoad(function, error, place, detail);
}

// Registers the cleanup itself, because a table filled by these calls may not have gone through
// load. fatalf must not return, since no value follows it.
template <typename Change> int changeOrAdd(const char* function, Change change) {
    registerCleanup();
    try {
        return change();
    } catch (const std::bad_alloc&) {
        kvn::fatalf("Memory error (1) in adding global parameter (%s)\n", function);
    }
}

} // namespace

// The array moves when a parameter is added, so the pointer should be fetched again after that;
// changing an existing value keeps it valid.
extern "C" const double* GetGlobalParamValues(int* count) {
    ensureLoaded();
    if (count) *count = realCount();
    return table.values.data();
}

extern "C" const char* const* GetGlobalParamNames(int* count) {
    // Names already added by a ChangeOrAdd call hold back the load here, so the caller then gets
    // just those until another function loads the files.
    if (table.names.empty() && table.textNames.empty() && !table.loaded) load();
    if (count) *count = realCount();
    return table.namePointers.data();
}

extern "C" int GetNumberOfGlobalParams(void) {
    if (table.names.empty() && table.textNames.empty() && !table.loaded) load();
    return realCount();
}

extern "C" const char* GetTextGlobalParamValue(const char* name) {
    ensureLoaded();
    if (!name) return nullptr;
    std::optional<size_t> at = findText(name);
    return at ? table.textValues[*at].c_str() : nullptr;
}

// On failure value is left untouched. A secret text gets a message that does not quote it.
int kvn::evalGlobalParamExpression(const char* text, double* value, bool secret) {
    if (!text) return 0;
    ensureLoaded();
    Evaluation evaluation;
    try {
        evaluation = evaluateOnce(text, realCount(), 0, secret, false);
    } catch (const std::bad_alloc&) {
        memoryerror("EvalGlobalParamExpression");
    }
    // A substitute standing in for a value, or a value that is not finite, is no value.
    if (!evaluation.compiled || !evaluation.succeeded || !std::isfinite(evaluation.value)) {
        if (secret)
            msgerr("\nUnable to interpret an enciphered value.\n");
        else
            msgerr("\nUnable to interpret the value for expression '%s'.\n", text);
        return 0;
    }
    if (value) *value = evaluation.value;
    return 1;
}

extern "C" int EvalGlobalParamExpression(const char* text, double* value) {
    return kvn::evalGlobalParamExpression(text, value, false);
}

// All or nothing: n must match the number of real and integer parameters, and the values are taken
// in order of definition. Zero counts as success even with a null array. Expressions that used the
// old values are not evaluated again.
extern "C" int CopyGlobalParamValues(const double* values, int n) {
    if (n == 0) return 1;
    if (n != realCount() || !values) return 0;
    for (int i = 0; i < n; ++i) table.values[i] = values[i];
    return 1;
}

// An existing parameter is changed whatever add says, and keeps its hidden mark; add matters only
// for an unknown name. Files are not loaded here, so a name added before the first load takes
// precedence over the files' definition.
extern "C" int ChangeOrAddRealGlobalParamValue(const char* name, double value, int add) {
    if (!name) return 0;
    const char* function = "ChangeOrAddRealGlobalParamValue";
    return changeOrAdd(function, [&] {
        if (std::optional<size_t> at = findReal(name)) {
            table.values[*at] = value;
            return 1;
        }
        if (!add) return 0;
        std::string copy;
        try {
            copy = name;
        } catch (const std::bad_alloc&) {
            kvn::fatalf("Memory error (2) in adding global parameter (%s)\n", function);
        }
        appendReal(std::move(copy), value, false);
        return 1;
    });
}

// A 32-bit int is exactly representable as a double, so nothing is lost by sharing the real
// parameters' storage.
extern "C" int ChangeOrAddIntegerGlobalParamValue(const char* name, int value, int add) {
    return ChangeOrAddRealGlobalParamValue(name, static_cast<double>(value), add);
}

extern "C" int ChangeOrAddTextGlobalParamValue(const char* name, const char* value, int add) {
    if (!name || !value) return 0;
    const char* function = "ChangeOrAddTextGlobalParamValue";
    return changeOrAdd(function, [&] {
        std::optional<size_t> at = findText(name);
        if (!at && !add) return 0;
        std::string nameCopy, valueCopy;
        // Both copies are made before the table is touched, so value may even point at the text
        // being replaced. It is stored as given, without the lookup of other text parameters that
        // parseLine does.
        try {
            nameCopy = name;
            valueCopy = value;
        } catch (const std::bad_alloc&) {
            kvn::fatalf("Memory error (2) in adding global parameter (%s)\n", function);
        }
        if (at)
            table.textValues[*at] = std::move(valueCopy);
        else
            appendText(std::move(nameCopy), std::move(valueCopy));
        return 1;
    });
}

// Has an effect only if it comes before the table is loaded. The name plant with suffix v2 gives
// plant.gp.v2, and with a null suffix plant.gp. A second call replaces the first.
extern "C" void DeclareMasterGPsToBeRead(const char* name, const char* suffix) {
    if (!name) return;
    registerCleanup();
    try {
        table.masterFile =
            suffix ? kvn::format("%s.gp.%s", name, suffix) : kvn::format("%s.gp", name);
    } catch (const std::bad_alloc&) {
        memoryerror("DeclareMasterGPsToBeRead");
    }
    table.masterDeclared = true;
}

extern "C" int kvnReadGlobalParamsFromCharArrays(const char* const* first, int firstCount,
                                                 const char* const* second, int secondCount) {
    // Does nothing but count if the table is already loaded. Setting loaded first also keeps the
    // parameter files from being read later. A name in the first array wins over the same name in
    // the second.
    if (!table.loaded) {
        registerCleanup();
        table.loaded = true;
        const char* function = "kvnReadGlobalParamsFromCharArrays";
        readLines(first, firstCount, function, "the first array of lines");
        readLines(second, secondCount, function, "the second array of lines");
    }
    return realCount();
}

extern "C" void FreeGlobalParams(void) {
    FreeGlobalParamTable();
}

// The arrays belong to the table and may move when a parameter is added, so the result is for
// immediate use.
kvn::GlobalConstants kvn::globalParameterConstants() {
    ensureLoaded();
    return {realCount(), table.namePointers.data(), table.values.data()};
}
