/*
 * Couples a master program to slave programs through a pair of pipes per child. On the master side
 * a start routine makes the pipes, launches the child and compares counts with it, after which
 * each step writes inputs and a flag and reads back outputs and a discontinuity signal. The slave
 * side mirrors this sequence, and since the data carries no framing, both sides must move the same
 * items in the same order. Master transfers run under a time limit, and a failed transfer ends the
 * run. The child list and the slave's flag state are shared at file level, and end-of-run
 * callbacks clear them.
 */
#include "engine/getsendnum.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/runfilenames.h"
#include "engine/runparams.h"
#include "engine/userstop.h"
#include "params/checkenvvar.h"
#include "params/getvalues.h"
#include "platform/filewrite.h"
#include "platform/platform.h"
#include "platform/subprocess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <istream>
#include <string>
#include <vector>

// Both sides move raw memory, so a different size on one side would shift every later value in the
// pipe.
static_assert(sizeof(int) == 4 && sizeof(double) == 8,
              "a partner program reads 4-byte ints and 8-byte doubles");

namespace {

constexpr const char* kHandleFile = "KVNfileind";
constexpr const char* kSlavesFolder = "slaves_dir";
constexpr size_t kRealSize = 8;
constexpr size_t kIntSize = 4;
constexpr int kOne = 1;

// At a normal end the child sees its pipes close and ends through its own terminate
// routine, which writes its results; only one that takes longer than this is stopped.
constexpr double kNormalEndWaitSeconds = 3.0;

// The time a child has for its part of one transfer, unless the installation sets another.
constexpr const char* kExchangeLimitSetting = "KVN_COSIM_TIMEOUT";
// Ten minutes for each single transfer, not for a whole step or the whole run.
constexpr double kDefaultExchangeLimitSeconds = 600.0;

// The master's own ends of a started child's pipes, closed when the child is ended.
struct Child {
    // The process id is the key by which killchild finds the entry; the two descriptors let
    // noAnswer find it from the pipe that stalled.
    int id;
    int writeEnd;
    int readEnd;
    std::string program;
};
// startChild adds an entry before the first exchange and killchild erases it, so an entry present
// here still has open pipe ends.
std::vector<Child> children;

// Slave side: the master's flag of the current exchange and the slave's check state.
int masterFlag = 0;
// Starts each exchange equal to masterFlag and becomes KVN_DISCON once slaveflagdiscon reports a
// discontinuity during a check.
int checkState = 0;
bool slaveResetRegistered = false;

// Runs at the end of a run and drops the registration mark too, so that the next slavegetinputs in
// the same process registers it again.
void resetSlaveState(int, void*) {
    masterFlag = 0;
    checkState = 0;
    slaveResetRegistered = false;
}

// Formatting a null pointer with %s, or building a std::string from one, is undefined, so null
// becomes an empty text here.
const char* text(const char* s) {
    return s ? s : "";
}

int number(const int* instance) {
    return instance ? *instance : 0;
}

// A negative count is refused before the cast, which would otherwise turn it into a huge size.
// Three doubles ask for 3 * 8 = 24 bytes.
bool readValues(int fd, void* values, int count, size_t size) {
    if (count < 0) return false;
    return kvnReadAll(fd, values, static_cast<size_t>(count) * size) == 0;
}

bool writeValues(int fd, const void* values, int count, size_t size) {
    if (count < 0) return false;
    return kvnWriteAll(fd, values, static_cast<size_t>(count) * size) == 0;
}

// Reads the environment at each transfer. An unset or empty setting gives the default; otherwise
// the whole text must be a positive finite number. "90" gives 90 seconds, while "90s" stops at the
// s, and "0", "-5", "inf" and "nan" fail the range tests, and each of these ends the run.
double exchangeLimit() {
    const char* setting = std::getenv(kExchangeLimitSetting);
    if (!setting || !*setting) return kDefaultExchangeLimitSeconds;
    char* end = nullptr;
    double seconds = std::strtod(setting, &end);
    // Written as !(seconds > 0.0) because a NaN compares false with everything and would pass a
    // test for seconds <= 0.0.
    if (*end != '\0' || !(seconds > 0.0) || !std::isfinite(seconds)) {
        msgprint(stderr,
                 "\n\nThe co-simulation time limit %s=%s is not a positive number of "
                 "seconds.\nFatal.\n\n",
                 kExchangeLimitSetting, setting);
        terminaterun(1);
    }
    return seconds;
}

// Looks the descriptor up in the child list so that the message can name the process and its
// program; a descriptor that is not listed gets the general wording. It ends the run and does not
// return.
[[noreturn]] void noAnswer(const char* name, const int* instance, int fd, double seconds) {
    auto child = std::find_if(children.begin(), children.end(),
                              [fd](const Child& c) { return c.readEnd == fd || c.writeEnd == fd; });
    if (child != children.end())
        msgprint(stderr, "%s instance %d: child %d (%s) did not answer within %g seconds.\n",
                 text(name), number(instance), child->id, child->program.c_str(), seconds);
    else
        msgprint(stderr, "%s instance %d: the partner program did not answer within %g seconds.\n",
                 text(name), number(instance), seconds);
    msgprint(stderr, "Fatal\n\n");
    terminaterun(1);
}

// The master's transfers: a child that does not move its part in time is given up.
template <typename Transfer>
bool moveWithin(const char* name, const int* instance, int fd, int count, size_t size,
                Transfer transfer) {
    // Rejected without touching errno, so the caller reports it as an ordinary transfer failure
    // and not as a timeout.
    if (count < 0) return false;
    double seconds = exchangeLimit();
    if (transfer(static_cast<size_t>(count) * size, seconds) == 0) return true;
    // errno still belongs to the transfer here; any call placed between the two could overwrite it
    // and hide a timeout.
    if (errno == ETIMEDOUT) noAnswer(name, instance, fd, seconds);
    return false;
}

bool masterRead(const char* name, const int* instance, int fd, void* values, int count,
                size_t size) {
    return moveWithin(name, instance, fd, count, size, [&](size_t bytes, double seconds) {
        return kvnReadAllWithin(fd, values, bytes, seconds);
    });
}

bool masterWrite(const char* name, const int* instance, int fd, const void* values, int count,
                 size_t size) {
    return moveWithin(name, instance, fd, count, size, [&](size_t bytes, double seconds) {
        return kvnWriteAllWithin(fd, values, bytes, seconds);
    });
}

// The slave's transfers go through this check. They have no time limit of their own, so a slave
// waits as long as the master takes between steps.
void endUnless(bool moved, const char* message) {
    if (moved) return;
    msgprint(stderr, "%s", message);
    terminaterun(1);
}

void printInstance(const char* name, const int* instance) {
    msgprint(stderr, "\n\n%s instance %d\n", text(name), number(instance));
}

[[noreturn]] void instanceFatal(const char* name, const int* instance, const char* message) {
    printInstance(name, instance);
    msgprint(stderr, "%s", message);
    terminaterun(1);
}

// Messages of a coupling submodel that go on from its name and instance in one line.
[[noreturn]] void couplingFatal(const char* name, const int* instance, const char* what) {
    msgprint(stderr, "%s instance %d %s", text(name), number(instance), what);
    terminaterun(1);
}

// checkenvvar hands back a separately allocated string, which is copied and then released here;
// when it gives none, the path is used as it was passed.
std::string expandedPath(const char* path) {
    char* expanded = nullptr;
    checkenvvar(path, &expanded);
    std::string result = expanded ? expanded : text(path);
    std::free(expanded);
    return result;
}

[[noreturn]] void missingExecutable(const char* name, const int* instance,
                                    const std::string& path) {
    printInstance(name, instance);
    msgprint(stderr, "Executable file %s does not exist.\nFatal.\n\n", path.c_str());
    terminaterun(1);
}

// The error argument is the errno of the failed start, taken by the caller before any printing can
// change it. Codes without a case of their own get just the closing line with the path.
[[noreturn]] void cannotStart(const char* name, const int* instance, const std::string& path,
                              int error) {
    printInstance(name, instance);
    switch (error) {
    case E2BIG:
        msgprint(stderr, "Argument list exceeds 1024 bytes\n");
        break;
    case EINVAL:
        msgprint(stderr, "mode argument is invalid\n");
        break;
    case ENOENT:
    case ENOTDIR:
        msgprint(stderr, "File or path is not found\n");
        break;
    case ENOEXEC:
    case EACCES:
        msgprint(stderr,
                 "Specified file is not executable or has invalid executable-file format\n");
        break;
    case ENOMEM:
        msgprint(stderr, "Not enough memory is available to execute new process\n");
        break;
    default:
        break;
    }
    msgprint(stderr, "Can't start %s\n\n", path.c_str());
    terminaterun(1);
}

// Pipe 1 then pipe 2. The master's ends are kept from the child, so that the child holds
// only its own two and either side sees the end of the data when the other one ends.
void createPipes(const char* name, const int* instance, int* handles) {
    // The -1 values mark ends that do not exist yet. The caller's array is filled after all four
    // calls have succeeded, so it never receives half a set.
    int toSlave[2] = {-1, -1};
    int toMaster[2] = {-1, -1};
    if (kvnCreatePipe(toSlave) != 0 || kvnCreatePipe(toMaster) != 0 ||
        kvnKeepFromChildren(toSlave[1]) != 0 || kvnKeepFromChildren(toMaster[0]) != 0)
        instanceFatal(name, instance, "Can't establish pipe connection.\nFatal.\n\n");
    // Pipe 1 fills slots 0 and 1, pipe 2 slots 2 and 3. The child therefore gets slots 0 and 3,
    // and the master keeps 1 for writing and 2 for reading.
    handles[0] = toSlave[0];
    handles[1] = toSlave[1];
    handles[2] = toMaster[0];
    handles[3] = toMaster[1];
}

// Never written through a link that stands in its place; removed at the end of the run once
// it has been created.
void writeHandleFile(const char* name, const int* instance, const int* handles) {
    std::FILE* file = kvnCreateFreshFile(kHandleFile, "w");
    if (file) callAtEndInt(removehandlefile, 0);
    // Writes the child's read end first and its write end second, the order in which
    // readhandlefile takes them. The flush and the close are checked as well, because buffered
    // output can fail as late as that.
    bool written = file && std::fprintf(file, "%d\n%d\n", handles[0], handles[3]) > 0 &&
                   std::fflush(file) == 0;
    if (file && std::fclose(file) != 0) written = false;
    if (!written) instanceFatal(name, instance, "Cannot open file KVNFileint.\nFatal.\n\n");
}

// The master's half of slavehandshake: it reads four counts, sends the parameters and waits for
// one confirming int. Reading the counts first keeps a child with other dimensions from misreading
// the raw data that follows. If the child reports 2 real parameters and the submodel has 3, the
// run ends with both numbers in the message.
void exchangeCounts(const char* name, const int* instance, const std::string& executable,
                    const int* handles, int nreals, const double* reals, int nints, const int* ints,
                    int ninputs, int noutputs) {
    const char* const kinds[4] = {"real parameters", "integer parameters", "inputs", "outputs"};
    const int mine[4] = {nreals, nints, ninputs, noutputs};
    for (int k = 0; k < 4; ++k) {
        int theirs = 0;
        if (!masterRead(name, instance, handles[2], &theirs, 1, kIntSize))
            couplingFatal(name, instance, "cannot read from pipe\nFatal\n\n");
        if (theirs != mine[k]) {
            msgprint(stderr, "%s instance %d number of %s is wrong\nFatal\n", text(name),
                     number(instance), kinds[k]);
            msgprint(stderr, "Executable %s expects %d.\n%s instance %d expects %d\n\n",
                     executable.c_str(), theirs, text(name), number(instance), mine[k]);
            terminaterun(1);
        }
    }
    // Empty arrays are skipped, as the slave skips them too; reals go before integers on both
    // sides.
    if ((nreals > 0 && !masterWrite(name, instance, handles[1], reals, nreals, kRealSize)) ||
        (nints > 0 && !masterWrite(name, instance, handles[1], ints, nints, kIntSize)))
        couplingFatal(name, instance, "cannot write to pipe\nFatal\n\n");
    // The value that arrives is not examined; its arrival shows that the child has taken in its
    // parameters.
    int confirmation = 0;
    if (!masterRead(name, instance, handles[2], &confirmation, 1, kIntSize))
        couplingFatal(name, instance, "cannot get confirmation from executable\nFatal\n\n");
}

// Starts the child on the pipes created for it and makes the start exchange.
void startChild(const char* name, const int* instance, const std::string& executable,
                std::vector<char*>& argv, int* handles, int nreals, const double* reals, int nints,
                const int* ints, int ninputs, int noutputs, bool handleFileRemoval) {
    // The argument list ends with a null pointer, as the program start expects. The strings behind
    // it belong to the caller and must outlive this call.
    argv.push_back(nullptr);
    int child = kvnStartProgram(executable.c_str(), argv.data(), 0);
    if (child < 0) cannotStart(name, instance, executable, errno);
    kvnEndWithProcess(child);
    // The master lets go of the child's ends once the child holds its own copies. While the master
    // kept the write end of pipe 2 open, its reads from that pipe could not see the end of the
    // data when the child dies.
    kvnCloseDescriptor(handles[0]);
    kvnCloseDescriptor(handles[3]);
    // A closed descriptor number can be given out again, so the slots are marked as not open.
    handles[0] = -1;
    handles[3] = -1;
    // Listing the child and registering killchild come before the exchange, since the exchange can
    // end the run and the child must then be found and ended.
    children.push_back({child, handles[1], handles[2], executable});
    msgprint(stderr, "Child is %d\n", child);
    callAtEndInt(killchild, child);
    if (handleFileRemoval) callAtEndInt(removehandlefile, child);
    exchangeCounts(name, instance, executable, handles, nreals, reals, nints, ints, ninputs,
                   noutputs);
}

} // namespace

// Starts any executable that reads its pipe ends from the handle file through readhandlefile. The
// file has to be complete before the child starts, and the path string must live until startChild
// returns because argv points into it.
extern "C" void masterstart(const char* name, const int* instance, const char* executable,
                            int* handles, int nreals, const double* reals, int nints,
                            const int* ints, int ninputs, int noutputs) {
    exchangeLimit(); // a bad setting ends the run before a child is started
    std::string path = expandedPath(executable);
    if (!kvnFileExists(path.c_str())) missingExecutable(name, instance, path);
    createPipes(name, instance, handles);
    writeHandleFile(name, instance, handles);
    std::vector<char*> argv{path.data()};
    startChild(name, instance, path, argv, handles, nreals, reals, nints, ints, ninputs, noutputs,
               false);
}

// Starts a slave model from the model's own slaves folder and passes the pipe ends as arguments,
// without a handle file. The child receives its path, the model name, the read end and the write
// end, and in a batch run also -batch with the suffix.
extern "C" void masterstartslave(const char* name, const int* instance, const char* executable,
                                 int* handles, int nreals, const double* reals, int nints,
                                 const int* ints, int ninputs, int noutputs,
                                 const char* modelName) {
    exchangeLimit();
    std::string path = text(executable);
    // Keeps what follows the last slash. Without a slash, npos + 1 wraps to 0 and the whole text
    // stays.
    std::string program = path.substr(path.find_last_of('/') + 1);
    std::string model = text(modelName);
    // With model "m" and executable "lib/pump" the child's path is "m.slaves_dir/pump_".
    std::string child = kvn::format("%s.%s/%s_", model.c_str(), kSlavesFolder, program.c_str());
    if (!kvnFileExists(child.c_str())) missingExecutable(name, instance, child);
    std::string suffix;
    bool batch = isbatchrun() != 0;
    if (batch) {
        // The suffix is settled before pipes or a process exist, so an invalid one ends the run
        // with nothing to undo.
        suffix = text(getbatchsuffix());
        if (suffix.empty()) {
            msgprint(stderr, "Batch run has invalid extension. \n");
            terminaterun(1);
        }
    }
    createPipes(name, instance, handles);
    // Named strings hold the argument texts because argv keeps bare pointers into them until the
    // child has been started.
    std::string readEnd = kvn::format("%d", handles[0]);
    std::string writeEnd = kvn::format("%d", handles[3]);
    std::string batchOption = "-batch";
    std::vector<char*> argv{child.data(), model.data(), readEnd.data(), writeEnd.data()};
    if (batch) {
        argv.push_back(batchOption.data());
        argv.push_back(suffix.data());
    }
    startChild(name, instance, child, argv, handles, nreals, reals, nints, ints, ninputs, noutputs,
               true);
}

// Sends the inputs and then the evaluation flag; slavegetinputs reads them in this order.
extern "C" void mastersendinputs(const char* name, const int* instance, const int* handles,
                                 int ninputs, const double* inputs, const int* flag) {
    if (!masterWrite(name, instance, handles[1], inputs, ninputs, kRealSize))
        couplingFatal(name, instance, "cannot write inputs to pipe\n");
    if (!masterWrite(name, instance, handles[1], flag, 1, kIntSize))
        couplingFatal(name, instance, "cannot write discontinuity variable to pipe\n");
}

extern "C" void mastergetoutputs(const char* name, const int* instance, const int* handles,
                                 int noutputs, double* outputs) {
    int discontinuity = 0;
    if (!masterRead(name, instance, handles[2], outputs, noutputs, kRealSize) ||
        !masterRead(name, instance, handles[2], &discontinuity, 1, kIntSize))
        couplingFatal(name, instance, "cannot read output from pipe\n");
    // Passes on the signal that the slave computed in slavesendoutputs, so that a discontinuity
    // found in the child reaches the master's own solver.
    RaiseDiscon(&discontinuity);
}

// Writes before it reads: the slave waits in slavegetinputs and has no outputs until the inputs
// have come.
extern "C" void masterstep(const char* name, const int* instance, const int* handles, int ninputs,
                           const double* inputs, int noutputs, double* outputs, const int* flag) {
    mastersendinputs(name, instance, handles, ninputs, inputs, flag);
    mastergetoutputs(name, instance, handles, noutputs, outputs);
}

// Expects one more int ahead of the usual outputs. A partner used with this call must send it each
// time, since otherwise the first bytes of the outputs would be taken for it.
extern "C" void masterreadalive(const char* name, const int* instance, const int* handles,
                                int noutputs, double* outputs) {
    int alive = 0;
    if (!masterRead(name, instance, handles[2], &alive, 1, kIntSize))
        couplingFatal(name, instance, "cannot read output from pipe\n");
    if (alive == 0) {
        const char* format = "Slave associated with %s instance %d has stopped running.\n";
        msgprint(stderr, format, text(name), number(instance));
        // The same line goes to both streams, so it also appears where just the normal output is
        // kept.
        msgprint(stdout, format, text(name), number(instance));
        terminaterun(1);
    }
    mastergetoutputs(name, instance, handles, noutputs, outputs);
}

// Ends one child at the end of the run: it closes the pipes, gives the child time to finish if the
// run ended normally, and stops it by force otherwise. The process is reaped in each case that
// gets as far as the stop.
extern "C" void killchild(int exitCode, int child) {
    // The child shares the streams: what this run printed so far goes out before its last
    // lines.
    std::fflush(stdout);
    std::fflush(stderr);
    auto known = std::find_if(children.begin(), children.end(),
                              [child](const Child& c) { return c.id == child; });
    if (known != children.end()) {
        // Closing comes before the wait, because a slave blocked on its pipe notices the end of
        // the run by the pipe closing.
        kvnCloseDescriptor(known->writeEnd);
        kvnCloseDescriptor(known->readEnd);
        children.erase(known);
    }
    if (exitCode == 0) {
        // A result of 1 means the child ended in time and a negative one that the wait failed.
        // With 0 it is still running, and control falls through to the forced stop. After an error
        // exit there is no waiting period.
        int ended = kvnWaitForChildFor(child, kNormalEndWaitSeconds);
        if (ended != 0) kvnForgetProcess(child);
        if (ended == 1) return;
        if (ended < 0) {
            msgprint(stderr, "CloseHandle failed\n");
            return;
        }
    }
    if (kvnStopChild(child) != 0) msgprint(stderr, "Could not kill the child %d\n", child);
    if (kvnWaitForChild(child) != 0) msgprint(stderr, "CloseHandle failed\n");
    kvnForgetProcess(child);
}

// A folder of that name is not the handle file, and stays.
extern "C" void removehandlefile(int, int) {
    // Using the error code overloads keeps a missing file from throwing, so the callback may run
    // more than once. symlink_status looks at the link itself, so a link to a folder counts as a
    // link and is removed without touching the folder.
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(kHandleFile, ignored)))
        std::filesystem::remove(kHandleFile, ignored);
}

// For a slave started by masterstart. One that gets its pipe ends as arguments can call
// slavehandshake directly.
extern "C" void slavestart(int* handles, const int* nreals, double* reals, const int* nints,
                           int* ints, const int* ninputs, const int* noutputs) {
    readhandlefile(handles);
    slavehandshake(handles, nreals, reals, nints, ints, ninputs, noutputs);
}

extern "C" void readhandlefile(int* handles) {
    kvn::OpenFile file(std::fopen(kHandleFile, "r"));
    if (!file) {
        // An open that a stop interrupted (of a FIFO, say) is no fault of the file's.
        kvnHonourStop();
        msgprint(stderr, "\n\nCannot open file KVNfilind\n");
        msgprint(stderr, "Fatal\n\n");
        terminaterun(1);
    }
    kvn::StopAwareReader reader(file.get());
    std::istream in(&reader);
    int readEnd = -1, writeEnd = -1;
    // Both numbers must parse before the caller's array is written, so a short or damaged file
    // leaves it unchanged.
    if (!(in >> readEnd >> writeEnd)) {
        msgprint(stderr, "\n\nCannot read file numbers from KVNfilind\n");
        msgprint(stderr, "Fatal\n\n");
        terminaterun(1);
    }
    handles[0] = readEnd;
    handles[1] = writeEnd;
}

extern "C" void slavehandshake(const int* handles, const int* nreals, double* reals,
                               const int* nints, int* ints, const int* ninputs,
                               const int* noutputs) {
    // The slave's ends stay out of any program it starts itself; a bad handle shows at the
    // first transfer below.
    kvnKeepFromChildren(handles[0]);
    kvnKeepFromChildren(handles[1]);
    // The order of this list is the order of the names in exchangeCounts; changing one without the
    // other would compare unlike counts.
    for (const int* count : {nreals, nints, ninputs, noutputs})
        sendintnums(&handles[1], &kOne, count);
    if (*nreals > 0) getrealnums(&handles[0], nreals, reals);
    if (*nints > 0) getintnums(&handles[0], nints, ints);
    // Sent last, when the parameters are in, because the master waits for it before its start
    // routine returns.
    sendconfirm(handles);
}

extern "C" void sendconfirm(const int* handles) {
    sendintnums(&handles[1], &kOne, &kOne);
}

// Opens one exchange on the slave side. It stores the master's flag for slaveflagdiscon and
// slavesendoutputs, so it has to come before them in each step.
extern "C" void slavegetinputs(const int* handles, const int* ninputs, double* inputs, int* flag) {
    if (!slaveResetRegistered) {
        // Registered once per run, on the first exchange; the callback itself clears the mark.
        KvncallAtEnd(resetSlaveState, nullptr);
        slaveResetRegistered = true;
    }
    getrealnums(&handles[0], ninputs, inputs);
    int received = 0;
    getintnums(&handles[0], &kOne, &received);
    masterFlag = received;
    checkState = received;
    *flag = received;
}

// Can be called several times within one step: one nonzero flag is enough, and a later zero does
// not take it back. Outside a check evaluation the call has no effect.
extern "C" void slaveflagdiscon(const int* flag) {
    if (masterFlag == KVN_EVAL_CHECK && *flag != 0) checkState = KVN_DISCON;
}

extern "C" void slavesendoutputs(const int* handles, const int* noutputs, const double* outputs) {
    sendrealnums(&handles[1], noutputs, outputs);
    // The signal is 1 just when the master asked for a check and a discontinuity was reported in
    // it. In other evaluations 0 is sent, because the master reads this int after every set of
    // outputs.
    int discontinuity = masterFlag == KVN_EVAL_CHECK && checkState == KVN_DISCON ? 1 : 0;
    sendintnums(&handles[1], &kOne, &discontinuity);
}

// The count comes by pointer and is taken in values, not bytes; a negative one ends the run like a
// failed read.
extern "C" void getrealnums(const int* handle, const int* count, double* values) {
    endUnless(readValues(*handle, values, *count, kRealSize),
              "\n\nCannot read real numbers from pipe.\nFatal.\n");
}

extern "C" void sendrealnums(const int* handle, const int* count, const double* values) {
    endUnless(writeValues(*handle, values, *count, kRealSize),
              "\n\nCannot write real numbers to pipe.\nFatal.\n");
}

extern "C" void getintnums(const int* handle, const int* count, int* values) {
    endUnless(readValues(*handle, values, *count, kIntSize),
              "\n\nCannot read integer numbers from pipe.\nFatal.\n");
}

extern "C" void sendintnums(const int* handle, const int* count, const int* values) {
    endUnless(writeValues(*handle, values, *count, kIntSize),
              "\n\nCannot write integer numbers to pipe.\nFatal.\n");
}

extern "C" void runprogrampath(const char* name, const int* instance, const char* program,
                               char* const* arguments) {
    runprogram(name, instance, program, arguments, 1);
}

extern "C" void runprogramfile(const char* name, const int* instance, const char* program,
                               char* const* arguments) {
    runprogram(name, instance, program, arguments, 0);
}

// Starts the program, waits for it without a time limit, and does not look at its exit status. The
// file test is skipped when the search path is used, since a bare program name need not exist in
// the current folder.
extern "C" void runprogram(const char* name, const int* instance, const char* program,
                           char* const* arguments, int searchPath) {
    std::string path = expandedPath(program);
    if (!searchPath && !kvnFileExists(path.c_str())) {
        printInstance(name, instance);
        msgprint(stderr, "File '%s' does not exist or is not an executable.\nFatal.\n\n",
                 text(program));
        terminaterun(1);
    }
    // Without an argument list the program sees its own expanded path as the first and sole
    // argument.
    char* alone[] = {path.data(), nullptr};
    int child = kvnStartProgram(path.c_str(), arguments ? arguments : alone, searchPath);
    if (child < 0) cannotStart(name, instance, path, errno);
    kvnWaitForChild(child);
    msgprint(stderr, "Child is %d\n", child);
    callAtEndInt(removehandlefile, child);
}
