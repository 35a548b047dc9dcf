/*
 * Builds one table of run file names from the program name and an optional suffix, then hands out
 * C strings that point into it. setrunfilenames has to come first; until then the name getters
 * return null. The table owns the strings, so a pointer from a getter can go stale once the table
 * is rebuilt or a name in it is replaced. A separate reload flag makes the data, gp and gp2
 * getters answer with a second set of names. The library version check stands apart from this
 * state.
 */
#include "engine/runfilenames.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

namespace {

struct RunFileNames {
    std::string model;
    std::optional<std::string> suffix;
    std::string state, ssf, sim, la, jac;
    std::string param, results, data, gp, gp2, err;
    std::string dataReload, gpReload, gp2Reload;
};

std::optional<RunFileNames> names;
int reload = 0;
std::string reloadExtension = "rld";

// With model "pump", extension "data" and suffix "3" this gives "pump.data.3"; without a suffix it
// gives "pump.data".
std::string perRun(const std::string& model, const char* extension,
                   const std::optional<std::string>& suffix) {
    std::string name = model + "." + extension;
    if (suffix) name += "." + *suffix;
    return name;
}

// Derived from the data, gp and gp2 names, so it has to run again whenever those change, as
// clearbatchfilenames does.
void buildReloadNames(RunFileNames& table) {
    table.dataReload = table.data + "." + reloadExtension;
    table.gpReload = table.gp + "." + reloadExtension;
    table.gp2Reload = table.gp2 + "." + reloadExtension;
}

// Everything is built in a local table and moved into place last, so a failed allocation leaves
// the former names whole.
void buildNames(const char* programName, const char* suffix) {
    RunFileNames table;
    table.model = programName;
    // The size test keeps the subtraction from wrapping on short names. "pump.exe" becomes "pump";
    // the match is case-sensitive.
    if (table.model.size() >= 4 && table.model.compare(table.model.size() - 4, 4, ".exe") == 0)
        table.model.resize(table.model.size() - 4);
    if (suffix) table.suffix = std::string(suffix);
    const std::string& m = table.model;
    // These five names carry no suffix, so runs of one model with different suffixes share them.
    table.state = m + ".state";
    table.ssf = m + ".ssf";
    table.sim = m + ".sim";
    table.la = m + ".la";
    table.jac = m + ".jac";
    table.param = perRun(m, "param", table.suffix);
    table.results = perRun(m, "results", table.suffix);
    table.data = perRun(m, "data", table.suffix);
    table.gp = perRun(m, "gp", table.suffix);
    table.gp2 = perRun(m, "gp2", table.suffix);
    table.err = perRun(m, "err", table.suffix);
    buildReloadNames(table);
    names = std::move(table);
}

} // namespace

extern "C" void setrunfilenames(const char* programName, const char* suffix) {
    if (!programName) return;
    // The first names stand against later calls without a suffix; a call with a suffix rebuilds
    // the whole table.
    if (names && !suffix) return;
    // The per-run files stay in the run's folder: a suffix cannot lead elsewhere.
    if (suffix && std::strchr(suffix, '/')) {
        msgprint(stderr, "Batch run has invalid extension. \n");
        msgprint(stderr, "The suffix '%s' holds a path separator.\n", suffix);
        terminaterun(1);
    }
    try {
        buildNames(programName, suffix);
    } catch (const std::bad_alloc&) {
        terminaterun(1);
    }
}

extern "C" const char* getmodelname(void) {
    return names ? names->model.c_str() : nullptr;
}

// Null means either no names yet or no suffix; isbatchrun relies on this to tell a batch run.
extern "C" const char* getbatchsuffix(void) {
    return names && names->suffix ? names->suffix->c_str() : nullptr;
}

extern "C" const char* getstatename(void) {
    return names ? names->state.c_str() : nullptr;
}
extern "C" const char* getssfname(void) {
    return names ? names->ssf.c_str() : nullptr;
}
extern "C" const char* getsimname(void) {
    return names ? names->sim.c_str() : nullptr;
}
extern "C" const char* getlaname(void) {
    return names ? names->la.c_str() : nullptr;
}
extern "C" const char* getjacname(void) {
    return names ? names->jac.c_str() : nullptr;
}
extern "C" const char* getparamname(void) {
    return names ? names->param.c_str() : nullptr;
}
extern "C" const char* getresultsname(void) {
    return names ? names->results.c_str() : nullptr;
}
extern "C" const char* geterrname(void) {
    return names ? names->err.c_str() : nullptr;
}

extern "C" const char* getdataname(void) {
    if (!names) return nullptr;
    return (reload == 1 ? names->dataReload : names->data).c_str();
}

extern "C" const char* getgpname(void) {
    if (!names) return nullptr;
    return (reload == 1 ? names->gpReload : names->gp).c_str();
}

extern "C" const char* getgp2name(void) {
    if (!names) return nullptr;
    return (reload == 1 ? names->gp2Reload : names->gp2).c_str();
}

extern "C" void setreload(void) {
    reload = 1;
}
extern "C" int getreload(void) {
    return reload;
}

// The error code overload keeps a file that is absent or cannot be removed from throwing. Clearing
// the flag afterwards turns the getters back to the plain names.
extern "C" void deletereloadfiles(void) {
    if (reload != 1 || !names) return;
    std::error_code ignored;
    std::filesystem::remove(names->dataReload, ignored);
    std::filesystem::remove(names->gpReload, ignored);
    std::filesystem::remove(names->gp2Reload, ignored);
    reload = 0;
}

// Only the data, gp and gp2 names lose the suffix. The param, results and err names keep it, and
// getbatchsuffix still reports it.
extern "C" void clearbatchfilenames(void) {
    if (!names) return;
    names->gp = names->model + ".gp";
    names->data = names->model + ".data";
    names->gp2 = names->model + ".gp2";
    buildReloadNames(*names);
}

// The caller's pointer must be null or come from malloc, since it is reallocated. The result
// counts the terminator, so "rld" gives 4; on failure it is 0 and the caller's buffer is
// untouched.
extern "C" int getreloadext(char** text) {
    char* grown = static_cast<char*>(std::realloc(*text, reloadExtension.size() + 1));
    if (!grown) return 0;
    std::memcpy(grown, reloadExtension.c_str(), reloadExtension.size() + 1);
    *text = grown;
    return static_cast<int>(reloadExtension.size() + 1);
}

extern "C" int CheckLibraryVersion(const char* requested) {
    if (!requested) {
        msgprint(stderr, "\n\nInvalid call to CheckLibraryVersion.");
        msgprint(stderr, "Library version is %s.\n", KVN_LIBRARY_VERSION);
        msgprint(stderr, "Terminating the program.\n\n");
        return 0;
    }
    // Only an exact match of the whole string passes; there is no ordering of versions.
    if (std::strcmp(requested, KVN_LIBRARY_VERSION) == 0) return 1;
    msgprint(stderr, "\n\nWrong library version.\n");
    msgprint(stderr, "Library installed is %s.\n", KVN_LIBRARY_VERSION);
    msgprint(stderr, "Version requested is %s.\n", requested);
    msgprint(stderr, "Terminating the program.\n\n");
    return 0;
}
