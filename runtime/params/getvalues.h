// Reading parameter values and free-format numbers from text files: the line readers shared
// by the data-file, table, linear-analysis and units readers, and the simulation-parameter
// file reader.
#ifndef KVN_GETVALUES_H
#define KVN_GETVALUES_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// One parameter value line per value: nreal reals, then nint integers (truncated towards
// zero), each an expression over the real and integer global parameters. 1, or 0 when a
// value cannot be read and there is no message; with a message that ends the run.
int GetAndInterpretValues(FILE* stream, double* reals, int nreal, int* integers, int nint,
                          const char* message);
// n text values; a text that names a text global parameter takes its value.
void GetAndInterpretTextValues(FILE* stream, char** texts, int n, const char* message);
// The same from an array of lines, one line per value from *position on.
void GetAndInterpretValuesFromCharArray(const char* const* lines, int* position, double* reals,
                                        int nreal, int* integers, int nint, const char* message);
void kvnGetAndInterpretTextValuesFromCharArray(const char* const* lines, int* position,
                                               char** texts, int n);

// Lines read in pieces as fgets reads them, save that a NUL character, which no text file
// holds, ends the read as the end of the file does.
char* ReadNextLine(char* buffer, int size, FILE* stream, int keepEmpty);
char* ReadNextNonBlankLine(char* buffer, int size, FILE* stream);
char* ReadNonBlankLineCounted(char* buffer, int size, int* counter, FILE* stream);
char* ReadLineOrBlank(char* buffer, int size, FILE* stream);
int ReadLineAsNewString(FILE* stream, char** slot);
void GetValues(FILE* stream, char** texts, int n, const char* message);
int ReadIntegerValues(FILE* stream, int n, int* integers);
int ReadRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                         const char* message);
const char* DecipherIfMarked(const char* line);
int ReadValueLine(FILE* stream, char* buffer, int size);
void ReportLongLine(char* line, FILE* stream, const char* replacement);
int AppendLineWithLimit(char* destination, const char* source, FILE* stream,
                        const char* replacement, int limit);

#ifdef __cplusplus
}

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The words of a line, split at any run of white space.
std::vector<std::string_view> whitespaceFields(std::string_view line);

// What a text file begins with. A UTF-8 byte-order mark (EF BB BF), which editors on the
// programs' home platform write at the very start of a text file, is read as nothing. A UTF-16
// mark (FF FE or FE FF) begins a file of two bytes a character, none of which the readers read
// as text, and a second UTF-8 mark would stand before the first word, unseen: both files are
// refused.
enum class TextStart { kPlain, kMark, kUtf16, kSecondMark };

// Every reader of a run's text files calls this (through refusedTextStart) right after opening
// the file, and after each rewind: it reads a UTF-8 mark at the start (two, for a second
// mark), or a UTF-16 one, and says which it found. Any other beginning, a part of a mark included,
// and whatever follows a single mark, is left to be read as it stands. Bytes are read one at a time
// and only as far as the answer needs them, and a read that a stop interrupts carries the stop out.
TextStart skipByteOrderMark(FILE* stream);
// The message of a reader that refuses a file for its start, naming the file; empty for a
// start that reads.
std::string textStartRefusal(TextStart start, std::string_view file);
// Both at the opening of a file: skips its byte-order mark and returns the message of a file
// refused for its start, or an empty string.
std::string refusedTextStart(FILE* stream, std::string_view file);

// The next byte of a stream, or EOF; a read that a stop interrupted (of a FIFO, say) is no
// fault of the file's, and the stop is carried out.
int getByteOrStop(FILE* stream);

// A C stream read as a C++ stream reads it, a character at a time: a read that a stop
// interrupts (of a FIFO, say) ends there, where a file stream would wait on, and the stop is
// carried out at once.
class StopAwareReader : public std::streambuf {
  public:
    explicit StopAwareReader(FILE* file) : file_(file) {}

  protected:
    int_type underflow() override;

  private:
    FILE* file_;
    char character_ = 0;
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// An open stream, closed however its reader is left.
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// NotText: the line holds a NUL character, which no text file holds; the read stops there.
enum class LineStatus { End, Read, TooLong, NotText };

// Reads one line without its line feed. A line of more than limit characters before its
// line feed is consumed whole and reported as too long, never split; newline tells whether a
// line feed ended the line.
LineStatus readWholeLine(FILE* stream, std::string& line, size_t limit, bool* newline = nullptr);
// The same for a reader that reads nothing more after a line too long: the read stops at its
// character past the limit, so a line that never ends is refused too.
LineStatus readLineWithin(FILE* stream, std::string& line, size_t limit);

// A text of a file as a message shows it: cut to a few dozen characters, with a '?' for
// each character that does not print.
std::string shownText(std::string_view text);

// Where reading free-format numbers stopped.
struct NumberFailure {
    int index = 0;        // of the value, from 0, among the reals and then the integers
    int line = 0;         // the line its text starts on
    bool missing = false; // the file ends before it
    std::string text;     // what stands in its place, as shownText shows it
};

// ReadRealsAndIntegers without a message: false at the first value that cannot be read,
// with where it is in the failure.
bool readRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                          NumberFailure* failure);
// The white-space separated words left in the stream, up to a NUL character.
long countWords(FILE* stream);
// The line that says which value failed and what stood there; names, when given, holds the
// meaning of every value.
std::string describeNumberFailure(const NumberFailure& failure, int nreal, int nint,
                                  const char* const* names);

// Parameter value lines read one value after another, as GetAndInterpretValues and
// GetAndInterpretTextValues read them, counting the file's lines, so that a reader that
// fails can say where and one that is done can tell whether the file holds more.
class ValueLines {
  public:
    explicit ValueLines(FILE* stream) : stream_(stream) {}
    bool real(double* value);
    bool integer(int* value);
    // reader names the caller in a memory error.
    bool text(char** slot, const char* reader);
    // Lines read so far, and before the last value's read began.
    int lines() const { return lines_; }
    int linesBefore() const { return before_; }
    // After a failed read: whether the file ended before it, whether the line held a NUL
    // character, and what the line held, as shownText shows it in quotes ("nothing" for a
    // blank line; an enciphered line is not shown).
    bool ended() const { return ended_; }
    bool notText() const { return notText_; }
    std::string shownLine() const;
    // After a failed read of an enciphered line: what makes it no enciphered value, as
    // encipheredValueFault says it, or nothing.
    std::string encipheredFault() const;
    // Reads the lines that are left, up to a NUL character, and counts them; nonBlank tells
    // whether any holds more than white space.
    int linesLeft(bool* nonBlank);

  private:
    bool read();

    FILE* stream_;
    std::string line_;
    int lines_ = 0;
    int before_ = 0;
    bool ended_ = false;
    bool notText_ = false;
};

} // namespace kvn
#endif

#endif
