/*
 * Exercises the pipe traffic between a master simulation and its slave, along with the starting,
 * waiting for and ending of child programs. The Cosim tests call the runtime routines directly and
 * play the opposite side by hand through a Pipe. CosimSlaveFolder starts a small peer program, and
 * CosimRun runs the master and slave models as complete programs. Calls that are expected to end
 * the process go through runInChild, so the test judges them by exit code and captured text. Order
 * matters throughout: replies are put in a pipe before the call that reads them, and unused ends
 * are closed before a failure is provoked.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "platform/subprocess.h"
#include "resultsreader.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kvntest::ProcessResult;
using kvntest::runInChild;
using kvntest::TempFolder;

namespace {

namespace fs = std::filesystem;

// A named object, because the runtime takes the instance number by address. Its value appears as
// "instance 1" in the expected messages.
const int kInstance = 1;

// A pipe of the test process; whatever end is still open is closed at the end.
struct Pipe {
    // A value of -1 marks an end that is not open, so closing by hand and then again in the
    // destructor is harmless.
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(kvnCreatePipe(ends), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // Returned by reference because the transfer routines take the address of the handle.
    int& reader() { return ends[0]; }
    int& writer() { return ends[1]; }
    void closeRead() { closeEnd(ends[0]); }
    void closeWrite() { closeEnd(ends[1]); }

  private:
    // Takes the descriptor by reference so that it can be reset. Without the reset, a second close
    // could hit an unrelated descriptor that has since received the same number.
    static void closeEnd(int& fd) {
        if (fd >= 0) kvnCloseDescriptor(fd);
        fd = -1;
    }
};

// ASSERT_EQ needs a void function and returns only from here, so the calling test continues after
// a failed write. The callers write and later read on one thread, which works only while the data
// fits the pipe's buffer.
template <typename T> void put(int fd, const std::vector<T>& values) {
    ASSERT_EQ(kvnWriteAll(fd, values.data(), values.size() * sizeof(T)), 0);
}

// Waits until all the bytes are there or the pipe ends, so the data must already be written when
// one thread does both. After a failed read the result still has the requested length.
template <typename T> std::vector<T> take(int fd, size_t count) {
    std::vector<T> values(count);
    EXPECT_EQ(kvnReadAll(fd, values.data(), count * sizeof(T)), 0);
    return values;
}

// Nothing more is in the pipe once its write end is closed.
bool drained(Pipe& pipe) {
    // This process holds the write end itself, so a read from an empty pipe would wait forever if
    // it stayed open. The pipe can't be written to after this check.
    pipe.closeWrite();
    char byte;
    return kvnReadAll(pipe.reader(), &byte, 1) != 0;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test: more
// text may follow the message, but nothing may come before it.
void expectFatal(const ProcessResult& result, const std::string& message) {
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
}

class Cosim : public kvntest::RuntimeTest {};

TEST_F(Cosim, TransfersMoveWholeArrays) {
    Pipe pipe;
    const double reals[3] = {1.5, -2.25, 1e300};
    const int ints[2] = {7, -9};
    int three = 3, two = 2, zero = 0;
    // Three doubles and two ints fit the pipe's buffer, so everything can be sent before anything
    // is read. The transfer of zero values gets a null pointer and must add no bytes, which the
    // final drained check confirms.
    sendrealnums(&pipe.writer(), &three, reals);
    sendintnums(&pipe.writer(), &two, ints);
    sendrealnums(&pipe.writer(), &zero, nullptr);
    double realsBack[3];
    int intsBack[2];
    getrealnums(&pipe.reader(), &zero, nullptr); // moves nothing, so it does not wait
    getrealnums(&pipe.reader(), &three, realsBack);
    getintnums(&pipe.reader(), &two, intsBack);
    EXPECT_EQ(std::vector<double>(realsBack, realsBack + 3), std::vector<double>(reals, reals + 3));
    EXPECT_EQ(std::vector<int>(intsBack, intsBack + 2), std::vector<int>(ints, ints + 2));
    EXPECT_TRUE(drained(pipe));
}

TEST_F(Cosim, TransfersLargerThanThePipeResumeUntilDone) {
    Pipe pipe;
    // 200000 doubles are 1.6 million bytes, far more than a pipe normally buffers, so both sides
    // have to continue after partial transfers.
    const int count = 200000;
    std::vector<double> sent(count);
    // The values are all different and exact in binary, so a lost, repeated or shifted piece shows
    // up in the comparison.
    for (int i = 0; i < count; ++i) sent[i] = 0.5 * i;
    // The sender needs its own thread: on a single thread it would block on the full pipe before
    // the reader ever started.
    std::thread writer([&] { sendrealnums(&pipe.writer(), &count, sent.data()); });
    std::vector<double> received(count);
    getrealnums(&pipe.reader(), &count, received.data());
    writer.join();
    EXPECT_EQ(received, sent);
}

TEST_F(Cosim, FailedTransfersEndTheRun) {
    const std::string readReals = "\n\nCannot read real numbers from pipe.\nFatal.\n";
    const std::string writeReals = "\n\nCannot write real numbers to pipe.\nFatal.\n";
    const std::string readInts = "\n\nCannot read integer numbers from pipe.\nFatal.\n";
    const std::string writeInts = "\n\nCannot write integer numbers to pipe.\nFatal.\n";
    // The three ways to fail: the data ends too early, nobody reads the other end, or the
    // descriptor itself is invalid.
    enum Kind { kShortRead, kNoReader, kBadHandle };
    struct Case {
        Kind kind;
        bool reals, reading;
        std::string message;
    } cases[] = {
        {kShortRead, true, true, readReals},  {kShortRead, false, true, readInts},
        {kNoReader, true, false, writeReals}, {kNoReader, false, false, writeInts},
        {kBadHandle, true, true, readReals},  {kBadHandle, false, false, writeInts},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        // A copy, so that the bad-handle case can overwrite it with -1 while the Pipe keeps the
        // real descriptor and still closes it.
        int handle = c.reading ? pipe.reader() : pipe.writer();
        if (c.kind == kShortRead) {
            put<char>(pipe.writer(), {1, 2, 3}); // less than one value, then the end
            // Closed before the child starts, so that no process is left holding a write end.
            // Otherwise the read would wait for more bytes instead of meeting the end of the data.
            pipe.closeWrite();
        } else if (c.kind == kNoReader) {
            pipe.closeRead();
        } else {
            handle = -1;
        }
        // The two flags select exactly one of the four transfers. If that call returned instead of
        // ending the process, the exit code and message checks would show it.
        auto result = runInChild([&] {
            int two = 2;
            double reals[2] = {1, 2};
            int ints[2] = {1, 2};
            if (c.reals && c.reading) getrealnums(&handle, &two, reals);
            if (c.reals && !c.reading) sendrealnums(&handle, &two, reals);
            if (!c.reals && c.reading) getintnums(&handle, &two, ints);
            if (!c.reals && !c.reading) sendintnums(&handle, &two, ints);
        });
        // A pipe without a reader is an error like any other, not a signal that kills.
        EXPECT_EQ(result.signal, 0);
        expectFatal(result, c.message);
    }
}

TEST_F(Cosim, SlaveHandshakeSendsCountsTakesParametersAndConfirms) {
    struct Case {
        int nreals, nints;
    } cases[] = {{2, 1}, {0, 2}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        Pipe toSlave, toMaster;
        std::vector<double> reals{1.25, 2.5, 3.75};
        std::vector<int> ints{11, 12};
        // Cuts the full lists down to the counts of the case: {2, 1} leaves the reals 1.25 and 2.5
        // and the int 11.
        reals.resize(c.nreals);
        ints.resize(c.nints);
        // The parameters are written before the call because the handshake reads them before it
        // returns, and no second thread could supply them. Reals come first, then ints.
        if (c.nreals) put(toSlave.writer(), reals);
        if (c.nints) put(toSlave.writer(), ints);
        // The slave's pair of handles: index 0 is read from, index 1 is written to.
        int handles[2] = {toSlave.reader(), toMaster.writer()};
        int ninputs = 4, noutputs = 5;
        std::vector<double> realsIn(3, 0.0);
        std::vector<int> intsIn(2, 0);
        slavehandshake(handles, &c.nreals, realsIn.data(), &c.nints, intsIn.data(), &ninputs,
                       &noutputs);
        // The reply is the four counts followed by a confirming 1, so the case {2, 1} gives 2, 1,
        // 4, 5, 1.
        EXPECT_EQ(take<int>(toMaster.reader(), 5), (std::vector<int>{c.nreals, c.nints, 4, 5, 1}));
        // The receiving buffers are sized for the largest case, so they are trimmed before the
        // comparison.
        realsIn.resize(c.nreals);
        intsIn.resize(c.nints);
        EXPECT_EQ(realsIn, reals);
        EXPECT_EQ(intsIn, ints);
        // Only the kinds that have values were read: nothing is left behind.
        EXPECT_TRUE(drained(toSlave)) << c.nreals << " " << c.nints;
        // Shows that the handshake sent those five ints and nothing else.
        EXPECT_TRUE(drained(toMaster));
    }
}

TEST_F(Cosim, SlaveReportsDiscontinuitiesOnlyInTheMastersCheck) {
    struct Case {
        // A report goes out only when the master's flag is exactly 2: with 5 and a raised flag the
        // slave still sends 0. Any nonzero flag is sent as 1, as the case with -4 shows.
        int masterFlag, flagged, sent;
    } cases[] = {{2, 1, 1}, {2, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 1, 0}, {2, -4, 1}};
    for (const auto& c : cases) {
        Pipe toSlave, toMaster;
        put(toSlave.writer(), std::vector<double>{0.25, 0.75});
        put(toSlave.writer(), std::vector<int>{c.masterFlag});
        int handles[2] = {toSlave.reader(), toMaster.writer()};
        // The flag starts at -1, a value no case uses, so the check below proves that it was
        // really stored, even when the master sent 0.
        int two = 2, one = 1, flag = -1;
        double inputs[2];
        slavegetinputs(handles, &two, inputs, &flag);
        EXPECT_EQ(flag, c.masterFlag);
        EXPECT_EQ(inputs[1], 0.75);
        // This call gets no handles, so its effect has to be remembered by the runtime until the
        // outputs are sent. It must therefore come after the inputs are taken and before
        // slavesendoutputs.
        slaveflagdiscon(&c.flagged);
        double output = 4.5;
        // The outputs go first and the discontinuity report follows as a single int, which fixes
        // the order of the two reads below.
        slavesendoutputs(handles, &one, &output);
        EXPECT_EQ(take<double>(toMaster.reader(), 1), std::vector<double>{4.5});
        EXPECT_EQ(take<int>(toMaster.reader(), 1), std::vector<int>{c.sent})
            << c.masterFlag << " " << c.flagged;
    }
}

TEST_F(Cosim, MasterExchangeAndTheRaisedFlag) {
    // These will point at words owned by the runtime. The cases change them directly, so they are
    // set back to KVN_EVAL_NORMAL at the end to keep the state from reaching later tests.
    int* phase;
    int* flagWord;
    GetDisconWordPtrs(&phase, &flagWord);
    struct Case {
        // A report of 1 during phase 2 raises the flag word to 3, even if it held 4 before. A
        // report of 0 leaves it at 2, and in phase 1 a report of 1 changes nothing.
        int phase, flag, reported, expected;
    } cases[] = {{2, 2, 1, 3}, {2, 2, 0, 2}, {1, 1, 1, 1}, {2, 4, 1, 3}};
    for (const auto& c : cases) {
        Pipe toSlave, toMaster;
        // The master writes through index 1 and reads through index 2. Indexes 0 and 3 are the
        // child's ends and are not needed here.
        int handles[4] = {-1, toSlave.writer(), toMaster.reader(), -1};
        double inputs[2] = {0.5, -1.0};
        // The slave's whole reply is queued in advance, because masterstep sends the inputs and
        // then waits for the answer within one call.
        put(toMaster.writer(), std::vector<double>{6.0, 7.0, 8.0});
        put(toMaster.writer(), std::vector<int>{c.reported});
        *phase = c.phase;
        *flagWord = c.flag;
        double outputs[3];
        masterstep("TCOSIM", &kInstance, handles, 2, inputs, 3, outputs, &c.phase);
        EXPECT_EQ(take<double>(toSlave.reader(), 2), std::vector<double>(inputs, inputs + 2));
        // The phase travels right behind the inputs, as one int.
        EXPECT_EQ(take<int>(toSlave.reader(), 1), std::vector<int>{c.phase});
        EXPECT_EQ(std::vector<double>(outputs, outputs + 3), (std::vector<double>{6, 7, 8}));
        EXPECT_EQ(*flagWord, c.expected) << c.phase << " " << c.reported;
    }
    *phase = KVN_EVAL_NORMAL;
    *flagWord = KVN_EVAL_NORMAL;
}

TEST_F(Cosim, AliveSlaveAnswersAndStoppedSlaveEndsTheMaster) {
    Pipe toMaster;
    int handles[4] = {-1, -1, toMaster.reader(), -1};
    // The first int says that the slave is alive. The output follows, and then the discontinuity
    // report.
    put(toMaster.writer(), std::vector<int>{1});
    put(toMaster.writer(), std::vector<double>{2.5});
    put(toMaster.writer(), std::vector<int>{0});
    double output = 0;
    masterreadalive("TCOSIM", &kInstance, handles, 1, &output);
    EXPECT_EQ(output, 2.5);

    // A 0 in place of the alive mark means that the slave has stopped, so no output has to follow
    // it.
    put(toMaster.writer(), std::vector<int>{0});
    auto result = runInChild([&] { masterreadalive("TCOSIM", &kInstance, handles, 1, &output); });
    const std::string stopped = "Slave associated with TCOSIM instance 1 has stopped running.\n";
    expectFatal(result, stopped);
    // The notice appears on standard output as well as on standard error.
    EXPECT_EQ(result.out.rfind(stopped, 0), 0u) << result.out;
}

TEST_F(Cosim, MasterExchangeFailuresEndTheRun) {
    const int two = 2;
    // Names the step that has to fail. The three read failures share one message, so only the way
    // the pipes are prepared tells them apart.
    struct Case {
        std::string what;
        std::string message;
    } cases[] = {
        {"inputs", "TCOSIM instance 2 cannot write inputs to pipe\n"},
        {"flag", "TCOSIM instance 2 cannot write discontinuity variable to pipe\n"},
        {"outputs", "TCOSIM instance 2 cannot read output from pipe\n"},
        {"discontinuity", "TCOSIM instance 2 cannot read output from pipe\n"},
        {"alive", "TCOSIM instance 2 cannot read output from pipe\n"},
    };
    for (const auto& c : cases) {
        Pipe toSlave, toMaster;
        // With no reader left, a write fails at once instead of filling the buffer unnoticed.
        toSlave.closeRead();
        // One double satisfies the read of the output, so the data ends exactly where the
        // discontinuity int is expected. In the "outputs" case the very first read already fails.
        if (c.what == "discontinuity") put(toMaster.writer(), std::vector<double>{1.0});
        toMaster.closeWrite();
        int handles[4] = {-1, toSlave.writer(), toMaster.reader(), -1};
        auto result = runInChild([&] {
            double values[1] = {1.0};
            int flag = 1;
            if (c.what == "inputs") mastersendinputs("TCOSIM", &two, handles, 1, values, &flag);
            // With zero inputs the flag is the first thing written. With one input, that write
            // would fail first and give the other message.
            if (c.what == "flag") mastersendinputs("TCOSIM", &two, handles, 0, values, &flag);
            if (c.what == "outputs" || c.what == "discontinuity")
                mastergetoutputs("TCOSIM", &two, handles, 1, values);
            if (c.what == "alive") masterreadalive("TCOSIM", &two, handles, 1, values);
        });
        EXPECT_EQ(result.signal, 0) << c.what;
        expectFatal(result, c.message);
    }
}

TEST_F(Cosim, HandleFileGivesTheSlavesHandles) {
    struct Case {
        // Any white space separates the numbers, and a final newline is not needed. A single
        // number is refused, and so is 99999999999, which does not fit an int.
        const char* content; // null: no file
        int read, write;
        std::string message;
    } cases[] = {
        {"5\n6\n", 5, 6, ""},
        {"  7 8", 7, 8, ""},
        {nullptr, 0, 0, "\n\nCannot open file KVNfilind\nFatal\n\n"},
        {"abc\n", 0, 0, "\n\nCannot read file numbers from KVNfilind\nFatal\n\n"},
        {"5\n", 0, 0, "\n\nCannot read file numbers from KVNfilind\nFatal\n\n"},
        {"5\n99999999999\n", 0, 0, "\n\nCannot read file numbers from KVNfilind\nFatal\n\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        // readhandlefile gets no path, so the folder has to be the current one. Being declared
        // after the folder, this object is destroyed before it.
        kvntest::InFolder in(folder.path());
        if (c.content) folder.write("KVNfileind", c.content);
        if (c.message.empty()) {
            int handles[2] = {-1, -1};
            readhandlefile(handles);
            EXPECT_EQ(handles[0], c.read);
            EXPECT_EQ(handles[1], c.write);
        } else {
            auto result = runInChild([] {
                int handles[2];
                readhandlefile(handles);
            });
            expectFatal(result, c.message);
        }
    }
}

TEST_F(Cosim, MasterStartRefusals) {
    TempFolder folder;
    kvntest::InFolder in(folder.path());
    folder.write("notaprogram", "plain text\n");
    // A folder passes the existence check and is refused only when it is to be started, like the
    // plain text file.
    fs::create_directory(folder.path() / "afolder");
    // The variable is replaced inside the executable's name, so the message shows
    // /no/such/folder/slave instead of the text that was passed.
    setenv("KVNTEST_COSIM_DIR", "/no/such/folder", 1);
    const std::string head = "\n\nTCOSIM instance 1\n";
    struct Case {
        const char* executable;
        bool handleFileBlocked;
        std::string message;
    } cases[] = {
        {"nothere", false, "Executable file nothere does not exist.\nFatal.\n\n"},
        {"$KVNTEST_COSIM_DIR/slave", false,
         "Executable file /no/such/folder/slave does not exist.\nFatal.\n\n"},
        {"/bin/sh", true, "Cannot open file KVNFileint.\nFatal.\n\n"},
        {"notaprogram", false,
         "Specified file is not executable or has invalid executable-file format\n"
         "Can't start notaprogram\n\n"},
        {"afolder", false,
         "Specified file is not executable or has invalid executable-file format\n"
         "Can't start afolder\n\n"},
    };
    for (const auto& c : cases) {
        // A directory under the handle file's name keeps the file from being opened for writing,
        // whatever rights the user has. The executable itself exists in this case, so the earlier
        // check passes.
        if (c.handleFileBlocked) fs::create_directory(folder.path() / "KVNfileind");
        auto result = runInChild([&] {
            int handles[4];
            double reals[1] = {1};
            masterstart("TCOSIM", &kInstance, c.executable, handles, 1, reals, 0, nullptr, 1, 1);
        });
        expectFatal(result, head + c.message);
        // Clears the blocking directory so that it can't affect the next case.
        fs::remove_all(folder.path() / "KVNfileind");
    }
    unsetenv("KVNTEST_COSIM_DIR");
}

// masterstartslave in a folder that holds the peer program as plant.slaves_dir/pump_.
class CosimSlaveFolder : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        fs::create_directory(folder_.path() / "plant.slaves_dir");
        // The link carries a trailing underscore because masterstartslave turns "dir/sub/pump" and
        // "plant" into plant.slaves_dir/pump_: it keeps the last part of the path and appends the
        // underscore.
        fs::create_symlink(kvntest::programsFolder() / "tcosimpeer",
                           folder_.path() / "plant.slaves_dir" / "pump_");
    }
    // Run type and file names are set before the slave starts, since the suffix decides whether
    // the slave gets batch arguments. The peer multiplies by the integer parameter 5, so the
    // inputs 1, 2 and 3 print 5, 10 and 15.
    ProcessResult startAndExchange(const char* suffix, const char* executable = "dir/sub/pump") {
        return runInChild([&] {
            kvntest::InFolder in(folder_.path());
            setruntype(KVN_RUN_DYNAMIC);
            setrunfilenames("tmaster", suffix);
            int handles[4] = {-1, -1, -1, -1};
            const int k[1] = {5};
            masterstartslave("TPEER", &kInstance, executable, handles, 0, nullptr, 1, k, 1, 1,
                             "plant");
            // The master must have closed the child's ends and marked them -1. The finding is
            // printed because this runs in a child process; the extra line then spoils the
            // expected start of the output.
            if (handles[0] != -1 || handles[3] != -1) std::printf("child's ends left open\n");
            for (int i = 1; i <= 3; ++i) {
                double input = i, output = 0;
                int flag = KVN_EVAL_NORMAL;
                masterstep("TPEER", &kInstance, handles, 1, &input, 1, &output, &flag);
                std::printf("%g\n", output);
            }
            std::fflush(stdout); // before the peer's own last lines
            terminaterun(0);
        });
    }
    // The peer writes one argument on a line, so an argument with spaces would still count as one
    // word.
    std::vector<std::string> peerArguments() const {
        std::istringstream lines(folder_.read("peer.args"));
        std::vector<std::string> words;
        for (std::string line; std::getline(lines, line);) words.push_back(line);
        return words;
    }
    TempFolder folder_;
};

TEST_F(CosimSlaveFolder, StartsTheSlaveWithItsHandlesOnTheCommandLine) {
    struct Case {
        const char* suffix;
        // The arguments expected after the two handles: none without a suffix, and "-batch" with
        // the suffix otherwise.
        std::vector<std::string> tail;
    } cases[] = {{nullptr, {}}, {"7", {"-batch", "7"}}};
    for (const auto& c : cases) {
        auto result = startAndExchange(c.suffix);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.rfind("5\n10\n15\n", 0), 0u) << result.out;
        EXPECT_EQ(result.err.rfind("Child is ", 0), 0u) << result.err;
        auto words = peerArguments();
        // Stops the test here on a wrong count, because the checks below index into the list.
        ASSERT_EQ(words.size(), 4 + c.tail.size());
        EXPECT_EQ(words[0], "plant.slaves_dir/pump_");
        EXPECT_EQ(words[1], "plant");
        // Descriptors 0 to 2 are the standard streams, so a real pipe handle has to be larger. A
        // word that is not a number would turn into 0 and fail too.
        EXPECT_GT(std::atoi(words[2].c_str()), 2);
        EXPECT_GT(std::atoi(words[3].c_str()), 2);
        EXPECT_EQ(std::vector<std::string>(words.begin() + 4, words.end()), c.tail);
        EXPECT_FALSE(fs::exists(folder_.path() / "KVNfileind"));
    }
}

TEST_F(CosimSlaveFolder, RefusesAMissingSlaveAndAnEmptySuffix) {
    expectFatal(startAndExchange(nullptr, "dir/other"),
                "\n\nTPEER instance 1\nExecutable file plant.slaves_dir/other_ does not "
                "exist.\nFatal.\n\n");
    expectFatal(startAndExchange(""), "Batch run has invalid extension. \n");
    // The peer records its arguments when it runs, so the absence of this file shows that neither
    // attempt started it.
    EXPECT_FALSE(fs::exists(folder_.path() / "peer.args"));
}

TEST_F(Cosim, RunProgramWaitsForTheProgram) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        // A handle file from before the call, which has to be gone when the program has run.
        folder.write("KVNfileind", "3\n4\n");
        // The sleep delays the file, so reading "done" right after the call proves that the caller
        // waited. The strings provide the writable characters that an argument list of char*
        // needs.
        std::string sh = "sh", option = "-c", script = "sleep 0.2; echo done > ran.txt";
        char* arguments[] = {sh.data(), option.data(), script.data(), nullptr};
        runprogrampath("TRUN", &kInstance, "sh", arguments);
        std::printf("%s", folder.read("ran.txt").c_str());
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("done\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err.rfind("Child is ", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(folder.path() / "KVNfileind"));
}

TEST_F(Cosim, RunProgramRefusals) {
    TempFolder folder;
    kvntest::InFolder in(folder.path());
    folder.write("plain", "just text\n");
    // The literal is split because a hex escape takes in all the hex digits that follow, and the E
    // of "ELF" would become part of it.
    folder.write("garbage", "\x7f"
                            "ELFnot really\n");
    // This file has permission to run but no valid format, a different reason for refusal than
    // with "plain". Both lead to the same message.
    chmod((folder.path() / "garbage").c_str(), 0755);
    const std::string head = "\n\nTRUN instance 1\n";
    const std::string notExecutable =
        "Specified file is not executable or has invalid executable-file format\n";
    struct Case {
        const char* program;
        // Nonzero selects runprogrampath, zero runprogramfile. They word a missing program
        // differently.
        int search;
        std::string message;
    } cases[] = {
        {"missing", 0, "File 'missing' does not exist or is not an executable.\nFatal.\n\n"},
        {"kvn-no-such-program", 1,
         "File or path is not found\nCan't start kvn-no-such-program\n\n"},
        {"plain", 0, notExecutable + "Can't start plain\n\n"},
        {"garbage", 0, notExecutable + "Can't start garbage\n\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            if (c.search)
                runprogrampath("TRUN", &kInstance, c.program, nullptr);
            else
                runprogramfile("TRUN", &kInstance, c.program, nullptr);
        });
        expectFatal(result, head + c.message);
    }
}

// A child that is collected is gone: waiting for it again fails.
bool collected(int child) {
    int status;
    // A child that still runs gives 0, and one that has ended but was not collected gives its id,
    // so both count as not collected. Only ECHILD shows that it is no longer a child of this
    // process.
    return waitpid(child, &status, WNOHANG) < 0 && errno == ECHILD;
}

int startShell(const std::string& script) {
    // The argument list needs writable characters, so the texts are copied into local strings,
    // which live until the program has been started.
    std::string sh = "sh", option = "-c", text = script;
    char* arguments[] = {sh.data(), option.data(), text.data(), nullptr};
    return kvnStartProgram("/bin/sh", arguments, 0);
}

TEST_F(Cosim, ChildEndsAtTheEndOfTheRun) {
    TempFolder folder;
    kvntest::InFolder in(folder.path());
    struct Case {
        int exitCode;
        // With exec the shell becomes the sleep itself, so the process id belongs to the program
        // that must be stopped. Otherwise ending the shell could leave a sleep running for 30
        // seconds.
        std::string script;
        bool finished; // the child got to write its file
    } cases[] = {
        {1, "exec sleep 30", false},
        {2, "exec sleep 30", false},
        {0, "sleep 0.2; echo done > f", true},
        {0, "exec sleep 30", false}, // stopped once the wait is over
    };
    for (const auto& c : cases) {
        // The third case leaves its file behind, and the fourth expects none.
        fs::remove(folder.path() / "f");
        int child = startShell(c.script);
        ASSERT_GT(child, 0);
        // A nonzero exit code stops the child without giving it time to finish. With 0 it may
        // finish first: 0.2 seconds is short enough, 30 seconds outlasts the wait.
        killchild(c.exitCode, child);
        EXPECT_TRUE(collected(child));
        EXPECT_EQ(fs::exists(folder.path() / "f"), c.finished) << c.exitCode << " " << c.script;
    }
}

// Whole runs of the master test model with the slave test model beside it.
class CosimRun : public ::testing::Test {
  protected:
    static constexpr int kMasterVars = 6;
    static constexpr int kSlaveVars = 6;

    void SetUp() override {
        fs::create_symlink(kvntest::programsFolder() / "tcosimslave_",
                           folder_.path() / "tcosimslave_");
        kvntest::SimParams master;
        master.finalTime = 1.0;
        master.interval = 0.05;
        master.maximumStep = 0.05;
        folder_.write("tcosim_.sim", master.text());
        // The slave's own time runs on as the master evaluates; it must not reach its end.
        kvntest::SimParams slave;
        slave.finalTime = 1e9;
        slave.interval = 0.001;
        slave.maximumStep = 0.001;
        slave.monitorMode = 2;
        folder_.write("tcosimslave_.sim", slave.text());
    }

    ProcessResult run(std::vector<std::pair<std::string, std::string>> environment = {},
                      std::function<void(int)> whileRunning = nullptr) {
        kvntest::ProgramRun program;
        program.program = (kvntest::programsFolder() / "tcosim_").string();
        program.folder = folder_.path();
        program.environment = {{"KVNTEST_SLAVE", "tcosimslave_"},
                               {"KVNTEST_SLAVE_INPUTS", "2"},
                               {"KVNTEST_SLAVE_DIES_AFTER", "0"}};
        // The caller's settings come after the defaults, so for a repeated name such as
        // KVNTEST_SLAVE_INPUTS the later pair has to win.
        for (auto& setting : environment) program.environment.push_back(setting);
        program.timeoutSeconds = 60;
        program.whileRunning = std::move(whileRunning);
        return kvntest::runProgram(program);
    }

    // The process id the slave writes before it hangs or stops; 0 when it never did.
    int hungSlave(double seconds = 30.0) const {
        fs::path marker = folder_.path() / "slave.hung";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The file is read before the deadline is checked, so a limit of 0 seconds still gives one
        // look. The final newline shows that the number is complete; without it a half-written id
        // could be taken for another process.
        for (;;) {
            std::string text = folder_.read("slave.hung");
            if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
            if (std::chrono::steady_clock::now() > deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Kills by the master leave nothing behind: the slave was collected (or never ran on).
    static bool ended(int pid) {
        // The third word of this file is the process state. If the file can't be read, the process
        // is gone; Z means that it has ended and only waits to be collected. Splitting at white
        // space works because the program's name has none.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name, state;
        return !(stat >> id >> name >> state) || state == "Z";
    }

    // A slave that hangs in its handshake, hangs mid-run, or is stopped mid-run.
    static std::vector<std::vector<std::pair<std::string, std::string>>> unansweringSlaves() {
        return {{{"KVNTEST_SLAVE_HANGS_AFTER", "0"}},
                {{"KVNTEST_SLAVE_HANGS_AFTER", "20"}},
                {{"KVNTEST_SLAVE_STOPS_AFTER", "20"}}};
    }

    TempFolder folder_;
};

TEST_F(CosimRun, SlaveOutputsReachTheMastersResults) {
    auto result = run();
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Child is "), std::string::npos) << result.err;
    const std::string tail = "Korvan model tcosim_ terminated normally\n";
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
    EXPECT_FALSE(fs::exists(folder_.path() / "KVNfileind"));

    auto file = kvntest::readResults(folder_.path(), "tcosim_.results", kMasterVars);
    // From 0 to 1.0 in intervals of 0.05, with both ends included, makes 21 records.
    ASSERT_EQ(file.recordCount, 21);
    for (const auto& record : file.records) {
        double t = record[0], x = record[1];
        // Compared exactly, because doubles cross the pipe as raw bytes and lose nothing.
        EXPECT_EQ(record[3], t) << "the time sent";
        // The switch at 0.53 lies between the records at 0.50 and 0.55, so it can't be met just by
        // landing on an output time.
        EXPECT_EQ(record[4], t >= 0.53 ? 1.0 : 0.0) << t;
        EXPECT_EQ(record[2], record[4]) << "x' = u";
        EXPECT_EQ(record[5], 3.0 * t + 0.5) << "the real parameters reached the slave";
        EXPECT_EQ(record[6], 7.0 * x) << "the integer parameter and the state x";
        // After the switch x grows at rate 1, so an error in the switching time appears in x at
        // the same size. At t = 0.55 the expected value is 0.02.
        EXPECT_NEAR(x, std::max(0.0, t - 0.53), 1e-5) << "the switch was located at " << t;
    }

    // The slave ended through its own terminate routine, so its results are whole.
    auto slave = kvntest::readResults(folder_.path(), "tcosimslave_.results", kSlaveVars);
    EXPECT_GE(slave.recordCount, 2);
    EXPECT_EQ(slave.fileSize, slave.expectedSize);
}

TEST_F(CosimRun, CountMismatchEndsTheMaster) {
    // The slave now announces 3 inputs while the master passes 2, and the message must name both
    // counts.
    auto result = run({{"KVNTEST_SLAVE_INPUTS", "3"}});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("TCOSIM instance 1 number of inputs is wrong\nFatal\n"
                              "Executable tcosimslave_ expects 3.\n"
                              "TCOSIM instance 1 expects 2\n\n"),
              std::string::npos)
        << result.err;
}

TEST_F(CosimRun, SlaveThatDiesEndsTheMaster) {
    auto result = run({{"KVNTEST_SLAVE_DIES_AFTER", "20"}});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("TCOSIM instance 1 cannot read output from pipe\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Korvan model tcosim_ did an abnormal exit!\n"), std::string::npos);
}

TEST_F(CosimRun, StopEndsTheMasterOfASlaveThatDoesNotAnswer) {
    for (const auto& misbehaviour : unansweringSlaves()) {
        const std::string what = misbehaviour[0].first + "=" + misbehaviour[0].second;
        // A marker from the case before would make hungSlave return an old process id at once, and
        // the signal would come too early.
        fs::remove(folder_.path() / "slave.hung");
        int slave = 0;
        auto result = run(misbehaviour, [&](int pid) {
            // Waiting for the marker makes sure that the signal arrives once the slave no longer
            // answers, not during the start.
            slave = hungSlave();
            kill(pid, SIGTERM);
        });
        // Without a real process id the later check that the slave has ended would say nothing.
        ASSERT_GT(slave, 0) << what;
        EXPECT_FALSE(result.timedOut) << what;
        EXPECT_EQ(result.exitCode, 2) << what << ": " << result.err;
        EXPECT_NE(result.err.find("Simulation stopped by signal 6\n"), std::string::npos)
            << what << ": " << result.err;
        EXPECT_NE(result.err.find("Korvan model tcosim_ did an abnormal exit!\n"),
                  std::string::npos)
            << what;
        EXPECT_TRUE(ended(slave)) << what;
        EXPECT_FALSE(fs::exists(folder_.path() / "KVNfileind")) << what;
    }
}

TEST_F(CosimRun, SlaveThatDoesNotAnswerInTimeEndsTheMaster) {
    for (const auto& misbehaviour : unansweringSlaves()) {
        const std::string what = misbehaviour[0].first + "=" + misbehaviour[0].second;
        // On a loaded machine a slave can miss a short limit before it reaches its hang; the
        // limit then grows until the hang is what the master waits for.
        int slave = 0;
        std::string limit;
        ProcessResult result;
        // The limit is passed and later compared as text, because the message repeats the setting
        // in its own spelling. The loop ends with the first limit that lets the slave reach its
        // hang.
        for (const char* seconds : {"0.5", "2", "8"}) {
            fs::remove(folder_.path() / "slave.hung");
            auto environment = misbehaviour;
            environment.push_back({"KVN_COSIM_TIMEOUT", seconds});
            result = run(environment);
            limit = seconds;
            // The run is already over, so a single look is enough and waiting could not help.
            slave = hungSlave(0.0);
            if (slave > 0) break;
        }
        ASSERT_GT(slave, 0) << what;
        EXPECT_FALSE(result.timedOut) << what;
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        EXPECT_NE(result.err.find("TCOSIM instance 1: child " + std::to_string(slave) +
                                  " (tcosimslave_) did not answer within " + limit +
                                  " seconds.\nFatal\n\n"),
                  std::string::npos)
            << what << ": " << result.err;
        EXPECT_TRUE(ended(slave)) << what;
        EXPECT_FALSE(fs::exists(folder_.path() / "KVNfileind")) << what;
    }
}

TEST_F(CosimRun, TimeLimitSettingMustBeAPositiveNumber) {
    // Not a number, zero, a negative number, a number with text behind it, and a value that is not
    // finite.
    for (const char* setting : {"soon", "0", "-3", "2s", "inf"}) {
        auto result = run({{"KVN_COSIM_TIMEOUT", setting}});
        EXPECT_EQ(result.exitCode, 1) << setting;
        EXPECT_NE(result.err.find(
                      "\n\nThe co-simulation time limit KVN_COSIM_TIMEOUT=" + std::string(setting) +
                      " is not a positive number of seconds.\nFatal.\n\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("Child is "), std::string::npos) << "no slave was started";
    }
}

TEST_F(CosimRun, HandleFileIsNeverWrittenThroughALink) {
    folder_.write("victim", "keep\n");
    // The target is a relative name, so the link leads to the file "victim" in the same folder.
    fs::create_symlink("victim", folder_.path() / "KVNfileind");
    auto result = run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(folder_.read("victim"), "keep\n");
    // symlink_status looks at the link itself. A plain existence check follows links and would
    // also report a dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_.path() / "KVNfileind")));
}

} // namespace
