// kvn-modelgen: writes the generated C++ of one model program from its description, or the
// reference page of a type library.
//   kvn-modelgen [--form implicit|explicit] [--model NAME] [--library FILE]... [--depfile FILE]
//                -o OUTPUT DESCRIPTION
//   kvn-modelgen --reference -o PAGE LIBRARY
// --model names the program, which the description's 'model' line must name; each --library
// is a file of type declarations that a description may include, so that a type it lacks is
// reported with the include that declares it.
// Faults of the description are reported as FILE:LINE: error: ..., and the exit code is 1.
#include "analysis.h"
#include "description.h"
#include "emit.h"
#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr
        << "usage: kvn-modelgen [--form implicit|explicit] [--model NAME] [--library FILE]... "
           "[--depfile FILE] -o OUTPUT DESCRIPTION\n"
           "       kvn-modelgen --reference -o PAGE LIBRARY\n";
    return 2;
}

// Rewrites the file only when its text changes, so that an unchanged model is not rebuilt.
bool writeIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

std::string escapeForMake(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

// Prints the diagnostics; on errors removes the stale output, says what was not written and
// returns true.
bool reportFaults(const modelgen::Diagnostics& diagnostics, const std::string& source,
                  const char* product, const std::string& output) {
    for (const std::string& message : diagnostics.messages()) std::cerr << message << "\n";
    if (!diagnostics.errors()) return false;
    std::cerr << source << ": " << diagnostics.errors() << " error"
              << (diagnostics.errors() > 1 ? "s" : "") << "; no " << product << " written\n";
    std::remove(output.c_str());
    return true;
}

bool written(const std::string& path, const std::string& text) {
    if (writeIfChanged(path, text)) return true;
    std::cerr << path << ": cannot be written\n";
    return false;
}

int writeReferencePage(const std::string& library, const std::string& output) {
    modelgen::Diagnostics diagnostics;
    modelgen::Description d;
    if (modelgen::readLibrary(library, d, diagnostics) && !diagnostics.errors())
        modelgen::checkReference(d, diagnostics);
    if (reportFaults(diagnostics, library, "reference", output)) return 1;
    return written(output, modelgen::writeReference(d)) ? 0 : 1;
}

std::filesystem::path normalPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal();
}

// The types of each library the description does not read already, with the file name its
// include line would give (relative to the description's folder).
modelgen::LibraryIncludes includable(const std::vector<std::string>& libraries,
                                     const modelgen::Description& d,
                                     const std::string& description) {
    modelgen::LibraryIncludes out;
    std::vector<std::filesystem::path> read;
    for (const std::string& file : d.files) read.push_back(normalPath(file));
    const std::filesystem::path folder = normalPath(description).parent_path();
    for (const std::string& library : libraries) {
        std::filesystem::path path = normalPath(library);
        if (std::find(read.begin(), read.end(), path) != read.end()) continue;
        std::filesystem::path include = path.lexically_relative(folder);
        if (include.empty()) include = path;
        for (const std::string& code : modelgen::libraryTypes(library))
            out.emplace(code, include.generic_string());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string output, depfile, description, form, program;
    std::vector<std::string> libraries;
    bool reference = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--reference") {
            reference = true;
        } else if ((arg == "-o" || arg == "--depfile" || arg == "--form" || arg == "--model") &&
                   i + 1 < argc) {
            (arg == "-o"          ? output
             : arg == "--depfile" ? depfile
             : arg == "--form"    ? form
                                  : program) = argv[++i];
        } else if (arg == "--library" && i + 1 < argc) {
            libraries.push_back(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && description.empty()) {
            description = arg;
        } else {
            return usage();
        }
    }
    if (output.empty() || description.empty()) return usage();
    if (!form.empty() && form != "implicit" && form != "explicit") return usage();
    if (reference) {
        if (!form.empty() || !depfile.empty() || !program.empty() || !libraries.empty())
            return usage();
        return writeReferencePage(description, output);
    }

    modelgen::Diagnostics diagnostics;
    modelgen::Description d;
    modelgen::Analysis analysis;
    if (modelgen::readDescription(description, d, diagnostics) && !diagnostics.errors()) {
        if (!program.empty() && d.name != program)
            diagnostics.error(d.where, "the description is of the model " + d.name +
                                           ", and the program is " + program +
                                           " (the 'model' line names the program)");
        if (!form.empty() && (form == "implicit") != (d.form == modelgen::Form::Implicit))
            diagnostics.error(
                d.where,
                "the description is of the " +
                    std::string(d.form == modelgen::Form::Implicit ? "implicit" : "explicit") +
                    " form, and the program is built from the " + form + " template");
        else
            modelgen::analyse(d, analysis, diagnostics, includable(libraries, d, description));
    }
    if (reportFaults(diagnostics, description, "model code", output)) return 1;
    if (!written(output, modelgen::emitModel(d, analysis, description))) return 1;
    if (!depfile.empty()) {
        std::string text = escapeForMake(output) + ":";
        for (const std::string& file : d.files) text += " " + escapeForMake(file);
        if (!written(depfile, text + "\n")) return 1;
    }
    return 0;
}
