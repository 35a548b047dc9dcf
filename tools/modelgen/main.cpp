// kvn-modelgen: writes the generated C++ of one model program from its description, or the
// reference page of a type library.
//   kvn-modelgen [--form implicit|explicit] [--depfile FILE] -o OUTPUT DESCRIPTION
//   kvn-modelgen --reference -o PAGE LIBRARY
// Faults of the description are reported as FILE:LINE: error: ..., and the exit code is 1.
#include "analysis.h"
#include "description.h"
#include "emit.h"
#include "reference.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: kvn-modelgen [--form implicit|explicit] [--depfile FILE] -o OUTPUT "
                 "DESCRIPTION\n"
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

int writeReferencePage(const std::string& library, const std::string& output) {
    modelgen::Diagnostics diagnostics;
    modelgen::Description d;
    if (modelgen::readLibrary(library, d, diagnostics) && !diagnostics.errors())
        modelgen::checkReference(d, diagnostics);
    for (const std::string& message : diagnostics.messages()) std::cerr << message << "\n";
    if (diagnostics.errors()) {
        std::cerr << library << ": " << diagnostics.errors() << " error"
                  << (diagnostics.errors() > 1 ? "s" : "") << "; no reference written\n";
        std::remove(output.c_str());
        return 1;
    }
    if (!writeIfChanged(output, modelgen::writeReference(d))) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string output, depfile, description, form;
    bool reference = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--reference") {
            reference = true;
        } else if ((arg == "-o" || arg == "--depfile" || arg == "--form") && i + 1 < argc) {
            (arg == "-o" ? output : arg == "--depfile" ? depfile : form) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && description.empty()) {
            description = arg;
        } else {
            return usage();
        }
    }
    if (output.empty() || description.empty()) return usage();
    if (!form.empty() && form != "implicit" && form != "explicit") return usage();
    if (reference) {
        if (!form.empty() || !depfile.empty()) return usage();
        return writeReferencePage(description, output);
    }

    modelgen::Diagnostics diagnostics;
    modelgen::Description d;
    modelgen::Analysis analysis;
    if (modelgen::readDescription(description, d, diagnostics) && !diagnostics.errors()) {
        if (!form.empty() && (form == "implicit") != (d.form == modelgen::Form::Implicit))
            diagnostics.error(
                d.where,
                "the description is of the " +
                    std::string(d.form == modelgen::Form::Implicit ? "implicit" : "explicit") +
                    " form, and the program is built from the " + form + " template");
        else
            modelgen::analyse(d, analysis, diagnostics);
    }
    for (const std::string& message : diagnostics.messages()) std::cerr << message << "\n";
    if (diagnostics.errors()) {
        std::cerr << description << ": " << diagnostics.errors() << " error"
                  << (diagnostics.errors() > 1 ? "s" : "") << "; no model code written\n";
        std::remove(output.c_str());
        return 1;
    }
    if (!writeIfChanged(output, modelgen::emitModel(d, analysis, description))) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::string text = escapeForMake(output) + ":";
        for (const std::string& file : d.files) text += " " + escapeForMake(file);
        if (!writeIfChanged(depfile, text + "\n")) {
            std::cerr << depfile << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}
