#include "engine/results.h"

#include "engine/revision.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/modelstore.h"
#include "engine/monitorstatus.h"
#include "engine/runfilenames.h"
#include "engine/runparams.h"
#include "engine/sampleclocks.h"
#include "engine/timer.h"
#include "engine/userstop.h"
#include "params/getvalues.h"
#include "platform/filewrite.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the results file is written little-endian with native stores");
static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4);

namespace {

constexpr int64_t kFileLimit = int64_t(1) << 31;

struct Results {
    FILE* file = nullptr;
    std::vector<int> saved; // flag per model variable
    int savedCount = 0;
    int64_t headerSize = 8;
    std::vector<double> buffer; // its size is the capacity
    size_t buffered = 0;
    size_t committed = 0;
    int64_t doublesOnDisk = 0;
    int32_t recordCount = 0;
    double lastOutputTime = -1e30;
    std::vector<double> lastOutput;
    double lastConsoleFlush = 0.0;
    double lastResultsFlush = 0.0;
    int noOutput = 0;
    // Per model variable: a saved value that is not a state, and whether its non-finite
    // value was warned of.
    std::vector<char> savedNotState;
    std::vector<char> nonFiniteWarned;
};
Results results;

std::vector<int> controlledSteps; // 1-based: entry 0 unused
FILE* countFile = nullptr;
bool countFileClosedForGood = false;

// The explicit template's layout of the controlled-step table.
bool explicitForm = false;

std::vector<std::string> ssfLines;
bool ssfLinesRead = false;

const KvnModelArrays* arrays() {
    return kvnModelArrays();
}

// Opened as a stream a folder reads as an empty file: one where an optional text file
// belongs is reported and taken as no file. what ends the message: the line that says what
// the file is and what the run does without it, or null when the caller's own message
// follows and this line only says why. A file whose start no reader reads (UTF-16 text, a
// second byte-order mark) is not opened either: refusal then says why, for the caller to
// report.
bool openText(kvn::OpenFile& in, const char* name, const char* what, std::string& refusal) {
    refusal.clear();
    if (!name) return false;
    if (kvnIsFolder(name)) {
        if (what) msgprint(stderr, "\nFile %s is a folder, not %s.\n", name, what);
        return false;
    }
    in.reset(std::fopen(name, "r"));
    if (!in) return false;
    refusal = kvn::refusedTextStart(in.get(), name);
    if (refusal.empty()) return true;
    in.reset();
    return false;
}

// A text file holds no NUL character; a device such as /dev/zero is an endless run of them.
constexpr const char* kNotText = "\nThe file %s holds a NUL character: it is not a text file.\n";

void reportFolder(const char* name) {
    if (name && kvnIsFolder(name)) msgprint(stderr, "File %s is a folder.\n", name);
}
int stateCount() {
    return arrays() ? arrays()->nstates : 0;
}
int explicitCount() {
    return arrays() ? arrays()->nexplicit : 0;
}
int variableCount() {
    return arrays() ? arrays()->nvars : 0;
}
bool allSaved() {
    return results.savedCount >= variableCount();
}

const char* resultsName() {
    const char* name = getresultsname();
    return name ? name : "";
}

[[noreturn]] void cannotWrite() {
    std::string text = kvn::format("Cannot write to file `%s'", resultsName());
    msgfatal(text.c_str());
}

// The results file is written only at explicit offsets, never through its stream: a stream
// seek re-reads the block it lands in, and its buffer would add a copy and a flush to every
// write. Each write is one system call and reaches the file at once.
bool writeAt(int64_t offset, const void* data, size_t bytes) {
    return kvnWriteFileAt(results.file, offset, data, bytes) != 0;
}

bool writeCount() {
    return writeAt(0, &results.recordCount, sizeof results.recordCount);
}

// "Time = %g\n" as printf writes it (the run keeps the C locale and rounds to nearest), at
// a fraction of printf's cost; a time that is not finite goes through printf itself.
void printTimeLine(double t) {
    static constexpr char kPrefix[] = "Time = ";
    char line[48];
    std::memcpy(line, kPrefix, sizeof kPrefix - 1);
    char* const digits = line + sizeof kPrefix - 1;
    auto [end, error] =
        std::to_chars(digits, line + sizeof line - 1, t, std::chars_format::general, 6);
    if (!std::isfinite(t) || error != std::errc{}) {
        std::fprintf(stdout, "Time = %g\n", t);
        return;
    }
    *end++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(end - line), stdout);
}

template <typename T> bool readValue(FILE* file, T& value) {
    return std::fread(&value, sizeof value, 1, file) == 1;
}

// Reads one whole line, whatever its length, keeping its line end when it has one; a NUL
// character ends the read.
kvn::LineStatus readLine(FILE* in, std::string& line) {
    bool newline = false;
    kvn::LineStatus status = kvn::readWholeLine(in, line, std::string::npos, &newline);
    if (newline) line += '\n';
    return status;
}

// Reads one title of the state-title file, keeping its line feed; the carriage returns that
// end it (the line end of a file written with CR LF) are no part of the title. A NUL
// character ends the read.
kvn::LineStatus readTitle(FILE* in, std::string& title) {
    bool newline = false;
    kvn::LineStatus status = kvn::readWholeLine(in, title, std::string::npos, &newline);
    size_t end = title.find_last_not_of('\r');
    title.resize(end == std::string::npos ? 0 : end + 1);
    if (newline) title += '\n';
    return status;
}

// The counts and their file belong to one run: a test in the same process starts afresh.
bool countsResetRegistered = false;

void resetCounts(int, void*) {
    controlledSteps.clear();
    if (countFile) std::fclose(countFile);
    countFile = nullptr;
    countFileClosedForGood = false;
    countsResetRegistered = false;
}

void registerCountsReset() {
    if (countsResetRegistered) return;
    countsResetRegistered = true;
    KvncallAtEnd(resetCounts, nullptr);
}

void ensureCounts() {
    size_t wanted = static_cast<size_t>(stateCount()) + 1;
    if (controlledSteps.size() >= wanted) return;
    try {
        controlledSteps.resize(wanted, 0);
    } catch (const std::bad_alloc&) {
        memoryerror("addcontrolledstep");
    }
}

int countOf(int i) {
    return i < static_cast<int>(controlledSteps.size()) ? controlledSteps[i] : 0;
}

// The implicit variables too: the record's values are consistent with its states, where the
// data file's may leave the model without a value to start the consistent-values search from.
void resetModelStates(double* states) {
    const KvnModelArrays* m = arrays();
    for (int i = 0; i < m->nstates; ++i) resetstate(&states[i], m->vars[m->stateSlots[i]]);
    for (int i = 0; i < m->ndiscrete; ++i)
        resetstate(&m->discrete[i], m->vars[m->discreteSlots[i]]);
}

const char* whatCannotBeDone(bool continuation) {
    return continuation ? "cannot perform continuation run.\n" : "cannot use old final values.\n";
}

// The previous results file cannot be used for the run it was asked for: the run stops, and
// deletes nothing.
[[noreturn]] void refusePreviousFile(FILE* file, const std::string& why) {
    std::fclose(file);
    msgprint(stderr, "%s", why.c_str());
    terminaterun(1);
}

// The line that names the file after a refusal whose own words do not.
std::string previousFileLine(const char* what) {
    return kvn::format("The previous results file %s %s.\n", resultsName(), what);
}

// The refusal of a file for a fault of its own, naming it.
std::string previousFileFault(const char* fault, bool continuation) {
    return kvn::format("\nThe previous results file %s %s,\n%s", resultsName(), fault,
                       whatCannotBeDone(continuation));
}

// A previous results file that is short or damaged: a continuation run stops, a run that
// only wanted its final values goes on without them.
void shortPreviousFile(FILE* file, bool continuation) {
    if (continuation) refusePreviousFile(file, previousFileFault("is short or damaged", true));
    std::fclose(file);
}

// A run meant to go on from a previous one that starts from the data file instead (one
// started in the wrong folder, say) must say so.
void warnNoPreviousResults(bool continuation) {
    msgprint(stderr, "\nWarning: no usable previous results file `%s': %s\n", resultsName(),
             continuation ? "the continuation run starts from the data file's values."
                          : "the run starts from the data file's values, not from old final "
                            "values.");
}

enum class TitleLine { kNoFile, kNoLine, kRead };

// Line n (from 1) of the state-title file, its line feed kept.
TitleLine readStateTitle(int n, std::string& line) {
    const char* titleName = getstatename();
    kvn::OpenFile titles;
    std::string refusal;
    // A file refused for its start, like one that holds a NUL character, has no titles; the
    // statistics report it.
    if (!openText(titles, titleName, nullptr, refusal))
        return refusal.empty() ? TitleLine::kNoFile : TitleLine::kNoLine;
    for (int k = 1; k <= n; ++k) {
        if (readTitle(titles.get(), line) != kvn::LineStatus::Read) return TitleLine::kNoLine;
    }
    return TitleLine::kRead;
}

// " (title)" of state i (from 0) for a message, or nothing when it has no title.
std::string titleForMessage(int i) {
    std::string line;
    if (readStateTitle(i + 1, line) != TitleLine::kRead) return std::string();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line.empty() ? std::string() : " (" + line + ")";
}

[[noreturn]] void nonFiniteState(double t, int i, bool derivative, double value) {
    const char* kind = i < explicitCount() ? "state" : "implicit variable";
    std::string name = kvn::format("%s %d%s", kind, i + 1, titleForMessage(i).c_str());
    if (derivative)
        kvn::fatalf("\nThe derivative of %s is not finite (%g) at time %g.\n", name.c_str(), value,
                    t);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    kvn::fatalf("\n%s is not finite (%g) at time %g.\n", name.c_str(), value, t);
}

// The refusal of a value of the last record that is not finite, naming what it is.
[[noreturn]] void refuseNonFiniteInRecord(FILE* file, const std::string& what, double value,
                                          bool continuation) {
    std::string fault =
        kvn::format("is not finite (%g) in the last record of the previous results file %s", value,
                    resultsName());
    refusePreviousFile(file, kvn::format("\n%s %s,\n%s", what.c_str(), fault.c_str(),
                                         whatCannotBeDone(continuation)));
}

// The values that the last record gives the states (the implicit variables among them) and
// the discrete states must be finite: a NaN would be passed over as no change, the run going
// on unsaid from the data file's value, and an infinity would end the run only at its first
// output.
void requireFiniteRecordStates(FILE* file, const std::vector<double>& record, bool continuation) {
    const KvnModelArrays* m = arrays();
    for (int i = 0; i < m->nstates; ++i) {
        double value = record[m->stateSlots[i]];
        if (!std::isfinite(value))
            refuseNonFiniteInRecord(file,
                                    kvn::format("State %d%s", i + 1, titleForMessage(i).c_str()),
                                    value, continuation);
    }
    for (int i = 0; i < m->ndiscrete; ++i) {
        double value = record[m->discreteSlots[i]];
        if (!std::isfinite(value))
            refuseNonFiniteInRecord(file, kvn::format("Discrete state %d", i + 1), value,
                                    continuation);
    }
}

// A sample clock of the record must be one the run can go on with: at infinity or NaN it
// would never sample again, and one so far behind the record's time that its catch-up
// overflows would jump to infinity.
void requireUsableRecordClocks(FILE* file, const std::vector<double>& record, double recordTime,
                               bool continuation) {
    for (const kvn::SampleClock& clock : kvn::sampleClocks()) {
        if (clock.slot < 0 || clock.slot >= static_cast<int>(record.size())) continue;
        const double next = record[clock.slot];
        std::string what = kvn::format("The next sample time of %s (variable %d)",
                                       clock.owner.c_str(), clock.slot);
        if (!std::isfinite(next)) refuseNonFiniteInRecord(file, what, next, continuation);
        if (next < recordTime && !std::isfinite((recordTime - next) / *clock.period))
            refusePreviousFile(
                file, kvn::format("\n%s, %g in the last record of the previous results file %s, "
                                  "lies too far behind the record's time %g for its sample "
                                  "period %g to catch up,\n%s",
                                  what.c_str(), next, resultsName(), recordTime, *clock.period,
                                  whatCannotBeDone(continuation)));
    }
}

// A saved value that is not a state and has turned non-finite is told of once; the states
// themselves are checked before the record (kvnRequireFiniteStates).
void warnNonFiniteOutputs(double t, const double* vars, int nvars) {
    if (static_cast<int>(results.savedNotState.size()) != nvars) return;
    for (int i = 0; i < nvars; ++i) {
        if (!results.savedNotState[i] || std::isfinite(vars[i]) || results.nonFiniteWarned[i])
            continue;
        results.nonFiniteWarned[i] = 1;
        msgprint(stderr, "\nWarning: saved variable %d is not finite (%g) at time %g.\n", i,
                 vars[i], t);
    }
}

void closeAtEnd(int, void*) {
    ssfLines.clear();
    ssfLinesRead = false;
}

} // namespace

extern "C" void kvnSetNoOutput(int value) {
    results.noOutput = value;
}

extern "C" void kvnSetExplicitResults(int value) {
    explicitForm = value != 0;
}

extern "C" int readssf(void) {
    int nvars = variableCount();
    try {
        results.saved.assign(static_cast<size_t>(nvars), 0);
    } catch (const std::bad_alloc&) {
        memoryerror("readssf");
    }
    int count = 0;
    const char* name = getssfname();
    kvn::OpenFile in;
    std::string refusal;
    if (!openText(in, name, "a saved-variable list; every variable is saved", refusal)) {
        if (!refusal.empty()) kvn::fatalf("\n%s\n", refusal.c_str());
        for (int i = 0; i < nvars; ++i) results.saved[i] = 1;
        count = nvars;
    } else {
        std::string line;
        for (int i = 0; i < nvars; ++i) {
            kvn::LineStatus read = readLine(in.get(), line);
            if (read == kvn::LineStatus::End) break;
            if (read == kvn::LineStatus::NotText) kvn::fatalf(kNotText, name);
            char* end = nullptr;
            long value = std::strtol(line.c_str(), &end, 10);
            if (end != line.c_str() && value != 0) {
                results.saved[i] = 1;
                ++count;
            }
        }
    }
    results.savedCount = count;
    results.headerSize = count < nvars ? 8 + 4 * int64_t(count) : 8;
    const KvnModelArrays* m = arrays();
    try {
        results.savedNotState.assign(results.saved.begin(), results.saved.end());
        results.nonFiniteWarned.assign(static_cast<size_t>(nvars), 0);
    } catch (const std::bad_alloc&) {
        memoryerror("readssf");
    }
    if (m && m->stateSlots) {
        for (int i = 0; i < m->nstates; ++i) {
            int slot = m->stateSlots[i];
            if (slot >= 0 && slot < nvars) results.savedNotState[slot] = 0;
        }
    }
    return count;
}

extern "C" void readoldresults(double* startTime, double* states, int* result) {
    *result = 0;
    bool continuation = isconrun();
    const char* name = getresultsname();
    // A name that cannot be examined (a link to itself, say) is a file that cannot be used.
    std::error_code unexamined;
    if (!name || !std::filesystem::exists(name, unexamined)) return;
    FILE* file = std::fopen(name, "r+b");
    if (!file) return;
    int nvars = variableCount();
    int32_t head[2] = {0, 0};
    size_t headBytes = std::fread(head, 1, sizeof head, file);
    if (headBytes < sizeof head)
        refusePreviousFile(
            file, previousFileFault(headBytes == 0 ? "is empty" : "is cut short inside its header",
                                    continuation));
    int32_t count = head[0], n = head[1];
    // In 64 bits, since a damaged file may hold any count, the most negative included.
    int64_t savedBefore = n > 0 ? int64_t(n) : -int64_t(n);
    if (count < 1 || savedBefore != results.savedCount) {
        std::string why;
        if (savedBefore != results.savedCount)
            why = kvn::format("saves %lld variable%s where this run saves %d",
                              static_cast<long long>(savedBefore), savedBefore == 1 ? "" : "s",
                              results.savedCount);
        else
            why = count == 0 ? "holds no record" : kvn::format("counts %d records", count);
        refusePreviousFile(file, kvn::format("\nNumber of variables to be saved has changed,\n%s",
                                             whatCannotBeDone(continuation)) +
                                     previousFileLine(why.c_str()));
    }
    int64_t perRecord = n > 0 ? int64_t(nvars) + 1 : savedBefore + 1;
    int64_t fullRecordOffset;
    if (n <= 0) {
        for (int64_t k = 0; k < savedBefore; ++k) {
            int32_t index;
            if (!readValue(file, index)) return shortPreviousFile(file, continuation);
            if (index < 0 || index >= nvars || !results.saved[index]) {
                std::string why =
                    kvn::format("saves variable %d, which this run does not save", index);
                refusePreviousFile(
                    file, kvn::format("\nVariables to be saved are not the same as in the\n"
                                      "previous run: %s",
                                      whatCannotBeDone(continuation)) +
                              previousFileLine(why.c_str()));
            }
        }
        fullRecordOffset = 8 + 4 * savedBefore + int64_t(count) * perRecord * 8;
    } else {
        fullRecordOffset = 8 + (int64_t(count) - 1) * perRecord * 8;
    }
    double lastTime = 0.0;
    if (fseeko(file, static_cast<off_t>(fullRecordOffset), SEEK_SET) != 0 ||
        !readValue(file, lastTime))
        return shortPreviousFile(file, continuation);
    const KvnModelArrays* m = arrays();
    std::vector<double> values(static_cast<size_t>(nvars));
    if (nvars > 0 &&
        std::fread(values.data(), sizeof(double), values.size(), file) != values.size())
        return shortPreviousFile(file, continuation);
    // A continuation would start from the record's time and append its records there, and old
    // final values are the values of that time.
    if (!std::isfinite(lastTime)) refuseNonFiniteInRecord(file, "The time", lastTime, continuation);
    requireFiniteRecordStates(file, values, continuation);
    requireUsableRecordClocks(file, values, lastTime, continuation);
    if (continuation) {
        *startTime = lastTime;
        if (!(getfinaltime() > lastTime))
            msgprint(stderr,
                     "\nWarning: continuation run with empty time interval\nstart time = %g "
                     "s\nfinal time = %g s\n",
                     lastTime, getfinaltime());
    } else {
        kvnSetStartAwayFromRecord(lastTime != *startTime);
    }
    for (int i = 0; i < nvars; ++i) m->vars[i] = values[i];
    resetModelStates(states);
    if (continuation) {
        results.recordCount = count;
        results.doublesOnDisk = int64_t(count) * perRecord;
        if (results.noOutput)
            std::fclose(file);
        else
            results.file = file;
    } else {
        std::fclose(file);
    }
    *result = 1;
}

extern "C" void openresults(double* startTime, double* states) {
    readssf();
    int wasRead = 0;
    if (isconrun()) {
        readoldresults(startTime, states, &wasRead);
        if (wasRead) return;
        warnNoPreviousResults(true);
        clearconrun();
    } else if (isusefinval()) {
        readoldresults(startTime, states, &wasRead);
        if (!wasRead) {
            warnNoPreviousResults(false);
            clearusefinval();
        }
    }
    // A run that continues a previous one may have an empty interval (it is warned of); any
    // other starts here and must have a time span.
    kvnRequireRunSpan(*startTime);
    if (results.noOutput) return;
    const char* name = resultsName();
    // A folder of that name is never removed, empty or not, and the file cannot be made.
    results.file = kvnCreateFreshFile(name, "w+b");
    if (!results.file) {
        std::string text = kvn::format("Cannot open results file `%s'", name);
        msgfatal(text.c_str());
    }
    int nvars = variableCount();
    std::vector<int32_t> header{0, allSaved() ? nvars : -results.savedCount};
    if (!allSaved()) {
        for (int i = 0; i < nvars; ++i)
            if (results.saved[i]) header.push_back(i);
    }
    if (!writeAt(0, header.data(), header.size() * sizeof(int32_t))) cannotWrite();
    results.recordCount = 0;
    results.doublesOnDisk = 0;
}

extern "C" void outputresults(double t, double* states, double* derivatives, int* flag) {
    if (results.noOutput) return;
    const KvnModelArrays* m = arrays();
    int entry = *flag;
    timer(1);
    setmonitorstatus();
    m->evaluate(t, states, derivatives, m->scratchResiduals, flag);
    clearmonitorstatus();
    kvnRequireFiniteStates(t, states, derivatives);
    if (*flag != entry) return;
    // Fixed-step runs store every record.
    bool skipTest = !staborcs() && !isfixedstepsolver();
    int nvars = m->nvars;
    if (skipTest && static_cast<int>(results.lastOutput.size()) == nvars &&
        timenotadvanced(t, results.lastOutputTime, 5) &&
        valuesunchanged(m->vars, results.lastOutput.data(), results.saved.data(), nvars))
        return;
    storeresults(t);
    if (skipTest) {
        results.lastOutputTime = t;
        results.lastOutput.assign(m->vars, m->vars + nvars);
    }
}

extern "C" void storeresults(double t) {
    kvnClearMayStopNow();
    if (results.noOutput) {
        kvnSetMayStopNow();
        return;
    }
    const KvnModelArrays* m = arrays();
    int nvars = m->nvars;
    bool steadyRun = staborcs();
    double now = ticktime();
    if (kvnGetMonitorMode() != 2 && !steadyRun) {
        printTimeLine(t);
        if (now - results.lastConsoleFlush > 0.05) {
            std::fflush(stderr);
            std::fflush(stdout);
            results.lastConsoleFlush = now;
        }
    }
    size_t committedAtEntry = results.committed;
    results.buffered = results.committed;
    size_t needed = results.buffered + results.savedCount + nvars + 2;
    if (needed > results.buffer.size()) {
        try {
            results.buffer.resize(needed);
        } catch (const std::bad_alloc&) {
            msgprint(stderr, "Not enough memory\nExiting...\n");
            terminaterun(1);
        }
    }
    double* const begin = results.buffer.data();
    double* out = begin + results.buffered;
    *out++ = t;
    const double* vars = m->vars;
    if (allSaved()) {
        out = std::copy(vars, vars + nvars, out);
    } else {
        const int* saved = results.saved.data();
        for (int i = 0; i < nvars; ++i)
            if (saved[i]) *out++ = vars[i];
        *out++ = t;
        out = std::copy(vars, vars + nvars, out);
    }
    results.buffered = static_cast<size_t>(out - begin);
    warnNonFiniteOutputs(t, vars, nvars);
    if (results.headerSize + (results.doublesOnDisk + int64_t(results.buffered)) * 8 >=
        kFileLimit) {
        results.buffered = committedAtEntry;
        msgprint(stderr, "The simulation has been stopped before\n");
        msgprint(stderr, "the results file exceeds the 2 GigaBytes limit.\n");
        msgprint(stderr, "To avoid this problem, reduce the number of saved variables\n");
        msgprint(stderr, kvnEarlierRevision() ? "or increase the communication interval.\n\n"
                                              : "or increase the print interval.\n\n");
        terminaterun(1);
    }
    ++results.recordCount;
    bool written = false;
    if (results.buffered > static_cast<size_t>(nvars) + 80 ||
        now - results.lastResultsFlush > 0.5) {
        flushresults();
        results.lastResultsFlush = now;
        written = true;
    }
    results.committed = results.buffered;
    if (steadyRun) {
        // Records of a stabilising or consistent-starting-values run are taken back at
        // once, on disk too, so that the count at the head matches the records behind it.
        --results.recordCount;
        if (written) {
            results.doublesOnDisk -= results.savedCount + 1;
            results.committed = 0;
            if (!writeCount() ||
                !kvnTruncateFile(results.file, results.headerSize + results.doublesOnDisk * 8))
                cannotWrite();
        } else {
            results.committed = committedAtEntry;
        }
    } else if (!written && !allSaved()) {
        results.committed = results.buffered - (static_cast<size_t>(nvars) + 1);
    }
    kvnSetMayStopNow();
}

extern "C" void flushresults(void) {
    if (!results.file || results.buffered == 0) return;
    int64_t offset = results.headerSize + 8 * results.doublesOnDisk;
    if (!writeAt(offset, results.buffer.data(), results.buffered * sizeof(double)) ||
        !writeCount()) {
        // What the failed write left behind the counted records goes, so that the file ends
        // where its count says.
        std::error_code ignored;
        std::filesystem::resize_file(resultsName(), static_cast<uintmax_t>(offset), ignored);
        results.buffered = 0;
        results.committed = 0;
        cannotWrite();
    }
    results.doublesOnDisk += int64_t(results.buffered);
    if (!allSaved()) results.doublesOnDisk -= variableCount() + 1;
    results.buffered = 0;
    results.committed = 0;
}

extern "C" void kvnCloseResults(void) {
    if (!results.file) return;
    flushresults();
    std::fclose(results.file);
    results.file = nullptr;
}

extern "C" void kvnFreeResultsBuffer(void) {
    results.buffer.clear();
    results.buffer.shrink_to_fit();
    results.buffered = 0;
    results.committed = 0;
}

extern "C" void addcontrolledstep(int i) {
    registerCountsReset();
    ensureCounts();
    if (i >= 1 && i < static_cast<int>(controlledSteps.size())) ++controlledSteps[i];
}

extern "C" void writeerrcounts(int final) {
    registerCountsReset();
    if (countFileClosedForGood) return;
    const char* name = geterrname();
    if (!countFile) {
        if (!name) return;
        if (kvnIsFolder(name)) {
            // Once: a folder stays one for the rest of the run.
            msgprint(stderr, "\nFile %s is a folder; the controlled-step counts are not written.\n",
                     name);
            countFileClosedForGood = true;
            return;
        }
        countFile = kvnCreateFreshFile(name, "w");
        if (!countFile) return;
    } else {
        std::rewind(countFile);
    }
    for (int i = 1; i <= stateCount(); ++i) std::fprintf(countFile, "%d\n", countOf(i));
    std::fflush(countFile);
    if (final) {
        std::fclose(countFile);
        countFile = nullptr;
        countFileClosedForGood = true;
    }
}

extern "C" void printerrcounts(void) {
    const char* titleName = getstatename();
    kvn::OpenFile titles;
    std::string refusal;
    bool haveTitles = openText(titles, titleName, "a state-title file", refusal);
    if (!refusal.empty()) msgprint(stderr, "\n%s\n", refusal.c_str());
    std::fprintf(stdout, "\n");
    int nexplicit = explicitCount();
    std::string title;
    for (int i = 1; i <= stateCount(); ++i) {
        if (i <= nexplicit)
            std::fprintf(stdout, "State %2d controlled step %5d times\n", i, countOf(i));
        else
            std::fprintf(stdout, "Implicit variable %2d controlled step size %5d times\n", i,
                         countOf(i));
        kvn::LineStatus read = haveTitles ? readTitle(titles.get(), title) : kvn::LineStatus::End;
        if (read == kvn::LineStatus::Read) {
            std::fprintf(stdout, explicitForm ? "    %s" : "   %s", title.c_str());
        } else if (haveTitles || explicitForm) {
            // The implicit table marks the end of the titles once; the explicit one ends every
            // line without a title.
            if (read == kvn::LineStatus::NotText) msgprint(stderr, kNotText, titleName);
            titles.reset();
            haveTitles = false;
            std::fprintf(stdout, "\n");
        }
    }
}

extern "C" void PrintStateTitle(FILE* stream, int n) {
    int nstates = stateCount();
    if (n < 1 || n > nstates) {
        std::fflush(stdout);
        std::fprintf(stderr, "Call to PrintStateTitle ignored.\n");
        std::fprintf(stderr, "State number %d should be in the range 1 to %d\n", n, nstates);
        return;
    }
    std::string line;
    switch (readStateTitle(n, line)) {
    case TitleLine::kNoFile: {
        const char* titleName = getstatename();
        std::fflush(stdout);
        std::fprintf(stderr, "Can't open file %s\n", titleName ? titleName : "");
        reportFolder(titleName);
        return;
    }
    case TitleLine::kNoLine:
        return;
    case TitleLine::kRead:
        std::fprintf(stream, " %s", line.c_str());
        return;
    }
}

extern "C" void kvnRequireFiniteStates(double t, const double* states, const double* derivatives) {
    int nstates = stateCount();
    for (int i = 0; i < nstates; ++i)
        if (!std::isfinite(states[i])) nonFiniteState(t, i, false, states[i]);
    if (!derivatives) return;
    for (int i = 0; i < nstates; ++i)
        if (!std::isfinite(derivatives[i])) nonFiniteState(t, i, true, derivatives[i]);
}

extern "C" int getvarrank(const char* submodel, int instance, const char* variable) {
    std::string key = kvn::format(" %s instance %d %s ", submodel ? submodel : "", instance,
                                  variable ? variable : "");
    if (!ssfLinesRead) {
        const char* name = getssfname();
        kvn::OpenFile in;
        std::string refusal;
        if (!openText(in, name, nullptr, refusal)) {
            if (refusal.empty())
                msgprint(stderr, "Unable to open '%s'\n", name ? name : "");
            else
                msgprint(stderr, "\n%s\n", refusal.c_str());
            reportFolder(name);
            return -1;
        }
        std::string line;
        while (readLine(in.get(), line) == kvn::LineStatus::Read) ssfLines.push_back(line);
        ssfLinesRead = true;
        KvncallAtEnd(closeAtEnd, nullptr);
    }
    for (size_t i = 0; i < ssfLines.size(); ++i)
        if (ssfLines[i].find(key) != std::string::npos) return static_cast<int>(i);
    msgprint(stderr, "\nUnable to find rank of variable '%s'\n", key.c_str());
    return -1;
}
