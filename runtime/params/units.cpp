/*
 * Reads a units file into named domains of units and answers what factor and offset turn a value
 * in one unit, or in an expression of units, into another. Each line of the file becomes a Unit
 * inside the current UnitDomain; once the file is read, references between units are resolved and
 * the names are indexed. Queries load the database on first use, look a name up whole, and
 * otherwise split an expression into tokens whose factors TokenSearch works out from prefixes and
 * known units before the expression evaluator combines them. The database, the name index and the
 * set of name lengths are shared state that is filled and cleared together, since the index points
 * into the database.
 */
#include "params/units.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "params/binarytree.h"
#include "params/binarytreerecord.h"
#include "params/checkenvvar.h"
#include "params/getvalues.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct UnitDomain;

struct Unit {
    std::string name;
    // Null until addUnit places the unit in its domain; the cross-domain conversion relies on it
    // to reach the base unit.
    UnitDomain* domain = nullptr;
    // The conversion field as written, for example *0.001; empty for base units and for units
    // listed without a conversion, which GetUnitConvFactText reports as *1.
    std::string conversionText;
    // A value v in this unit is v * factor + offset in the base unit.
    double factor = 1.0;
    // With factor 1 and offset 273.15, a value of 20 becomes 293.15 in the base unit.
    double offset = 0.0;
    bool angleBracket = false;
    // Set for the unit read from the first unit line after a domain header.
    bool base = false;
    // Empty when a non-base line has neither four nor six fields; such a unit keeps a null
    // reference.
    std::string referenceName;
    // Filled by resolveReferences after the whole file is read; stays null when the name is found
    // neither in the unit's own domain nor in the bridged one.
    const Unit* reference = nullptr;
    // Base units only: a value v in the base unit is v * bridgeFactor + bridgeOffset in the
    // bridge unit, a unit of another domain.
    std::string bridgeName;
    // These describe the step out of the domain, so units of the domain that are not its base
    // cross over by converting to the base first.
    double bridgeFactor = 1.0;
    double bridgeOffset = 0.0;
};

struct UnitDomain {
    std::string name;
    // A deque, because push_back leaves the addresses of existing elements valid; baseUnit,
    // angleBracketUnit, the references and the name index all point at elements in here.
    std::deque<Unit> units;
    // When several units of a domain are written in angle brackets, the last one added is kept.
    const Unit* angleBracketUnit = nullptr;
    // Null when the domain's first unit line was refused; code that crosses domains has to test
    // for that.
    const Unit* baseUnit = nullptr;

    // Names are unique within a domain because addUnit drops repeats, so the first match is the
    // sole one. The comparison is case-sensitive.
    const Unit* find(std::string_view unitName) const {
        for (const Unit& unit : units)
            if (unit.name == unitName) return &unit;
        return nullptr;
    }
};

struct UnitsDatabase {
    std::string directory;
    std::string fileName;
    // A deque for the same reason as the units: each unit holds a pointer to its domain while
    // further domains are still being appended.
    std::deque<UnitDomain> domains;
};

namespace {

// Longest line accepted, in characters; a longer one is reported and skipped while reading goes
// on.
constexpr size_t kUnitsLine = 2047;
constexpr double kPi = 3.141592653589793;

std::unique_ptr<UnitsDatabase> database;
// The first unit of every name, and the lengths of the names, for the token search.
std::unordered_map<std::string, const Unit*> firstUnitNamed;
// Lets settle try just the lengths that occur among the names instead of every possible end of a
// piece.
std::set<size_t> nameLengths;
// Keeps repeated loads from registering the end handler again; freeAtEnd resets it so that a load
// after that registers anew.
bool cleanupRegistered = false;

void freeAtEnd(int, void*) {
    FreeUnitsDatabase();
    cleanupRegistered = false;
}

std::string warningLine(const std::string& line) {
    return kvn::format("Warning in ExtractUnitsFields.\nError in units file line is: '%s'",
                       line.c_str());
}

// The value of a conversion expression over M_PI; empty after a message.
bool evaluateConversion(const std::string& text, double& value, std::string& error) {
    // The names and the values in pi are matched by position, so both arrays must keep the same
    // order.
    const char* names[] = {"M_PI"};
    int index = expinit(text.c_str(), 1, names);
    const double pi[] = {kPi};
    // The finite test turns an overflow or a division by zero inside the expression into a failure
    // with a message.
    bool good = index >= 0 && expeval(&index, pi, &value) && std::isfinite(value);
    // An index obtained from expinit is given back whether or not the evaluation succeeded.
    if (index >= 0) expfree(&index);
    if (!good) error = kvn::format("\nUnable to evaluate expression '%s'", text.c_str());
    return good;
}

// The sign of an exponent (1e-3, 2.5E+4) belongs to its number.
bool isExponentSign(const std::string& field, size_t at) {
    // An exponent sign needs at least a digit or point and a letter before it. In *1e-3 the minus
    // is at 3, after e and 1, so it is part of the number; in *1.8+32 the plus follows 8 and
    // starts the offset.
    if (at < 2) return false;
    char letter = field[at - 1];
    char before = field[at - 2];
    return (letter == 'e' || letter == 'E' || letter == 'd' || letter == 'D') &&
           (std::isdigit(static_cast<unsigned char>(before)) || before == '.');
}

// A factor part (*expression or /expression) at the start, an offset part (+expression or
// -expression) at the start or after the factor part.
bool ExtractConvFactAndOffset(const std::string& field, double& factor, double& offset,
                              std::string& error) {
    factor = 1.0;
    offset = 0.0;
    if (field.empty()) {
        error = "Cannot extract conversion factor and offset, bad arguments.";
        return false;
    }
    // The search starts at 1; a parenthesis in first place is turned down by the form check below,
    // which wants an operator there.
    if (field.find('(', 1) != std::string::npos) {
        error = "Sorry, parenthesis are not supported in unit conversion expression.";
        return false;
    }
    size_t factorAt = field.find_first_of("*/");
    size_t offsetAt = std::string::npos;
    // Stops at the first sign that is not part of an exponent; that sign opens the offset part.
    for (size_t i = 0; i < field.size() && offsetAt == std::string::npos; ++i)
        if ((field[i] == '+' || field[i] == '-') && !isExponentSign(field, i)) offsetAt = i;
    // An operator behind the offset sign does not count as a factor part. For *1.8+32, factorAt is
    // 0 and offsetAt is 4, so both parts exist; for +2*3 the sign comes first and the validity
    // test then refuses the field because of the later asterisk.
    bool hasFactor =
        factorAt != std::string::npos && (offsetAt == std::string::npos || factorAt < offsetAt);
    // The field must open with its operator, so a bare number such as 5 is refused.
    bool valid = hasFactor ? factorAt == 0 : offsetAt == 0 && factorAt == std::string::npos;
    if (!valid) {
        error = kvn::format("'%s' is not a valid unit convertion factor. Check your units file.",
                            field.c_str());
        return false;
    }
    if (hasFactor) {
        // The factor text lies between the operator and the offset sign: for *1.8+32, end is 4 and
        // the three characters 1.8 are evaluated.
        size_t end = offsetAt == std::string::npos ? field.size() : offsetAt;
        double value = 0.0;
        if (!evaluateConversion(field.substr(1, end - 1), value, error)) return false;
        factor = field[0] == '*' ? value : 1.0 / value;
        // Catches a zero divisor: /4 gives 0.25, but /0 gives an infinite factor, which is
        // refused.
        if (!std::isfinite(factor)) {
            error = kvn::format("\nUnable to evaluate expression '%s'", field.c_str());
            return false;
        }
    }
    if (offsetAt != std::string::npos) {
        double value = 0.0;
        if (!evaluateConversion(field.substr(offsetAt + 1), value, error)) return false;
        offset = field[offsetAt] == '+' ? value : -value;
    }
    return true;
}

bool markerIs(const std::string& marker, std::string_view arrow) {
    return marker.size() == 2 || marker.compare(0, arrow.size(), arrow) == 0;
}

// One unit line of a domain; false with the error text when the line is skipped.
bool ExtractUnitsFields(const std::string& line, bool baseLine, Unit& unit, std::string& error) {
    std::vector<std::string_view> words = kvn::whitespaceFields(line);
    std::vector<std::string> fields(words.begin(), words.end());
    size_t n = fields.size();
    // Set in advance so that the plain refusals below return with a message; the paths that go on
    // to the conversion field clear it and leave the text to ExtractConvFactAndOffset.
    error = warningLine(line);
    if (n == 0 || n > 6) return false;
    unit.name = fields[0];
    if (unit.name.size() >= 2 && unit.name.front() == '<' && unit.name.back() == '>') {
        // Empty brackets leave no name to store.
        if (unit.name.size() == 2) return false;
        unit.name = unit.name.substr(1, unit.name.size() - 2);
        unit.angleBracket = true;
    }
    // A base line has one, three, four or six fields. With three, the last names the reference;
    // with four, the third and fourth are the bridge unit and the conversion to it; with six, a
    // marker and a reference follow these.
    if (baseLine) {
        unit.base = true;
        unit.referenceName = unit.name;
        if (n == 2 || n == 5) return false;
        if (n == 6 && !markerIs(fields[4], "=>")) return false;
        if (n == 3) unit.referenceName = fields[2];
        if (n == 6) unit.referenceName = fields[5];
        if (n >= 4) {
            unit.bridgeName = fields[2];
            error.clear();
            return ExtractConvFactAndOffset(fields[3], unit.bridgeFactor, unit.bridgeOffset, error);
        }
        return true;
    }
    // Other field counts still yield a usable unit: it keeps factor 1, offset 0, no conversion
    // text and no reference name.
    if (n != 4 && n != 6) return true;
    if (!markerIs(fields[1], "->")) {
        error = kvn::format("Warning in ExtractUnitsFieldsError.\nError in units file line is: %s",
                            line.c_str());
        return false;
    }
    if (n == 6 && !markerIs(fields[4], "=>")) {
        error = kvn::format("Warning in ExtractUnitsFields.\nError in units file line is: %s",
                            line.c_str());
        return false;
    }
    // With four fields the unit is its own reference; with six, the field after the second marker
    // names it.
    unit.referenceName = n == 6 ? fields[5] : unit.name;
    unit.conversionText = fields[3];
    error.clear();
    return ExtractConvFactAndOffset(fields[3], unit.factor, unit.offset, error);
}

// The first line that gives a name within a domain wins and later ones are dropped without a
// message. The unit's address is taken after it has been moved into the deque, because the
// parameter itself goes away on return.
void addUnit(UnitDomain& domain, Unit unit) {
    if (domain.find(unit.name)) return;
    unit.domain = &domain;
    domain.units.push_back(std::move(unit));
    const Unit* added = &domain.units.back();
    if (added->base) domain.baseUnit = added;
    if (added->angleBracket) domain.angleBracketUnit = added;
}

void readUnitsFile(FILE* file, const std::string& path) {
    auto report = [&path](const std::string& message, int number) {
        msgerr("%s\nLine %d of the units file '%s'.\n", message.c_str(), number, path.c_str());
    };
    UnitDomain* domain = nullptr;
    bool baseLine = false;
    bool first = true;
    std::string line;
    int number = 0;
    // Discards the domains read so far, so a refused file leaves an empty database rather than
    // half of one.
    auto refuse = [&path](const std::string& why) {
        msgerr("Can't read file '%s'\n%s", path.c_str(), why.c_str());
        database->domains.clear();
    };
    for (kvn::LineStatus status;
         (status = kvn::readWholeLine(file, line, kUnitsLine)) != kvn::LineStatus::End;) {
        ++number;
        if (status == kvn::LineStatus::NotText)
            return refuse(kvn::format(
                "Line %d holds a NUL character: the file is not a text file.\n", number));
        size_t end = line.find_last_not_of("\r\n");
        line.resize(end == std::string::npos ? 0 : end + 1);
        // On a line of blanks alone the search finds nothing and the erase removes the whole line,
        // which the next test then skips.
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.empty()) continue;
        // The first line with content must be a domain header; this rejects a file of another kind
        // before its lines are taken for units.
        if (first && line.compare(0, 1, "#") != 0) return refuse("");
        first = false;
        if (status == kvn::LineStatus::TooLong) {
            report(kvn::format("Warning in ExtractUnitsFields.\nThe line holds more than %d "
                               "characters.",
                               static_cast<int>(kUnitsLine)),
                   number);
            continue;
        }
        if (line[0] == '#') {
            std::string name = line.substr(1);
            size_t from = name.find_first_not_of(" \t");
            size_t to = name.find_last_not_of(" \t");
            name = from == std::string::npos ? std::string() : name.substr(from, to - from + 1);
            // Cleared first, so the units under a repeated domain name are still parsed and
            // reported on but stored nowhere, instead of being added to the preceding domain.
            domain = nullptr;
            bool duplicate = false;
            for (const UnitDomain& known : database->domains) duplicate |= known.name == name;
            if (!duplicate) {
                database->domains.emplace_back();
                // Stays valid while later domains are appended because the container is a deque.
                domain = &database->domains.back();
                domain->name = name;
            }
            baseLine = true;
            continue;
        }
        Unit unit;
        std::string error;
        bool read = ExtractUnitsFields(line, baseLine, unit, error);
        // The line just parsed uses up the base role even when it is refused; the next unit line
        // is then an ordinary one and the domain has no base unit.
        baseLine = false;
        if (!read) {
            report(error, number);
            continue;
        }
        if (domain) addUnit(*domain, std::move(unit));
    }
}

const Unit* findIn(const UnitDomain* domain, std::string_view name) {
    return domain ? domain->find(name) : nullptr;
}

// Gives the first domain, in file order, that holds the name.
const UnitDomain* domainOf(std::string_view name) {
    const Unit* unit = FindUnit(database.get(), std::string(name).c_str());
    return unit ? unit->domain : nullptr;
}

// Runs after reading because a reference may name a unit further down or in a later domain. The
// unit's own domain is searched first, then the domain that holds the bridge unit of its base; it
// uses FindUnit, so it does not depend on the name index.
void resolveReferences() {
    for (UnitDomain& domain : database->domains) {
        for (Unit& unit : domain.units) {
            if (unit.referenceName.empty() || unit.referenceName == unit.name) {
                if (!unit.referenceName.empty()) unit.reference = &unit;
                continue;
            }
            unit.reference = findIn(&domain, unit.referenceName);
            if (unit.reference) continue;
            const Unit* bridging = unit.base ? &unit : domain.baseUnit;
            const UnitDomain* other = bridging ? domainOf(bridging->bridgeName) : nullptr;
            // The unit's own domain has already been searched in vain, so a bridge that leads back
            // to it is ignored.
            if (other && other != &domain) unit.reference = findIn(other, unit.referenceName);
        }
    }
}

void indexNames() {
    for (const UnitDomain& domain : database->domains) {
        for (const Unit& unit : domain.units) {
            // emplace keeps an existing entry, so a name present in several domains maps to the
            // unit of the earliest one, the same that FindUnit returns.
            firstUnitNamed.emplace(unit.name, &unit);
            nameLengths.insert(unit.name.size());
        }
    }
}

// Costs one pointer test once a database exists, so the queries can call it each time.
void ensureLoaded() {
    LoadUnitsDatabase("$KVN");
}

const Unit* unitNamed(std::string_view name) {
    auto found = firstUnitNamed.find(std::string(name));
    return found == firstUnitNamed.end() ? nullptr : found->second;
}

// The factors of a token and of its pieces. Which pieces are known is settled first for
// every substring at once, from the right end of the token to its left, as bit rows: a
// piece is a unit, a prefix and a known piece, or a chain of known pieces (a piece that
// starts with d is never a chain). So a long unknown token costs its length times its splits,
// and the factor then follows the rules in their order through known pieces only.
class TokenSearch {
  public:
    // Bit e of row a stands for the piece from a up to but not including e. As e runs to n_
    // itself, a row needs n_ + 1 bits: 63 characters fit one word, 64 need two.
    explicit TokenSearch(std::string_view token)
        : token_(token), n_(token.size()), words_((n_ + 64) / 64), known_(n_ * words_),
          chained_(n_ * words_) {
        // Goes from right to left because settle(a) reads the rows of later starting points, which
        // must be complete by then.
        for (size_t a = n_; a-- > 0;) settle(a);
    }

    // The known test must come first: factorOf assumes that its piece can be resolved.
    bool factor(double& value) const {
        if (n_ == 0 || !known(0, n_)) return false;
        value = factorOf(0, n_);
        return true;
    }

  private:
    uint64_t* row(std::vector<uint64_t>& bits, size_t a) { return &bits[a * words_]; }

    // Adds the ends reachable from a to the row being built, which amounts to putting a prefix or
    // a unit in front of those pieces. At the end of the token there is no row, so nothing is
    // added.
    void merge(uint64_t* into, const std::vector<uint64_t>& bits, size_t a) const {
        if (a >= n_) return;
        for (size_t w = 0; w < words_; ++w) into[w] |= bits[a * words_ + w];
    }

    static void set(uint64_t* bits, size_t e) { bits[e / 64] |= uint64_t{1} << (e % 64); }

    // Answers false for empty or out-of-range pieces, so callers may probe right up to the end of
    // the token.
    bool known(size_t a, size_t e) const {
        if (a >= n_ || e <= a || e > n_) return false;
        return (known_[a * words_ + e / 64] >> (e % 64)) & 1;
    }

    // Near the end substr returns fewer characters, which then compare unequal; a must not exceed
    // the token's length.
    bool startsWith(size_t a, std::string_view text) const {
        return token_.substr(a, text.size()) == text;
    }

    bool isDegree(size_t a, size_t e) const {
        std::string_view piece = token_.substr(a, e - a);
        return piece == "degC" || piece == "degK";
    }

    // The single-letter prefix at a, or 0.
    double prefixAt(size_t a) const {
        switch (token_[a]) {
        case 'T':
            return 1e12;
        case 'G':
            return 1e9;
        case 'M':
            return 1e6;
        case 'k':
            return 1000.0;
        case 'h':
            // Before r the letter h is no prefix, so a piece starting with hr is not read as 100
            // times something starting with r.
            return a + 1 < n_ && token_[a + 1] == 'r' ? 0.0 : 100.0;
        case 'p':
            return 1e-12;
        case 'n':
            return 1e-9;
        case 'c':
            return 0.01;
        case 'm':
            return 0.001;
        default:
            return 0.0;
        }
    }

    // Fills both rows of a. The chain row gets each end reachable by one or more known pieces, the
    // known row the ends of single pieces; they are the same unless the piece starts with d. With
    // m as the sole unit, the token mm settles its second m first, then reaches end 2 from the
    // first m both as a prefix and as a chain.
    void settle(size_t a) {
        uint64_t* knownRow = row(known_, a);
        uint64_t* chainRow = row(chained_, a);
        std::vector<size_t> ends; // of the units, and the degree names, that start at a
        for (size_t length : nameLengths)
            if (length > 0 && a + length <= n_ && unitNamed(token_.substr(a, length)))
                ends.push_back(a + length);
        bool deci = token_[a] == 'd';
        // The degree names count as pieces even when the units file does not list them; a second
        // entry for the same end does no harm, as it sets the same bit.
        if (deci && a + 4 <= n_ && isDegree(a, a + 4)) ends.push_back(a + 4);
        for (size_t e : ends) set(chainRow, e);
        for (size_t e : ends) merge(chainRow, chained_, e);
        // For a starting d the known row takes units, degree names and d or da before a known
        // piece, but no chain of units. The chain row still records the chains, since a piece
        // further left may continue through them.
        if (deci) {
            for (size_t e : ends) set(knownRow, e);
            if (startsWith(a, "da")) merge(knownRow, known_, a + 2);
            merge(knownRow, known_, a + 1);
            merge(chainRow, known_, a);
            if (startsWith(a, "da")) merge(chainRow, chained_, a + 2);
            merge(chainRow, chained_, a + 1);
            return;
        }
        if (startsWith(a, "mu")) merge(chainRow, chained_, a + 2);
        if (prefixAt(a) != 0.0) merge(chainRow, chained_, a + 1);
        for (size_t w = 0; w < words_; ++w) knownRow[w] = chainRow[w];
    }

    // Call it for known pieces only. The order of the tests decides ambiguous pieces: a whole unit
    // name beats a prefix, and a prefix beats a chain. With m as the sole unit and factor 1, mm is
    // 0.001 * 1, not m times m.
    double factorOf(size_t a, size_t e) const {
        if (const Unit* unit = unitNamed(token_.substr(a, e - a))) return unit->factor;
        if (e - a > 2 && startsWith(a, "da") && known(a + 2, e)) return 10.0 * factorOf(a + 2, e);
        if (e - a > 2 && startsWith(a, "mu") && known(a + 2, e)) return 1e-6 * factorOf(a + 2, e);
        // No known test is needed here: a known d piece that is neither a unit nor a da piece is a
        // degree name or d before a known piece.
        if (token_[a] == 'd') return isDegree(a, e) ? 1.0 : 0.1 * factorOf(a + 1, e);
        double prefix = prefixAt(a);
        if (prefix != 0.0 && known(a + 1, e)) return prefix * factorOf(a + 1, e);
        // Tries the longest left part first and multiplies the factors of the two parts, both of
        // which must be known for the recursion to hold.
        for (size_t k = e - 1; k > a; --k)
            if (known(a, k) && known(k, e)) return factorOf(a, k) * factorOf(k, e);
        return 0.0;
    }

    // The declaration order matters: the constructor computes the length from the token, the words
    // from the length and the table sizes from both.
    std::string_view token_;
    size_t n_;
    size_t words_;
    std::vector<uint64_t> known_;
    std::vector<uint64_t> chained_;
};

// Equal names count as one domain even if no unit bears them. A name may occur in several domains,
// so each domain is asked for both rather than comparing the first finds.
bool inOneDomain(std::string_view a, std::string_view b) {
    if (a == b) return true;
    for (const UnitDomain& domain : database->domains)
        if (domain.find(a) && domain.find(b)) return true;
    return false;
}

// Reads the first character, so the token must not be empty; a lone sign is not a number.
bool isSignedDigits(const std::string& token) {
    size_t start = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (start == token.size()) return false;
    for (size_t i = start; i < token.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
    return true;
}

bool lettersOnly(const std::string& token) {
    for (char c : token)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

bool factorOfExpression(const char* expression, double* factor, double* offset) {
    std::string text = expression;
    // A whole unit name is the one case that sets the offset; for a composed expression the
    // caller's offset stays as it was.
    if (const Unit* unit = unitNamed(text)) {
        *factor = unit->factor;
        *offset = unit->offset;
        return true;
    }
    std::vector<std::string> tokens;
    for (size_t at = 0; at <= text.size();) {
        size_t cut = text.find_first_of("*/()", at);
        if (cut == std::string::npos) cut = text.size();
        std::string token = text.substr(at, cut - at);
        at = cut + 1;
        // Signed integers are left for the evaluator and need no factor. In m*s**-2 the empty
        // piece between the asterisks and the -2 are skipped, leaving m and s.
        if (token.empty() || isSignedDigits(token)) continue;
        // Each name is handed to the evaluator once, however often it occurs.
        bool seen = false;
        for (const std::string& earlier : tokens) seen |= earlier == token;
        if (!seen) tokens.push_back(token);
    }
    // Also reached for an empty expression and for one of integers alone, such as 1/2.
    if (tokens.empty()) {
        msgerr("\nUnable to extract any token from '%s'", expression);
        return false;
    }
    // Refuses tokens that mix in digits or points, such as m2 or 2.5, before any factor is looked
    // up.
    for (const std::string& token : tokens) {
        if (!lettersOnly(token)) {
            msgerr("\nToken '%s' is invalid in expression: '%s'", token.c_str(), expression);
            return false;
        }
    }
    // factors and names run parallel to tokens, and names points into its strings, so tokens must
    // not change from here on.
    std::vector<double> factors(tokens.size());
    std::vector<const char*> names;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!GetTokenConvFact(tokens[i].c_str(), &factors[i])) {
            msgerr("\nUnable to find conversion factor for token '%s'", tokens[i].c_str());
            return false;
        }
        names.push_back(tokens[i].c_str());
    }
    // The evaluator computes with the factors in place of the names: km/hr, with m of factor 1 and
    // hr of 3600, becomes 1000 / 3600, about 0.2778.
    int index = expinit(expression, static_cast<int>(names.size()), names.data());
    double value = 0.0;
    bool good = index >= 0 && expeval(&index, factors.data(), &value) && std::isfinite(value);
    if (index >= 0) expfree(&index);
    if (!good) {
        msgerr("\nUnable to evaluate expression '%s'", expression);
        return false;
    }
    *factor = value;
    return true;
}

} // namespace

extern "C" void LoadUnitsDatabase(const char* directory) {
    // While a database exists the directory argument has no effect; FreeUnitsDatabase has to come
    // first to load from elsewhere.
    if (database) return;
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeAtEnd, nullptr);
    }
    try {
        // Created before the file is opened, so a failed load leaves an empty database and later
        // queries do not repeat the attempt and its message.
        database = std::make_unique<UnitsDatabase>();
        database->directory = directory ? directory : "$KVN";
        database->fileName = "KVN.units";
        // A units file in the working directory takes precedence over the one in the given
        // directory.
        std::string path = "./" + database->fileName;
        kvn::OpenFile file(std::fopen(path.c_str(), "r"));
        if (!file) {
            path = database->directory + "/" + database->fileName;
            char* expanded = nullptr;
            checkenvvar(path.c_str(), &expanded);
            // The expanded text is copied into path before its heap string is released; without an
            // expansion the path stays as written.
            if (expanded) path = expanded;
            std::free(expanded);
            file.reset(std::fopen(path.c_str(), "r"));
        }
        if (!file) {
            msgerr("Can't open file '%s'\n", path.c_str());
            return;
        }
        std::string refusal = kvn::refusedTextStart(file.get(), path);
        if (!refusal.empty()) {
            msgerr("Can't read file '%s'\n%s\n", path.c_str(), refusal.c_str());
            return;
        }
        readUnitsFile(file.get(), path);
        // Both steps store pointers to units, so they come after the last unit has been added.
        resolveReferences();
        indexNames();
    } catch (const std::bad_alloc&) {
        memoryerror("LoadUnitsDatabase");
    }
}

// Invalidates each Unit pointer and conversion text handed out earlier. The next query loads the
// file again.
extern "C" void FreeUnitsDatabase(void) {
    database.reset();
    firstUnitNamed.clear();
    nameLengths.clear();
}

// Searches the database it is given and loads nothing, so a null database simply yields null.
extern "C" const Unit* FindUnit(const UnitsDatabase* units, const char* name) {
    if (!units || !name) return nullptr;
    for (const UnitDomain& domain : units->domains)
        if (const Unit* unit = domain.find(name)) return unit;
    return nullptr;
}

// The text belongs to the unit, so the caller must not free it or use it after the database is
// released.
extern "C" const char* GetUnitConvFactText(const Unit* unit) {
    if (!unit || unit->conversionText.empty()) return "*1";
    return unit->conversionText.c_str();
}

extern "C" int GetTokenConvFact(const char* token, double* factor) {
    ensureLoaded();
    if (!token) return 0;
    std::string_view text(token);
    // Bounds the tables of TokenSearch, whose size grows with the square of the token's length.
    if (text.size() > static_cast<size_t>(kvn::kMaxExpressionLength)) return 0;
    double value = 0.0;
    try {
        if (!TokenSearch(text).factor(value)) return 0;
    } catch (const std::bad_alloc&) {
        memoryerror("GetTokenConvFact");
    }
    if (factor) *factor = value;
    return 1;
}

extern "C" int GetConvFact(const char* expression, double* factor, double* offset) {
    double f = 1.0, o = 0.0;
    // A failing call thus leaves factor 1 and offset 0 in the caller's variables; the results
    // replace them on success.
    if (factor) *factor = f;
    if (offset) *offset = o;
    ensureLoaded();
    bool good;
    try {
        good = factorOfExpression(expression ? expression : "", &f, &o);
    } catch (const std::bad_alloc&) {
        memoryerror("GetConvFact");
    }
    if (!good) return 0;
    if (factor) *factor = f;
    if (offset) *offset = o;
    return 1;
}

extern "C" int AreUnitsInSameDomain(const char* unitA, const char* unitB) {
    ensureLoaded();
    if (!unitA || !unitB) return 0;
    return inOneDomain(unitA, unitB) ? 1 : 0;
}

extern "C" int GetConvFactUnitToUnit(const char* unitA, const char* unitB, double* factor,
                                     double* offset) {
    ensureLoaded();
    const char* a = unitA ? unitA : "";
    const char* b = unitB ? unitB : "";
    double f = 1.0, o = 0.0;
    const Unit* ua = FindUnit(database.get(), a);
    const Unit* ub = FindUnit(database.get(), b);
    // The bridge is taken when both are plain unit names that share no domain; expressions and
    // unknown names go through GetConvFact below.
    if (ua && ub && !inOneDomain(a, b)) {
        const Unit* bridging = ua->base ? ua : ua->domain->baseUnit;
        const UnitDomain* target = nullptr;
        // The target must hold both the bridge unit and B, as the last steps convert within that
        // one domain; if several qualify, the last is used.
        if (bridging && !bridging->bridgeName.empty())
            for (const UnitDomain& domain : database->domains)
                if (domain.find(bridging->bridgeName) && domain.find(b)) target = &domain;
        if (!target) {
            msgerr("No bridge from domains '%s' to '%s'\n", ua->domain->name.c_str(),
                   ub->domain->name.c_str());
            return 0;
        }
        // From A to its base, over the bridge into the bridge unit, from there to the base of
        // B's domain, and on to B.
        const Unit* bridge = target->find(bridging->bridgeName);
        // Looked up again in the target, because ub is the first unit of that name and may belong
        // to another domain.
        const Unit* into = target->find(b);
        double bf = bridging->bridgeFactor, bo = bridging->bridgeOffset;
        // Multiplying out the steps gives the part that scales with the value and the constant
        // part. With A's factor 2, bridge 3 and offset 1, bridge unit 4, B 8 and other offsets 0,
        // f is 3 and o is 0.5; a value of 1 passes through 2, 7 and 28 to 3.5.
        f = ua->factor * bf * bridge->factor / into->factor;
        o = ((ua->offset * bf + bo) * bridge->factor + bridge->offset - into->offset) /
            into->factor;
    } else {
        double fa = 1.0, oa = 0.0, fb = 1.0, ob = 0.0;
        if (!GetConvFact(a, &fa, &oa) || !GetConvFact(b, &fb, &ob)) {
            msgerr("\nUnable to convert from unit '%s' to unit '%s'\n", a, b);
            return 0;
        }
        // A units file may give a factor of zero, which cannot be divided by.
        if (fb == 0.0) {
            msgerr("\nNull scale factor to convert unit '%s' to SI units.\n", b);
            return 0;
        }
        // Both units lead to the base: a * fa + oa = b * fb + ob, solved for b. From factor 1,
        // offset 273.15 to factor 5/9, offset 255.372, f is 1.8 and o about 32.
        f = fa / fb;
        o = (oa - ob) / fb;
    }
    // Unlike GetConvFact, this leaves the caller's variables untouched on failure.
    if (factor) *factor = f;
    if (offset) *offset = o;
    return 1;
}

// Does not load the file; null before the first load and after FreeUnitsDatabase.
const UnitsDatabase* kvn::unitsDatabase() {
    return database.get();
}
