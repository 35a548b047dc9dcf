/*
 * Reads response surfaces from text files, keeps copies of their coefficients in a registry
 * addressed by handle, and evaluates values and first and second derivatives. rsmread parses a
 * file into malloc-style arrays owned by the caller; rsminit copies such matrices into a record,
 * after which rsmfreemats may free them. Types up to 2 use a matrix applied on both sides to the
 * point (1, x1, ..., xn); higher types are full polynomials of that degree. An evaluation first
 * fills the record's work vector for its derivative order and then sums over it, so two
 * evaluations of one surface must not overlap.
 */
#include "interp/rsm.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/revision.h"
#include "interp/rtable.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The largest count a file may give for factors, responses or unused inputs: checked before
// anything is sized from it.
constexpr long long kMaxCount = 100000000;

// Up to this type a surface is a quadratic form of the augmented point.
constexpr int kQuadraticTypes = 2;

struct ResponseSurface {
    // Values up to 2 choose the quadratic form; from 3 on the value is the degree N of the
    // polynomial.
    int type = 0;
    int factors = 0;
    int responses = 0;
    std::vector<std::string> factorNames; // empty when none were given
    std::vector<std::string> responseNames;
    std::vector<double> coefficients; // responses x rows x columns; empty: a free record
    std::vector<double> work;         // the augmented point or the monomial values
    // Quadratic forms have factors + 1 rows and as many columns, the first of each standing for
    // the constant 1. Polynomials have one row per monomial and a single column. The work vector
    // has rows entries in both cases.
    int rows = 0;
    int columns = 0;
    std::vector<int> exponents; // order N: factor a, monomial t at a * rows + t
    // The record's position in the registry, kept when the record is released for reuse.
    int index = 0;
    // The monomial walk: the factor sequence and its running products.
    std::vector<int> sequence;
    std::vector<double> products;
};

// Handles are positions in this vector, so one surface is freed by emptying its record, not by
// erasing it. Growth can move the records, so a pointer from surfaceOf must not be held across
// rsminit.
std::vector<ResponseSurface> registry;
bool cleanupRegistered = false;

void freeAtEnd(int, void*) {
    FreeAllRsm();
}

bool isMatrixType(int type) {
    return type <= kQuadraticTypes;
}

// C(n+order, order), or -1 when it is beyond an int.
long long monomialCount(long long n, long long order) {
    if (n < 0 || order < 0) return -1;
    // C(n+order, order) equals C(n+order, n), so the shorter loop serves. With n = 2 and order = 3
    // the count goes 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
    long long smaller = n < order ? n : order;
    long long count = 1;
    for (long long i = 1; i <= smaller; ++i) {
        // count * (n+order-smaller+i) / i is C(n+order-smaller+i, i): exact at every step.
        count = count * (n + order - smaller + i) / i;
        // The count does not shrink from step to step, so passing the limit once settles the
        // result. Stopping here also keeps the next product inside a long long for arguments that
        // are ints.
        if (count > INT_MAX) return -1;
    }
    return count;
}

int rowsOf(int type, int factors) {
    if (factors < 0) return -1;
    // INT_MAX factors are refused because factors + 1 would overflow.
    if (isMatrixType(type)) return factors < INT_MAX ? factors + 1 : -1;
    return static_cast<int>(monomialCount(factors, type));
}

int columnsOf(int type, int factors) {
    // The sum is not guarded here, so rowsOf must have accepted the same arguments first.
    return isMatrixType(type) ? factors + 1 : 1;
}

// Walks the monomials of degree at most degree in the monomial order, handing each its
// factor sequence (entries 0 stand for 1) and its value, a running product from 1.0.
template <typename Visit>
void walkMonomials(int factors, int degree, const double* x, std::vector<int>& sequence,
                   std::vector<double>& products, Visit&& visit) {
    // Both vectors are reset for each walk, which makes the first monomial handed out the constant
    // 1. products[j] holds the product of the first j entries of the sequence.
    sequence.assign(static_cast<size_t>(degree), 0);
    products.assign(static_cast<size_t>(degree) + 1, 1.0);
    for (int t = 0;; ++t) {
        visit(t, sequence, products[static_cast<size_t>(degree)]);
        // Sequences do not decrease from left to right. The step raises the last entry still below
        // factors and copies the new value to its right. Two factors at degree 2 give 00, 01, 02,
        // 11, 12, 22, that is 1, x1, x2, x1*x1, x1*x2, x2*x2.
        int i = degree - 1;
        while (i >= 0 && sequence[static_cast<size_t>(i)] == factors) --i;
        // With no entry left to raise the walk is over. Degree 0 and zero factors also end here,
        // after the single constant term.
        if (i < 0) return;
        int next = sequence[static_cast<size_t>(i)] + 1;
        // Entries before i are unchanged, so their products are reused and multiplication resumes
        // at position i. next is at least 1 here, which keeps x[next - 1] inside the point.
        for (int j = i; j < degree; ++j) {
            sequence[static_cast<size_t>(j)] = next;
            products[static_cast<size_t>(j) + 1] =
                x ? products[static_cast<size_t>(j)] * x[next - 1] : 1.0;
        }
    }
}

// The monomial values of degree at most degree at x into the work vector.
void rsmbasis(ResponseSurface& s, int degree, const double* x) {
    // The work vector is sized for the surface's full degree, so degree must not exceed the type;
    // a lower degree fills a leading part and leaves the rest stale.
    walkMonomials(s.factors, degree, x, s.sequence, s.products,
                  [&](int t, const std::vector<int>&, double value) {
                      s.work[static_cast<size_t>(t)] = value;
                  });
}

// Adds to the counts already present, so the table must be zeroed and sized factors * rows
// beforehand. Only the sequences matter here, hence the null point.
void rsmexponents(ResponseSurface& s) {
    walkMonomials(s.factors, s.type, nullptr, s.sequence, s.products,
                  [&](int t, const std::vector<int>& sequence, double) {
                      // An entry of 0 adds nothing: the sequence 0, 1, 1 gives factor 1 the
                      // exponent 2 and the other factors 0.
                      for (int k : sequence)
                          if (k > 0) ++s.exponents[static_cast<size_t>(k - 1) * s.rows + t];
                  });
}

// ---------------------------------------------------------------------------------------
// The response-surface file.

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using SurfaceFile = std::unique_ptr<FILE, FileCloser>;

// Lines of any length; a carriage return (or a NUL) ends the line's text, as the line end
// does on the platform the files come from. The last line read can be given once more.
class LineReader {
  public:
    // The stream is borrowed; closing it stays with the caller, which must keep it open while
    // lines are read.
    explicit LineReader(FILE* file) : file_(file) {}

    bool next(std::string& line) {
        if (held_) {
            held_ = false;
            line = last_;
            return true;
        }
        last_.clear();
        bool any = false;
        // A last line without a newline still counts as a line, and a blank line is handed out as
        // empty text; false means that nothing was left to read.
        for (int c; (c = std::getc(file_)) != EOF;) {
            any = true;
            if (c == '\n') break;
            last_.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        // The explicit length 2 makes the NUL part of the search set. Since the text is cut there,
        // c_str() shows the number parsers the whole line.
        size_t end = last_.find_first_of(std::string_view("\r\0", 2));
        if (end != std::string::npos) last_.resize(end);
        line = last_;
        return true;
    }
    // Valid after a successful next, and for one line: the text stays in last_ until the next real
    // read overwrites it.
    void unread() { held_ = true; }

  private:
    FILE* file_;
    std::string last_;
    bool held_ = false;
};

bool isSpace(char c) {
    // std::isspace is undefined for negative values other than EOF, which a plain char above 127
    // can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first word of the text from pos, pos then past it; empty when there is none.
std::string wordAt(const std::string& text, size_t& pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    // At the end of the text start equals the size, which substr accepts, giving the empty word.
    size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

bool beginsWith(const std::string& line, std::string_view prefix) {
    return std::string_view(line).substr(0, prefix.size()) == prefix;
}

// A line read as "%d %[^\n]": the count and the rest of the line.
bool sectionLine(const std::string& line, long long& count, std::string& text) {
    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    count = std::strtoll(start, &end, 10);
    if (end == start) return false;
    // A count too large for long long becomes negative, so sectionBody refuses it with its message
    // about the count.
    if (errno == ERANGE) count = LLONG_MIN;
    while (*end && isSpace(*end)) ++end;
    // A number with nothing after it is no section line. "3 factor(s):" gives the count 3 and the
    // text "factor(s):".
    if (!*end) return false;
    text = end;
    return true;
}

// A line read as "%s = %s".
bool assignmentLine(const std::string& line, std::string& name, std::string& value) {
    size_t pos = 0;
    // The name runs up to white space, so "a = 1" and "a =1" both give a and 1, while "a=1" is
    // taken as one word and fails for want of a separate '='.
    name = wordAt(line, pos);
    if (name.empty()) return false;
    while (pos < line.size() && isSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    value = wordAt(line, pos);
    return !value.empty();
}

// A finite number read as "%le" from pos, pos then past it.
bool numberAt(const std::string& line, size_t& pos, double& value) {
    const char* start = line.c_str() + pos;
    char* end = nullptr;
    value = std::strtod(start, &end);
    // The finite test also turns away a number so large that strtod returns infinity, as well as
    // written infinities and NaNs.
    if (end == start || !std::isfinite(value)) return false;
    pos += static_cast<size_t>(end - start);
    return true;
}

// A row of a quadratic-form block: count numbers, each separated from the next by ';'.
bool matrixRow(const std::string& line, int count, std::vector<double>& block) {
    // Values are appended to block, so successive rows build it row after row. Text after the last
    // number is not looked at: with count 2, "1; 2;" is accepted.
    size_t pos = 0;
    for (int j = 0; j < count; ++j) {
        if (j > 0) {
            while (pos < line.size() && isSpace(line[pos])) ++pos;
            if (pos >= line.size() || line[pos] != ';') return false;
            ++pos;
        }
        double value;
        if (!numberAt(line, pos, value)) return false;
        block.push_back(value);
    }
    return true;
}

// kNone is a line that is not about the type, kUnchanged one that mentions it without a form
// understood here, kBadOrder one whose order does not fit.
enum class TypeLine { kNone, kUnchanged, kSet, kBadOrder };

TypeLine typeLine(const std::string& line, int& type) {
    if (line.find("Type of RSM:") == std::string::npos) return TypeLine::kNone;
    struct Form {
        std::string_view text;
        int type;
    };
    static const Form kForms[] = {{"Type of RSM: First Order Response Surface", 0},
                                  {"Type of RSM: First Order Mix response Surface", 1},
                                  {"Type of RSM: Second Order Response Surface", 2}};
    for (const Form& form : kForms) {
        // Text after the form is ignored, but the form must start the line; an indented one ends
        // as kUnchanged or goes on to the order pattern.
        if (beginsWith(line, form.text)) {
            type = form.type;
            return TypeLine::kSet;
        }
    }
    // %n is stored only once the literal text before it has matched, and it does not count in
    // sscanf's return value, so pos remaining at -1 is the sign of a mismatch.
    int pos = -1;
    std::sscanf(line.c_str(), "Type of RSM: order :%n", &pos);
    if (pos < 0) return TypeLine::kUnchanged;
    const char* start = line.c_str() + pos;
    char* end = nullptr;
    errno = 0;
    long long order = std::strtoll(start, &end, 10);
    if (end == start) return TypeLine::kUnchanged;
    // Orders 0 to 2 pass and become the quadratic types: "Type of RSM: order : 2" gives the same
    // type as the second-order form.
    if (errno == ERANGE || order < 0 || order > INT_MAX) return TypeLine::kBadOrder;
    type = static_cast<int>(order);
    return TypeLine::kSet;
}

// What has been read so far. The type stays -1 when no line sets it, which rowsOf and rsminit
// treat as a quadratic form.
struct SurfaceText {
    int type = -1;
    int factors = 0;
    int responses = 0;
    bool factorsRead = false;
    bool responsesRead = false;
    std::vector<std::string> factorNames;
    std::vector<std::string> responseNames;
    std::vector<std::string> unusedNames;
    std::vector<std::string> unusedValues;
    std::vector<std::vector<double>> blocks; // rows x columns each
};

// Takes the sections in file order: the response and factor counts must come before the first
// matrix, because its size and the number of matrices allowed depend on them.
class SurfaceReader {
  public:
    SurfaceReader(const char* filename, FILE* file) : filename_(filename), lines_(file) {}

    // 1 when every block was read, 0 otherwise (after a message, except for a file that
    // holds no block at all).
    bool read(SurfaceText& text) {
        std::string line;
        while (lines_.next(line)) {
            switch (typeLine(line, text.type)) {
            case TypeLine::kSet:
                // Blocks already read were sized by the earlier type, so a later change would make
                // copyBlocks step through them with the wrong shape.
                if (!text.blocks.empty()) {
                    msgerr("\nType of RSM given after a quadratic matrix in '%s'.\n", filename_);
                    return false;
                }
                continue;
            case TypeLine::kBadOrder:
                msgerr("\nInvalid order in line '%s' of '%s'.\n", line.c_str(), filename_);
                return false;
            case TypeLine::kUnchanged:
                continue;
            case TypeLine::kNone:
                break;
            }
            if (beginsWith(line, "START")) {
                if (!block(text)) return false;
                continue;
            }
            long long count;
            std::string section;
            // Lines without a leading number followed by text are skipped as free text; those that
            // have both must name a known section.
            if (!sectionLine(line, count, section)) continue;
            if (!sectionBody(text, line, count, section)) return false;
        }
        if (text.blocks.empty()) return false;
        // block refuses surplus matrices, so passing this test means exactly one matrix per
        // response.
        if (static_cast<int>(text.blocks.size()) < text.responses) {
            msgerr("\nOnly %d matrices for %d responses in '%s'.\n",
                   static_cast<int>(text.blocks.size()), text.responses, filename_);
            return false;
        }
        return true;
    }

  private:
    bool sectionBody(SurfaceText& text, const std::string& line, long long count,
                     const std::string& section) {
        // The comparison is exact, so even a trailing blank after the colon makes the section
        // unknown.
        bool known = section == "factor(s):" || section == "response variable(s):" ||
                     section == "unused input(s):";
        if (!known) {
            msgerr("\nread_error\n");
            return false;
        }
        if (count < 0 || count > kMaxCount) {
            msgerr("\nInvalid count in line '%s' of '%s'.\n", line.c_str(), filename_);
            return false;
        }
        int n = static_cast<int>(count);
        if (section == "factor(s):") {
            // A second count is refused even when equal; matrices may already have been sized from
            // the first.
            if (text.factorsRead) {
                msgerr("Multi definition of Factors");
                return false;
            }
            text.factorsRead = true;
            text.factors = n;
            return names(n, text.factorNames, "\nError occured while reading factor names.\n");
        }
        if (section == "response variable(s):") {
            if (text.responsesRead) {
                msgerr("Multi definition of Responses");
                return false;
            }
            text.responsesRead = true;
            text.responses = n;
            return names(n, text.responseNames, "\nError occured while reading response names.\n");
        }
        return unusedInputs(n, text);
    }

    bool names(int count, std::vector<std::string>& out, const char* endOfFile) {
        out.clear();
        std::string line;
        // Blank lines do not count toward the names, and a line gives its first word alone. A
        // count of 0 reads nothing.
        while (static_cast<int>(out.size()) < count) {
            if (!lines_.next(line)) {
                msgerr("%s", endOfFile);
                return false;
            }
            size_t pos = 0;
            std::string word = wordAt(line, pos);
            if (!word.empty()) out.push_back(std::move(word));
        }
        return true;
    }

    bool unusedInputs(int count, SurfaceText& text) {
        // A later section of unused inputs replaces an earlier one.
        text.unusedNames.clear();
        text.unusedValues.clear();
        std::string line, name, value;
        while (static_cast<int>(text.unusedNames.size()) < count) {
            if (!lines_.next(line)) {
                msgerr("\nError occured while reading unused input names.\n");
                return false;
            }
            // The stated count may be larger than the list. Meeting the factor section ends the
            // list early, and the line is given back so that read handles it as a section.
            if (line.find("factor(s):") != std::string::npos) {
                lines_.unread();
                return true;
            }
            if (!assignmentLine(line, name, value)) continue;
            text.unusedNames.push_back(name);
            text.unusedValues.push_back(value);
        }
        return true;
    }

    bool block(SurfaceText& text) {
        // The count test keeps a block's position equal to its response number less one.
        if (!text.responsesRead || static_cast<int>(text.blocks.size()) >= text.responses) {
            msgerr("\nResponses undefined or more matrices than responses.\n");
            return false;
        }
        if (!text.factorsRead) {
            msgerr("\nFactors undefined before a quadratic matrix in '%s'.\n", filename_);
            return false;
        }
        int rows = rowsOf(text.type, text.factors);
        if (rows < 1) {
            msgerr("\nToo many coefficients for %d factor(s) and order %d in '%s'.\n", text.factors,
                   text.type, filename_);
            return false;
        }
        int columns = columnsOf(text.type, text.factors);
        std::vector<double> values;
        std::string line;
        // The rows must follow START directly; a blank line among them fails as a bad number.
        for (int i = 0; i < rows; ++i) {
            if (!lines_.next(line)) {
                msgerr("\nAn error occurs while reading quadratic matrix in '%s'.\n", filename_);
                return false;
            }
            if (!matrixRow(line, columns, values)) {
                msgerr("Bad number format for quadratic matrix\n");
                return false;
            }
        }
        text.blocks.push_back(std::move(values));
        return true;
    }

    const char* filename_;
    LineReader lines_;
};

template <typename T> T* allocate(size_t count) {
    // A zero count still requests one element, so null means failure rather than an empty array.
    // The zero fill is what leaves unused pointer slots null.
    auto* p = static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
    if (!p) memoryerror("rsmread");
    return p;
}

char* copyText(const std::string& text) {
    char* copy = allocate<char>(text.size() + 1);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// slots: the array's length, at least the number of texts; the slots past them stay null.
char** copyTexts(const std::vector<std::string>& texts, size_t slots) {
    char** copy = allocate<char*>(slots);
    for (size_t i = 0; i < texts.size(); ++i) copy[i] = copyText(texts[i]);
    return copy;
}

// Builds matrices[response][row][column] with a separate allocation per row, the layout that
// rsmfreemats takes apart.
double*** copyBlocks(const SurfaceText& text) {
    int rows = rowsOf(text.type, text.factors);
    size_t columns = static_cast<size_t>(columnsOf(text.type, text.factors));
    auto*** list = allocate<double**>(text.blocks.size());
    for (size_t r = 0; r < text.blocks.size(); ++r) {
        list[r] = allocate<double*>(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            list[r][i] = allocate<double>(columns);
            std::memcpy(list[r][i], text.blocks[r].data() + static_cast<size_t>(i) * columns,
                        columns * sizeof(double));
        }
    }
    return list;
}

// Optional outputs may be null. Those given are cleared before reading, so a failed read leaves no
// stale pointers in them.
template <typename T> void clearOut(T** out) {
    if (out) *out = nullptr;
}

// ---------------------------------------------------------------------------------------
// The registry.

ResponseSurface* surfaceOf(const int* handle) {
    if (*handle < 0 || static_cast<size_t>(*handle) >= registry.size()) return nullptr;
    ResponseSurface& surface = registry[static_cast<size_t>(*handle)];
    // Empty coefficients mark a free record, so a released handle is refused until its record is
    // taken again.
    return surface.coefficients.empty() ? nullptr : &surface;
}

void releaseSurface(ResponseSurface& surface) {
    int index = surface.index;
    // Assigning a fresh record drops the names and tables too, so the next owner starts from empty
    // vectors.
    surface = ResponseSurface{};
    surface.index = index;
}

// A record without coefficients, or a new one; its index.
size_t CreateRsmSpace() {
    // A released record is reused before the registry grows, so an old handle can come to name a
    // new surface and must not be kept after rsmfree.
    for (size_t i = 0; i < registry.size(); ++i) {
        // The earlier revision takes the last free record, the current one the first.
        size_t k = kvnEarlierRevision() ? registry.size() - 1 - i : i;
        if (registry[k].coefficients.empty()) return k;
    }
    // An empty registry must come through here, so the cleanup is registered before the first
    // record exists. FreeAllRsm clears the flag along with the registry.
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeAtEnd, nullptr);
    }
    registry.emplace_back();
    registry.back().index = static_cast<int>(registry.size() - 1);
    return registry.size() - 1;
}

// a * b * c, or 0 when it does not fit.
size_t checkedProduct(size_t a, size_t b, size_t c) {
    if (a == 0 || b == 0 || c == 0) return 0;
    // The divisions test the product without forming an overflowing one, and they include the size
    // in bytes. 0 stands for failure, which rsminit reads as a refusal.
    if (a > SIZE_MAX / b || a * b > SIZE_MAX / c / sizeof(double)) return 0;
    return a * b * c;
}

// Checks the pointers alone; the caller must ensure that each row holds as many doubles as
// columnsOf gives.
bool blocksComplete(double*** matrices, int responses, int rows) {
    if (!matrices) return false;
    for (int r = 0; r < responses; ++r) {
        if (!matrices[r]) return false;
        for (int i = 0; i < rows; ++i)
            if (!matrices[r][i]) return false;
    }
    return true;
}

// A null array gives an empty list, whereas a null entry becomes an empty name so that the
// positions still match.
std::vector<std::string> namesOf(char** names, int count) {
    std::vector<std::string> copy;
    if (!names) return copy;
    for (int i = 0; i < count; ++i) copy.emplace_back(names[i] ? names[i] : "");
    return copy;
}

// ---------------------------------------------------------------------------------------
// Evaluation.

bool validSurface(const char* caller, const int* handle, const int* response,
                  ResponseSurface*& surface) {
    surface = surfaceOf(handle);
    if (!surface) {
        msgerr("\n\nCall to %s with invalid index %d\n", caller, *handle);
        return false;
    }
    // Responses count from 1, and -1 asks for all of them.
    if (*response != -1 && (*response < 1 || *response > surface->responses)) {
        msgerr("\n\nCall to %s with invalid response index %d\n", caller, *response);
        return false;
    }
    return true;
}

// Axes count from 1. In a quadratic form this is directly the row or column of the factor, since
// index 0 belongs to the constant.
bool validAxis(const ResponseSurface& surface, int axis) {
    return axis >= 1 && axis <= surface.factors;
}

// response counts from 0 here; forResponses has already converted the caller's number.
const double* coefficientsOf(const ResponseSurface& s, int response) {
    return s.coefficients.data() + static_cast<size_t>(response) * static_cast<size_t>(s.rows) *
                                       static_cast<size_t>(s.columns);
}

// Entry (i, j) of a quadratic-form matrix.
double entry(const ResponseSurface& s, const double* c, int i, int j) {
    return c[static_cast<size_t>(i) * static_cast<size_t>(s.columns) + static_cast<size_t>(j)];
}

int exponentOf(const ResponseSurface& s, int axis, int t) {
    return s.exponents[static_cast<size_t>(axis - 1) * s.rows + t];
}

// The work vector for the derivative order: the augmented point, or the monomials of
// degree N - derivative.
void fillWork(ResponseSurface& s, const double* point, int derivative) {
    // The quadratic form needs the same vector for values and derivatives, so the derivative order
    // plays no part in this branch.
    if (isMatrixType(s.type)) {
        s.work[0] = 1.0;
        for (int a = 0; a < s.factors; ++a) s.work[static_cast<size_t>(a) + 1] = point[a];
        return;
    }
    // Polynomial types start at 3, so the degree stays at least 1 even for second derivatives.
    rsmbasis(s, s.type - derivative, point);
}

// Needs the work vector filled for derivative 0. For one factor, rows (1, 2) and (3, 4) and x = 5,
// the row sums are 11 and 23, giving 11 + 5 * 23 = 126.
double valueOf(const ResponseSurface& s, int response) {
    const double* c = coefficientsOf(s, response);
    const double* w = s.work.data();
    double sum = 0.0;
    if (isMatrixType(s.type)) {
        for (int i = 0; i < s.rows; ++i) {
            double inner = 0.0;
            for (int j = 0; j < s.columns; ++j) inner += entry(s, c, i, j) * w[j];
            sum += w[i] * inner;
        }
        return sum;
    }
    for (int t = 0; t < s.rows; ++t) sum += c[t] * w[t];
    return sum;
}

double firstDerivativeOf(const ResponseSurface& s, int response, int a) {
    const double* c = coefficientsOf(s, response);
    const double* w = s.work.data();
    double sum = 0.0;
    if (isMatrixType(s.type)) {
        // Row a and column a both contribute, so the matrix need not be symmetric. With rows (1,
        // 2) and (3, 4) and x = 5 the slope is (3 + 2) * 1 + (4 + 4) * 5 = 45.
        for (int i = 0; i < s.rows; ++i) sum += (entry(s, c, a, i) + entry(s, c, i, a)) * w[i];
        return sum;
    }
    // Taking one factor a out of the terms that contain it gives the monomials of degree N - 1 in
    // their own order, so m just counts along. With two factors and N = 3, x1*x1*x2 is the fifth
    // term containing x1 and pairs with w[4] = x1*x2.
    int m = 0;
    for (int t = 0; t < s.rows; ++t) {
        int e = exponentOf(s, a, t);
        if (e > 0) sum += c[t] * e * w[m++];
    }
    return sum;
}

double secondDerivativeOf(const ResponseSurface& s, int response, int a, int b) {
    const double* c = coefficientsOf(s, response);
    const double* w = s.work.data();
    // The second derivative of the form is constant; on the diagonal the entry counts twice, as 4
    // * x * x gives 8.
    if (isMatrixType(s.type)) return entry(s, c, a, b) + entry(s, c, b, a);
    double sum = 0.0;
    // As in firstDerivativeOf, the terms that survive both derivatives match the monomials of
    // degree N - 2 in order. m must advance on just those terms, or the later ones would take the
    // wrong monomial.
    int m = 0;
    for (int t = 0; t < s.rows; ++t) {
        int ea = exponentOf(s, a, t);
        if (a != b) {
            int eb = exponentOf(s, b, t);
            if (ea != 0 && eb != 0) sum += c[t] * ea * eb * w[m++];
        } else if (ea > 1) {
            sum += c[t] * ea * (ea - 1) * w[m++];
        }
    }
    return sum;
}

// Calls each(response, out) for the one response asked for, or for every response, out
// moving on by stride results per response.
template <typename Each>
void forResponses(const ResponseSurface& s, int response, double* result, size_t stride,
                  Each&& each) {
    // A single response is written at the start of result, whatever its number.
    if (response != -1) {
        each(response - 1, result);
        return;
    }
    for (int r = 0; r < s.responses; ++r) each(r, result + static_cast<size_t>(r) * stride);
}

} // namespace

extern "C" int rsmnterms(int nfactors, int order) {
    long long count = monomialCount(nfactors, order);
    // Leaves out the constant term: 2 factors at order 2 have 6 monomials and give 5.
    return count < 0 ? -1 : static_cast<int>(count - 1);
}

// On success the arrays belong to the caller. The counts and the type are written even when the
// read fails, then holding what was read up to that point.
extern "C" int rsmread(const char* filename, int* nfactors, int* nresponses, char*** factorNames,
                       char*** responseNames, double**** matrices, char*** unusedNames,
                       char*** unusedValues, int* type) {
    clearOut(factorNames);
    clearOut(responseNames);
    clearOut(matrices);
    clearOut(unusedNames);
    clearOut(unusedValues);
    SurfaceText text;
    bool read = false;
    try {
        SurfaceFile file{OpenTableFile(filename, "r")};
        if (!file) {
            msgerr("\nUnable to open '%s'.\n", filename ? filename : "");
        } else {
            read = SurfaceReader(filename, file.get()).read(text);
        }
    } catch (const std::bad_alloc&) {
        memoryerror("rsmread");
    }
    *nfactors = text.factors;
    *nresponses = text.responses;
    *type = text.type;
    if (!read) return 0;
    if (factorNames) *factorNames = copyTexts(text.factorNames, text.factorNames.size());
    if (responseNames) *responseNames = copyTexts(text.responseNames, text.responseNames.size());
    // The extra slot leaves a null at the end of both lists. The caller needs it, because the
    // number of unused inputs is not returned separately.
    if (unusedNames) *unusedNames = copyTexts(text.unusedNames, text.unusedNames.size() + 1);
    if (unusedValues) *unusedValues = copyTexts(text.unusedValues, text.unusedValues.size() + 1);
    *matrices = copyBlocks(text);
    msgout("\nData read from file %s : %d factor(s) and %d response(s).\n", filename, text.factors,
           text.responses);
    return 1;
}

// Copies the matrices and names, so the caller keeps ownership of its arrays and may free them
// afterwards. The result is the handle, or -1 for sizes or matrices that are refused.
extern "C" int rsminit(const int* type, const int* nfactors, const int* nresponses,
                       double*** matrices, char** factorNames, char** responseNames) {
    int rows = rowsOf(*type, *nfactors);
    int columns = rows > 0 ? columnsOf(*type, *nfactors) : 0;
    size_t total = rows > 0 && *nresponses > 0
                       ? checkedProduct(static_cast<size_t>(*nresponses), static_cast<size_t>(rows),
                                        static_cast<size_t>(columns))
                       : 0;
    // A refused size leaves total at 0, so blocksComplete runs with valid counts alone. These
    // tests come before a record is taken, so a refusal leaves the registry as it was.
    if (*type < -1 || total == 0 || !blocksComplete(matrices, *nresponses, rows)) {
        msgerr("\nUnable to initialize response surface.\n");
        return -1;
    }
    int index = -1;
    try {
        index = static_cast<int>(CreateRsmSpace());
        // The reference stays valid through the filling because nothing below adds a record.
        ResponseSurface& s = registry[static_cast<size_t>(index)];
        s.type = *type;
        s.factors = *nfactors;
        s.responses = *nresponses;
        s.rows = rows;
        s.columns = columns;
        if (!isMatrixType(s.type))
            s.exponents.assign(static_cast<size_t>(s.factors) * static_cast<size_t>(rows), 0);
        s.work.assign(static_cast<size_t>(rows), 0.0);
        s.coefficients.assign(total, 0.0);
        s.factorNames = namesOf(factorNames, s.factors);
        s.responseNames = namesOf(responseNames, s.responses);
        double* c = s.coefficients.data();
        for (int r = 0; r < s.responses; ++r)
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < columns; ++j) *c++ = matrices[r][i][j];
        // Needs the factors, the rows and the zeroed exponent table set above.
        if (!isMatrixType(s.type)) rsmexponents(s);
    } catch (const std::bad_alloc&) {
        // Part of the record may be filled already; emptying it makes it free again. An index of
        // -1 means that the failure came before a record was obtained.
        if (index >= 0) releaseSurface(registry[static_cast<size_t>(index)]);
        memoryerror("CreateRsmSpace");
    }
    return index;
}

// type and nfactors must be the ones the matrices were built with, since they give the number of
// rows to free. Null matrices are skipped.
extern "C" void rsmfreemats(const int* type, const int* nfactors, const int* nresponses,
                            double*** matrices) {
    if (!matrices) return;
    int rows = rowsOf(*type, *nfactors);
    for (int r = 0; r < *nresponses; ++r) {
        if (!matrices[r]) continue;
        for (int i = 0; i < rows; ++i) std::free(matrices[r][i]);
        std::free(matrices[r]);
    }
    std::free(matrices);
}

// Writes one value, or with response -1 one value per response in order.
extern "C" int rsmeval(const int* handle, const int* response, const double* point,
                       double* result) {
    ResponseSurface* s;
    if (!validSurface("rsmeval", handle, response, s)) return 0;
    // One fill serves all the responses, since the work vector depends on the point and not on the
    // coefficients.
    fillWork(*s, point, 0);
    forResponses(*s, *response, result, 1, [&](int r, double* out) { *out = valueOf(*s, r); });
    return 1;
}

extern "C" int rsmevald(const int* handle, const int* response, const int* axis,
                        const double* point, double* result) {
    ResponseSurface* s;
    if (!validSurface("rsmevald", handle, response, s)) return 0;
    if (!validAxis(*s, *axis)) {
        msgerr("\n\nCall to rsmevald with invalid axis direction %d\n", *axis);
        return 0;
    }
    // The fill must use the order of the derivative: firstDerivativeOf pairs its terms with
    // monomials one degree lower.
    fillWork(*s, point, 1);
    forResponses(*s, *response, result, 1,
                 [&](int r, double* out) { *out = firstDerivativeOf(*s, r, *axis); });
    return 1;
}

// axes holds two directions counted from 1, which may be equal; swapping them gives the same
// derivative.
extern "C" int rsmevald2(const int* handle, const int* response, const int* axes,
                         const double* point, double* result) {
    ResponseSurface* s;
    if (!validSurface("rsmevald2", handle, response, s)) return 0;
    if (!validAxis(*s, axes[0])) {
        msgerr("\n\nCall to rsmevald2 with invalid first axis direction %d\n", axes[0]);
        return 0;
    }
    if (!validAxis(*s, axes[1])) {
        msgerr("\n\nCall to rsmevald2 with invalid second axis direction %d\n", axes[1]);
        return 0;
    }
    fillWork(*s, point, 2);
    forResponses(*s, *response, result, 1,
                 [&](int r, double* out) { *out = secondDerivativeOf(*s, r, axes[0], axes[1]); });
    return 1;
}

extern "C" int rsmevalalld(const int* handle, const int* response, const double* point,
                           double* result) {
    ResponseSurface* s;
    if (!validSurface("rsmevalalld", handle, response, s)) return 0;
    fillWork(*s, point, 1);
    // The gradients lie one after another, so with 3 factors the second response starts at
    // result[3].
    forResponses(*s, *response, result, static_cast<size_t>(s->factors), [&](int r, double* out) {
        for (int a = 1; a <= s->factors; ++a) *out++ = firstDerivativeOf(*s, r, a);
    });
    return 1;
}

extern "C" int rsmevalalld2(const int* handle, const int* response, const double* point,
                            double* result) {
    ResponseSurface* s;
    if (!validSurface("rsmevalalld2", handle, response, s)) return 0;
    fillWork(*s, point, 2);
    int n = s->factors;
    // Pairs with b >= a are stored once. Three factors give 6 results per response: (1,1), (1,2),
    // (1,3), (2,2), (2,3), (3,3).
    size_t triangle = static_cast<size_t>(n) * (static_cast<size_t>(n) + 1) / 2;
    forResponses(*s, *response, result, triangle, [&](int r, double* out) {
        for (int a = 1; a <= n; ++a)
            for (int b = a; b <= n; ++b) *out++ = secondDerivativeOf(*s, r, a, b);
    });
    return 1;
}

extern "C" void rsmfree(const int* handle) {
    ResponseSurface* s = surfaceOf(handle);
    if (!s) {
        msgerr("\n\nCall to rsmfree with invalid index %d\n", *handle);
        return;
    }
    releaseSurface(*s);
}

// Ends the life of all handles, and numbering starts again from 0. Swapping with an empty vector
// returns the storage, which clear would keep. Clearing the flag lets the next rsminit register
// the cleanup again.
extern "C" void FreeAllRsm(void) {
    std::vector<ResponseSurface>().swap(registry);
    cleanupRegistered = false;
}
