/*
 * Builds the Markdown reference page of a type library and checks beforehand that the library has
 * the texts the page needs. checkReference comes first: it counts the arguments the texts explain
 * against the declared kinds, and writeReference relies on those counts when it pairs each text
 * with its kinds. Both go through kindsLines, so they see a type's functions in the same order.
 * The page is gathered as a list of paragraphs and joined at the end, which is why no paragraph
 * carries its own trailing line break.
 */
#include "reference.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace modelgen {

namespace {

// One kinds line of a type beside the texts that explain it. The members after the two words are
// references into the TypeDecl, so a KindsLine must not outlive the type it was made from.
struct KindsLine {
    const char* word;     // as the description writes it
    const char* function; // the suffix of the function's name
    // Unset means that the type declares no such line; set but empty means a function that takes
    // the instance number alone.
    const std::optional<std::vector<Port>>& ports;
    const std::vector<ArgDoc>& texts;
    const Location& where;
};

std::vector<KindsLine> kindsLines(const TypeDecl& type) {
    return {{"check", "_check", type.check, type.doc.check, type.doc.checkWhere},
            {"calc", "_calc", type.calc, type.doc.calc, type.doc.calcWhere},
            {"outputs", "_outputs", type.outputs, type.doc.outputs, type.doc.outputsWhere}};
}

// One text may cover several consecutive arguments, so the counts are summed, not the texts:
// counts 1, 3 and 1 explain 5 arguments.
size_t explained(const std::vector<ArgDoc>& texts) {
    size_t count = 0;
    for (const ArgDoc& text : texts) count += static_cast<size_t>(text.count);
    return count;
}

// The anchor a Markdown heading gets: lower case, blanks as '-', other punctuation dropped.
std::string anchor(const std::string& heading) {
    std::string out;
    for (char c : heading) {
        // std::isalnum and std::tolower are undefined for negative values, which a plain char can
        // hold for bytes outside ASCII.
        unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '-')
            out += static_cast<char>(std::tolower(byte));
        else if (c == ' ')
            out += '-';
    }
    return out;
}

// The families in the order in which the library first names them, each with its types.
std::vector<std::pair<std::string, std::vector<const TypeDecl*>>>
byFamily(const Description& library) {
    std::vector<std::pair<std::string, std::vector<const TypeDecl*>>> families;
    for (const TypeDecl& type : library.types) {
        // A linear search keeps the order of first appearance, which a sorted map would lose, and
        // gathers a family whose types are scattered over the library.
        auto found = families.begin();
        while (found != families.end() && found->first != type.doc.family) ++found;
        if (found == families.end()) {
            families.push_back({type.doc.family, {}});
            // push_back may have moved the elements, so the iterator is taken anew.
            found = families.end() - 1;
        }
        // The pointers lead into library.types, so the library must stay alive and unchanged while
        // the result is used.
        found->second.push_back(&type);
    }
    return families;
}

// The table of kinds below is plain text, not made from kindName, so a kind that is added or
// renamed needs its row changed here too.
const char* const kIntroduction = R"(# The library types

Every submodel type of the component libraries, as `models/library.kvn` declares it for the
model descriptions (`models/README.md` explains the description format). This page is written
from that file, where each type's texts stand beside the kinds of its arguments; edit them
there and write the page again with `cmake --build build --target library-reference` (which
runs `kvn-modelgen --reference -o docs/library-types.md models/library.kvn`). The generator
refuses a library in which a type lacks its family, its description or the text of an
argument, and a test compares this page with what it writes.

A model calls each instance's check once, before the run, and its calculation in its
evaluation rows; a type without a calculation is check-only, and the model writes its
equations as inline statements. The arguments are those after the instance number, in order.
Their kinds, as the generator checks them:

| kind | the argument |
| --- | --- |
| `in` | a slot of the store the call reads and leaves as it is, except a state whose text says when the calculation sets it |
| `out` | a slot the call writes |
| `inout` | a slot the call reads and writes (a held value, a discrete variable) |
| `deriv` | the derivative of a state, written |
| `inoutderiv` | the derivative of a state, read before it is written |
| `vec` | the vector buffer after the store |
| `constant` | an integer constant of the model (a count or a size) |
| `rp`, `ip`, `tp` | the instance's real, integer and text parameters from the data file |
| `rs`, `is` | the instance's real and integer stores, kept between calls |
| `value` | a start value the check reads or sets (a state, a slot, a discrete variable) |
| `flag` | the working flag: the evaluation mode in, a discontinuity out |
| `t` | the evaluation time, s |
| `zero` | an integer set to 0 before the call |

The unit is that of the value as the argument holds it, `-` where it has none; a block's
text names its elements with theirs. An activity output holds an energy, in J: the running
integral of the magnitude of a power, which the calculation adds to in a run with energy
activity (the sixteenth value of the simulation-parameter file) and leaves alone otherwise.)";

// Walks the ports in step with the texts; the counts must not add up to more than the ports.
// Counts 1, 3 and 1 give rows numbered 1, 2-4 and 5, the middle one with its kind followed by *3.
std::string argumentTable(const std::vector<Port>& ports, const std::vector<ArgDoc>& texts) {
    std::ostringstream out;
    out << "| # | argument | unit | kind | meaning |\n| --- | --- | --- | --- | --- |";
    size_t position = 0;
    for (const ArgDoc& text : texts) {
        // The number of the group's last argument counted from 1, which is also the index from 0
        // of the next group's first port.
        size_t last = position + static_cast<size_t>(text.count);
        out << "\n| " << position + 1;
        if (text.count > 1) out << "-" << last;
        // The kind shown for a whole group is that of its first port.
        out << " | " << text.name << " | " << text.unit << " | `" << kindName(ports[position]);
        if (text.count > 1) out << "*" << text.count;
        out << "` | " << text.meaning << " |";
        position = last;
    }
    return out.str();
}

// The type's section as paragraphs: heading, description, header and stores, then a table per
// function.
std::vector<std::string> typeSection(const TypeDecl& type) {
    // The contents link to the anchor of the bare type code, so the heading must hold nothing
    // else.
    std::vector<std::string> paragraphs = {"### " + type.code, type.doc.about};
    std::string header = "Header `" + type.header + "`";
    if (type.rs || type.is) {
        header += "; every instance keeps";
        if (type.rs) header += " " + std::to_string(type.rs) + " real" + (type.is ? " and" : "");
        if (type.is) header += " " + std::to_string(type.is) + " integer";
        // The noun follows the total: 1 real entry alone is singular, 1 real and 1 integer are
        // plural.
        header += type.rs + type.is == 1 ? " store entry" : " store entries";
    }
    paragraphs.push_back(header + ".");
    const std::string code = lowerCase(type.code);
    // A type without a check line still gets a sentence about its check, whereas a missing
    // calculation is reported as absent after the loop and missing outputs are passed over.
    if (!type.check)
        paragraphs.push_back("The check, `" + code + "_check`, takes the instance number alone.");
    for (const KindsLine& line : kindsLines(type)) {
        if (!line.ports) continue;
        const std::string function = "`" + code + line.function + "`";
        if (line.ports->empty()) {
            paragraphs.push_back(function + " takes the instance number alone.");
        } else {
            paragraphs.push_back(function + ":");
            paragraphs.push_back(argumentTable(*line.ports, line.texts));
        }
    }
    if (!type.calc)
        paragraphs.push_back(
            "No calculation: the model writes the type's equations as inline statements.");
    return paragraphs;
}

} // namespace

bool checkReference(const Description& library, Diagnostics& diagnostics) {
    // The diagnostics may already hold errors, so the result depends only on those added here.
    int before = diagnostics.errors();
    for (const TypeDecl& type : library.types) {
        if (type.doc.family.empty())
            diagnostics.error(type.where, "type " + type.code +
                                              " belongs to no family: write a 'family' line "
                                              "above it");
        if (type.doc.about.empty())
            diagnostics.error(type.where,
                              "type " + type.code + " has no 'about' line that says what it is");
        for (const KindsLine& line : kindsLines(type)) {
            if (!line.ports) continue;
            // Because texts are matched in order, the count explained is also the index of the
            // first argument without one: with 3 of 5 explained, the message names argument 4 and
            // the kind at index 3.
            size_t have = explained(line.texts), want = line.ports->size();
            if (have < want)
                diagnostics.error(line.where, "the " + std::string(line.word) + " line of " +
                                                  type.code + " has " + std::to_string(want) +
                                                  " argument" + (want == 1 ? "" : "s") +
                                                  " and 'arg' lines for " + std::to_string(have) +
                                                  ": argument " + std::to_string(have + 1) + " (" +
                                                  kindName((*line.ports)[have]) + ") has no text");
        }
    }
    return diagnostics.errors() == before;
}

std::string writeReference(const Description& library) {
    std::vector<std::string> paragraphs = {kIntroduction, "## Contents"};
    // The same grouping drives the contents and the sections, so both follow one order.
    const auto families = byFamily(library);
    std::string contents;
    for (const auto& [family, types] : families) {
        contents += (contents.empty() ? "" : "\n") + std::string("- [") + family + "](#" +
                    anchor(family) + "):";
        // A blank comes before the first link of a family and a comma before each later one.
        const char* separator = " ";
        for (const TypeDecl* type : types) {
            contents += separator + ("[" + type->code + "](#" + anchor(type->code) + ")");
            separator = ", ";
        }
    }
    paragraphs.push_back(contents);
    for (const auto& [family, types] : families) {
        paragraphs.push_back("## " + family);
        for (const TypeDecl* type : types)
            for (std::string& paragraph : typeSection(*type)) paragraphs.push_back(paragraph);
    }
    std::string page;
    // Markdown needs the blank line between paragraphs, or a table would run into the text around
    // it.
    for (const std::string& paragraph : paragraphs)
        page += (page.empty() ? "" : "\n\n") + paragraph;
    return page + "\n";
}

} // namespace modelgen
