// Table files: formats, headers with units, every reader, and the fallbacks on the
// in-memory stores.
#include "exampleinput.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";

// What the readers' messages say of a line after a table's data that they refuse as a possible
// value: after the data of a "1D", "T1D" or "T3D" table, and after a grid.
const std::string kAfterData = "holds a word that is not a number but begins like one after the "
                               "table's data; a note begins with '#' or with a letter, but not "
                               "with the word nan, inf or infinity (in any case).\n";
const std::string kAfterGrid = "holds a word that begins like a number after the table's data, "
                               "the values its counts announce; a note begins with '#' or with a "
                               "letter, but not with the word nan, inf or infinity (in any "
                               "case).\n";

// Frees every array handed to it at the end of the test.
class Owned {
  public:
    ~Owned() {
        for (void* p : arrays_) std::free(p);
    }
    template <class T> T* operator()(T* p) {
        arrays_.push_back(p);
        return p;
    }

  private:
    std::vector<void*> arrays_;
};

template <class T> std::vector<T> first(const T* p, int n) {
    return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

// A table file's text and the message with which reading it ends the run.
struct FatalRead {
    const char* text;
    const char* err;
};

class Tables : public kvntest::RuntimeTest {
  protected:
    void write(const std::string& name, const std::string& text) { folder.write(name, text); }

    // Each case's text, as the file t, ends the run of read with the case's message.
    void expectReadsEndTheRun(const std::vector<FatalRead>& cases, void (*read)());

    kvntest::TempFolder folder;
    kvntest::InFolder in{folder.path()};
    kvntest::MessageCapture capture;
    Owned owned;
};

// A fatal path in a child, its messages printed as a program prints them.
kvntest::ProcessResult runFatal(const std::function<void()>& body) {
    return runInChild([&] {
        setmsghook(vfprintf);
        body();
    });
}

void Tables::expectReadsEndTheRun(const std::vector<FatalRead>& cases, void (*read)()) {
    for (const auto& c : cases) {
        write("t", c.text);
        auto result = runFatal(read);
        EXPECT_EQ(result.exitCode, 1) << c.text;
        EXPECT_EQ(result.err, c.err + kAbnormal) << c.text;
    }
}

// A stream over the text.
struct TextStream {
    FILE* file;
    explicit TextStream(const std::string& text) : file(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    ~TextStream() { std::fclose(file); }
    std::string rest() {
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

// ---------------------------------------------------------------------------------------

TEST_F(Tables, FormatNamesArePrefixes) {
    struct Case {
        const char* word;
        int code;
    } cases[] = {{"1D", 0},  {"1Dfoo", 0}, {"2Dgrid", 1},      {"8D", 7},  {"9D", -1},
                 {"T1D", 8}, {"XY", 9},    {"XYZ", 9},         {"0D", 10}, {"T3D", 11},
                 {"T3", -1}, {"xy", -1},   {"MULTILINES", 13}, {"", -1},   {"D1", -1}};
    for (const auto& c : cases) EXPECT_EQ(TableFormatFromName(c.word), c.code) << c.word;
    for (auto [dimension, code] : {std::pair{0, -1}, {1, 0}, {3, 2}, {8, 7}, {9, -1}, {-3, -1}})
        EXPECT_EQ(GetTableFormatFromDim(&dimension), code) << dimension;
    TableHeader* header = CreateTableHeader();
    for (auto [format, axes] : {std::pair{0, 1},
                                {1, 2},
                                {7, 8},
                                {8, 2},
                                {9, 2},
                                {10, 0},
                                {11, 3},
                                {12, 1},
                                {13, 1},
                                {-1, 1},
                                {42, 1}}) {
        header->format = format;
        EXPECT_EQ(GetTableFormatAxes(header), axes) << format;
    }
    FreeTableHeader(header);
}

struct HeaderCase {
    std::string text;
    int format, rows, columns;
    std::vector<std::string> units; // "-" for an empty slot
    std::string rest;
};

TEST_F(Tables, HeaderLines) {
    std::string longLine = "# Table format: 1D " + std::string(240, 'x') + " 4 columns";
    HeaderCase cases[] = {
        {"# Table format: 2D\n# 3 rows\n# 4 columns\n1 2\n", 1, 3, 4, {}, "1 2\n"},
        {"#Table format:XY\n5", 9, -1, -1, {}, "5"},
        {"#  Table format:   T3D  extra\n", 11, -1, -1, {}, ""},
        {"# Table format:\n# rows\n1", -1, -1, -1, {}, "1"},
        {"# Table format: 1D\r\n\r\n# 2 columns\r\n1 2\r\n", 0, -1, 2, {}, "1 2\r\n"},
        {"# Table format: 1D\n\n\n# 2 columns\n\n0 1", 0, -1, 2, {}, "0 1"},
        {"# Table format: 0D", 10, -1, -1, {}, ""},
        {" # Table format: 2D\n", -1, -1, -1, {}, " # Table format: 2D\n"},
        {longLine + "\n7 8\n", 0, -1, -1, {}, "7 8\n"},
        // A header line counts up to its 256th character: "columns" ending there is read.
        {"# 7 " + std::string(245, 'x') + "columns\n1", -1, -1, 7, {}, "1"},
        {"# 7 " + std::string(246, 'x') + "columns\n1", -1, -1, -1, {}, "1"},
        {"# Table format: 9D\n# table_unit = Nm\n", -1, -1, -1, {"Nm", "-", "-"}, ""},
        {"# Table format: 2D\n# axis1_unit = rpm\n# axis2_unit =K\n# table_unit = Nm\n"
         "# axis0_unit = W\n",
         1,
         -1,
         -1,
         {"W", "rpm", "K", "-"},
         ""},
        {"# Table format: XY\n# table_unit = Nm\n# axis7_unit = s\n# axis2_unit = m\n",
         9,
         -1,
         -1,
         {"-", "m", "-", "-", "-", "-", "s"},
         ""},
        {"# Table format: 1D\n# table_unit=Nm\n# other_unit = m\n", 0, -1, -1, {"-", "-", "-"}, ""},
        // A later format line with more axes makes room for their units.
        {"# Table format: 1D\n# table_unit = Nm\n# Table format: 3D\n# axis3_unit = s\n",
         2,
         -1,
         -1,
         {"Nm", "-", "-", "s"},
         ""},
        {"# Table format: 2D\n# 12 rows and columns\n", 1, 12, 12, {}, ""},
    };
    for (const auto& c : cases) {
        TextStream in(c.text);
        TableHeader* header = CreateTableHeader();
        GetTableHeader(in.file, header);
        EXPECT_EQ(header->format, c.format) << c.text;
        EXPECT_EQ(header->rows, c.rows) << c.text;
        EXPECT_EQ(header->columns, c.columns) << c.text;
        std::vector<std::string> units;
        for (int i = 0; i < header->unitSlots; ++i)
            units.push_back(header->units[i] ? header->units[i] : "-");
        EXPECT_EQ(units, c.units) << c.text;
        EXPECT_EQ(in.rest(), c.rest) << c.text;
        FreeTableHeader(header);
    }
    EXPECT_EQ(capture.err(), "");
}

TEST_F(Tables, ReadTableFormatSkipsTheHeader) {
    TextStream in("# Table format: 2D\n# axis1_unit = m\n# Table format: nothing\n3 4");
    int format = 5;
    ReadTableFormat(in.file, &format);
    EXPECT_EQ(format, -1) << "the last format line counts";
    EXPECT_EQ(in.rest(), "3 4");
    TextStream none("# units only: axis1_unit = m\n1");
    format = 5;
    ReadTableFormat(none.file, &format);
    EXPECT_EQ(format, 5) << "no format line leaves the slot alone";
    ReadTableFormat(none.file, nullptr);
}

TEST_F(Tables, UnitLinesThatNameNoAxisAreIgnored) {
    for (const char* text :
         {"# Table format: 2D\n# axis-1_unit = m\n", "# Table format: XY\n# axis0_unit = m\n",
          "# Table format: XY\n# axis99999_unit = m\n",
          "# Table format: 2D\n# axis99999999999_unit = m\n"}) {
        TextStream in(text);
        TableHeader* header = CreateTableHeader();
        GetTableHeader(in.file, header);
        for (int i = 0; i < header->unitSlots; ++i) EXPECT_EQ(header->units[i], nullptr) << text;
        FreeTableHeader(header);
        EXPECT_NE(capture.err().find("names no axis of the table; its unit is ignored.\n"),
                  std::string::npos)
            << text;
        capture.takeErr();
    }
}

TEST_F(Tables, FatalHeaders) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"# axis1_unit = m\n# Table format: 1D\n",
         "\nGetTableHeader: error trying to extract unit data with undefined table format.\n"},
        {"# Table format: 2D\n# axis3_unit = m\n",
         "\nGetTableHeader: error trying to set axis 3 unit on table having only 2 axes.\n"},
        {"# Table format: 0D\n# axis1_unit = m\n",
         "\nGetTableHeader: error trying to set axis 1 unit on table having only 0 axes.\n"},
        {"# Table format\n# table_unit = m\n",
         "\nGetTableHeader: error trying to extract unit data with undefined table format.\n"},
    };
    for (const auto& c : cases) {
        auto result = runFatal([&] {
            TextStream in(c.text);
            TableHeader* header = CreateTableHeader();
            GetTableHeader(in.file, header);
        });
        EXPECT_EQ(result.exitCode, 1) << c.text;
        EXPECT_EQ(result.err, c.message + kAbnormal) << c.text;
    }
}

TEST_F(Tables, OpenByLongOrTranslatedNames) {
    std::string dir = std::string(250, 'd');
    std::filesystem::create_directories(folder.path() / dir / dir);
    std::string name = dir + "/" + dir + "/";
    name += std::string(512 - name.size(), 'f');
    ASSERT_EQ(name.size(), 512u);
    write(name, "x");
    FILE* file = OpenTableFile(name.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    std::string tooLong = name + "g";
    EXPECT_EQ(OpenTableFile(tooLong.c_str(), "r"), nullptr);
    EXPECT_EQ(capture.err(),
              "\nFilename '" + tooLong + "' is too long\n(exceeds 512 characters).\n");

    std::filesystem::create_directories(folder.path() / "sub");
    write("sub/t.data", "y");
    file = OpenTableFile("sub\\t.data", "r");
    ASSERT_NE(file, nullptr) << "backslashes are slashes";
    std::fclose(file);
    setenv("KVNTESTTABLES", (folder.path() / "sub").c_str(), 1);
    file = OpenTableFile("$KVNTESTTABLES/t.data", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    file = OpenTableFile("%KVNTESTTABLES%\\t.data", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    unsetenv("KVNTESTTABLES");
    EXPECT_EQ(OpenTableFile("missing.data", "r"), nullptr);
}

// A byte-order mark at the very start of a table file is read as nothing, at the opening of
// every reader and again after the rewind of the format search: each table reads as the file
// without the mark, with the same messages.
TEST_F(Tables, AByteOrderMarkAtTheStartIsReadAsNothing) {
    auto numbers = [](const double* values, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += kvn::format(" %g", values[i]);
        return text;
    };
    // The first line is one of the format search's pieces of 2047 characters, two with a mark
    // that is read: its tenth line is then out of reach.
    std::string search = std::string(2044, 'x') + "\n";
    for (int i = 0; i < 8; ++i) search += "line\n";
    search += "Type of RSM: linear\n";
    struct Case {
        const char* what;
        std::string text, read;
        std::function<std::string()> reader;
    } cases[] = {
        {"a 1D table", "# Table format: 1D\n# axis1_unit = s\n0 1\n2 3\n", "2: 0 2 / 1 3",
         [&] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1d("t", &n, &x, &y);
             return std::to_string(n) + ":" + numbers(owned(x), n) + " /" + numbers(owned(y), n);
         }},
        {"a value list", "1.5\n2.5\n", "2: 1.5 2.5",
         [&] {
             int n = 0;
             double* values = nullptr;
             rtable0d("t", &n, &values);
             return std::to_string(n) + ":" + numbers(owned(values), n);
         }},
        {"a 2D grid", "2 1\n0 1\n5\n6 7\n", "2 x 1: 0 1 / 5 / 6 7",
         [&] {
             int nx = 0, ny = 0;
             double *x = nullptr, *y = nullptr, *z = nullptr;
             rtable2d("t", &nx, &ny, &x, &y, &z);
             return kvn::format("%d x %d:", nx, ny) + numbers(owned(x), nx) + " /" +
                    numbers(owned(y), ny) + " /" + numbers(owned(z), nx * ny);
         }},
        {"rows by columns", "1 2\n3 4\n", "2 x 2: 1 3 2 4",
         [&] {
             int rows = 0, columns = 0;
             double* values = nullptr;
             rtablexyu("t", &rows, &columns, &values, nullptr, nullptr);
             return kvn::format("%d x %d:", rows, columns) + numbers(owned(values), rows * columns);
         }},
        {"text lines", "first\nsecond\n", "2: first|second|",
         [&] {
             int count = 0, skip = 0;
             char** lines = owned(rtable_multi_line("t", &count, &skip));
             std::string read = std::to_string(count) + ": ";
             for (int i = 0; i < count; ++i) read += std::string(owned(lines[i])) + "|";
             return read;
         }},
        {"a format line", "# Table format: T1D\n", "8",
         [] { return std::to_string(GetTableFormat("t")); }},
        {"the search for a response surface", search, "12",
         [] { return std::to_string(GetTableFormat("t")); }},
    };
    for (const auto& c : cases) {
        std::string plain, marked;
        for (const std::string& start : {std::string(), std::string("\xEF\xBB\xBF")}) {
            kvntest::MessageCapture messages;
            write("t", start + c.text);
            std::string read = c.reader();
            (start.empty() ? plain : marked) = read + "\n" + messages.out() + messages.err();
            EXPECT_EQ(read, c.read) << c.what << (start.empty() ? "" : " after a mark");
        }
        EXPECT_EQ(marked, plain) << c.what;
    }
}

TEST_F(Tables, FormatDetection) {
    write("grid", "# Table format: 3D\n2 2 2\n");
    write("rsm", "# Some model\nline\n\nType of RSM: quadratic\n");
    std::string late;
    for (int i = 0; i < 10; ++i) late += "line\n";
    write("late", late + "Type of RSM: linear\n");
    write("nine", "# Table format: 9D\n# table_unit = Nm\nType of RSM: x\n");
    write("plain", "1 2\n3 4\n");
    EXPECT_EQ(GetTableFormat("grid"), 2);
    EXPECT_EQ(GetTableFormat("rsm"), 12);
    EXPECT_EQ(GetTableFormat("late"), -1) << "only the first ten lines are searched";
    EXPECT_EQ(GetTableFormat("nine"), 12);
    EXPECT_EQ(GetTableFormat("plain"), -1);
    EXPECT_EQ(capture.err(), "");

    const double values[] = {1, 2};
    rtable0d_add("plain", 2, values);
    EXPECT_EQ(GetTableFormat("plain"), 10) << "the store answers for a file without a format";
    EXPECT_EQ(GetTableFormat("absent"), -2);
    EXPECT_EQ(capture.err(), "\nImpossible to open file absent.\n");
    capture.takeErr();

    const int points[] = {2, 1, 1};
    const double axes[] = {0, 1, 0, 0};
    rtablend_add("grid3", 3, points, axes, values, nullptr);
    const int many[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const double zeros[9] = {};
    rtablend_add("grid9", 9, many, zeros, zeros, nullptr);
    rtablexy_add("xy", 1, 2, values, nullptr);
    const int curvePoints[] = {1};
    rtablemd_add("family", 1, curvePoints, values, values, values, nullptr);
    const int curves[] = {1};
    rtablem3d_add("groups", 1, 1, curvePoints, curves, values, values, values, values, nullptr);
    rtablemd_add("both", 1, curvePoints, values, values, values, nullptr);
    rtablexy_add("both", 1, 2, values, nullptr);
    struct Case {
        const char* name;
        int format;
    } cases[] = {{"grid3", 2},  {"grid9", -1},  {"xy", 9},
                 {"family", 8}, {"groups", 11}, {"both", 8}};
    for (const auto& c : cases) EXPECT_EQ(GetTableFormat(c.name), c.format) << c.name;
    char line[] = "text";
    char* lines[] = {line};
    rtable_multi_line_add("lines", lines, 1);
    EXPECT_EQ(GetTableFormat("lines"), -2) << "text-line tables are not asked";
}

// ---------------------------------------------------------------------------------------

TEST_F(Tables, ValueLists) {
    // One value a line, read by the number the line begins with, up to the first line that
    // begins with none.
    std::string longNote = "end";
    for (int i = 0; i < 1000; ++i) longNote += " note";
    struct Read {
        std::string text;
        std::vector<double> values;
    } reads[] = {
        {"# Table format: 0D\n1.5\n\n  2.5 \t\n-3e2\r\n4", {1.5, 2.5, -300, 4}},
        // A line may be long, and a word 1024 characters.
        {"1\n2\n" + longNote + "\n" + std::string(1024, 'x') + "\n", {1, 2}},
        {"# Table format: 0D\n1 kW\n2kW\n  3.5 W at 20 degC\n", {1, 2, 3.5}},
        {"1\n2 3\n", {1, 2}},
        {"1\n2\n# end\n", {1, 2}},
        {"1\n2\nend\n\nnote: measured hot\n", {1, 2}},
        {"1\nnano\n", {1}},
        {"# Table format: 0D\nnone\n", {}},
        {"# Table format: 0D\n\n", {}},
    };
    int count = 0;
    double* values = nullptr;
    for (const auto& r : reads) {
        write("list", r.text);
        rtable0d("list", &count, &values);
        owned(values);
        EXPECT_EQ(count, static_cast<int>(r.values.size())) << r.text;
        EXPECT_EQ(first(values, count), r.values) << r.text;
        EXPECT_EQ(capture.takeErr(), "") << r.text;
    }

    // A value that is not finite, or a line beginning with a number after the line that ended
    // the list, fails the read: the list is never cut short.
    struct Case {
        std::string text;
        const char* err;
    } cases[] = {
        {"1\nabc\n4\n",
         "\nrtable0du: line 2 of file t does not begin with a number, and numbers follow it on "
         "line 3.\n"},
        {"# Table format: 0D\n1\n# end\n\nnote\n2 kW\n",
         "\nrtable0du: line 3 of file t does not begin with a number, and numbers follow it on "
         "line 6.\n"},
        {"1\nnan\n2\n", "\nrtable0du: line 2 of file t holds a value that is not finite.\n"},
        {"1\n-inf kW\n", "\nrtable0du: line 2 of file t holds a value that is not finite.\n"},
        {"# 0D\r\n#\r\n\r\n1\r\n1e999\r\n",
         "\nrtable0du: line 5 of file t holds a value that is not finite.\n"},
        // A line may be long, but no word in it longer than the 1024 characters kept of one.
        {"1\n2 " + std::string(1025, '0') + "\n",
         "\nrtable0du: line 2 of file t holds a word of more than 1024 characters.\n"},
        {"1\nend\n# by " + std::string(2000, '=') + "\n",
         "\nrtable0du: line 3 of file t holds a word of more than 1024 characters.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        rtable0d("t", &count, &values);
        EXPECT_EQ(count, -1) << c.text;
        EXPECT_EQ(values, nullptr) << c.text;
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
    }

    rtable0d("missing", &count, &values);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(capture.err(), "\nImpossible to open file missing!\n");
    const double stored[] = {7, 8};
    rtable0d_add("stored", 2, stored);
    rtable0d("stored", &count, &values);
    owned(values);
    EXPECT_EQ(first(values, count), std::vector<double>({7, 8}));
}

TEST_F(Tables, PairsOfOneDimensionalTables) {
    const std::string longNumber = std::string(1100, '0') + "5";
    struct Case {
        std::string text;
        int count;
        std::vector<double> x, y;
        std::string err;
    } cases[] = {
        // Free format: any white space, line ends included, parts the numbers, and the pairs
        // end at the first word that is not a number.
        {"# Table format: 1D\n0 1\n1 3\n2 2\n", 3, {0, 1, 2}, {1, 3, 2}, ""},
        {"# Table format: 1D\n0 1 1 3\n2 2\n", 3, {0, 1, 2}, {1, 3, 2}, ""},
        {"# Table format: 1D\n0\n1\n1\n3\n2\n2\n", 3, {0, 1, 2}, {1, 3, 2}, ""},
        {"# Table format: 1D\n0 1\n1\n3 2 2\n", 3, {0, 1, 2}, {1, 3, 2}, ""},
        {"# Table format: 1D\n0 1\n1 3\n# end\n", 2, {0, 1}, {1, 3}, ""},
        {"0 1\n1 3\nend\n\nnote: from the bench\n", 2, {0, 1}, {1, 3}, ""},
        {"0 1\n1 3 end 2024-01-05\n", 2, {0, 1}, {1, 3}, ""},
        // A line that begins with a word is a note whatever it holds, and so is every later
        // line that begins with one.
        {"0 1\n1 3\n# measured 2019, 2 points\n", 2, {0, 1}, {1, 3}, ""},
        {"0 1\n1 3\n# note 5\nsee 6 7\n", 2, {0, 1}, {1, 3}, ""},
        // A value that is not finite is refused only where the data could resume.
        {"0 1\n1 3\n# logger wrote nan at 5 s\n", 2, {0, 1}, {1, 3}, ""},
        {"0 1\n1 3 end\n# version 2\n", 2, {0, 1}, {1, 3}, ""},
        // The longest word the reader keeps whole.
        {"0 " + std::string(1023, '0') + "5\n", 1, {0}, {5}, ""},
        // After a stop in the middle of its line only the word that follows it is where the
        // data could resume.
        {"0 1\n1 3 end at 20 30\n", 2, {0, 1}, {1, 3}, ""},
        {"# Table format: 1D\n# 2 columns\n5 6\n", 1, {5}, {6}, ""},
        {"\t0 1 \r\n\n   \n1e1\t-2.5\r3 4", 3, {0, 10, 3}, {1, -2.5, 4}, ""},
        {"# Table format: 1D\n# 1 columns\n5 6\n",
         -1,
         {},
         {},
         "\nFile t contains more than 2 columns\n"},
        {"# Table format: 1D\n# 3 columns\n5 6 7\n",
         -1,
         {},
         {},
         "\nFile t contains more than 2 columns\n"},
        {"", -1, {}, {}, "\nFile t is empty?!\n"},
        {"# Table format: 1D\n", -1, {}, {}, "\nFile t contains no data\n"},
        {"# Table format: 1D\n\n \n", -1, {}, {}, "\nFile t contains no data\n"},
        {"# Table format: 1D\nx y\n", -1, {}, {}, "\nFile t contains no data\n"},
        // A value that is not finite, a number after the word that ended the pairs, and an x
        // without its y fail the read: the table is never cut short.
        {"1 2\n3 inf\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a value that is not finite.\n"},
        {"# Table format: 1D\n# cycle\n0 0\n1 NaN\n2 0\n",
         -1,
         {},
         {},
         "\nrtable1du: line 4 of file t holds a value that is not finite.\n"},
        // Column headings above the data are no header lines.
        {"# Table format: 1D\nx y\n0 1\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word that is not a number, and numbers follow it "
         "on line 3; a line above a table's data begins with '#'.\n"},
        {"0 0\n1 fast\n2 0\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word that is not a number, and numbers follow it "
         "on line 3.\n"},
        {"0 0\n1,5 2\n3 4\n", -1, {}, {}, "\nrtable1du: line 2 of file t " + kAfterData},
        {"0 1\n1 3 end 5 6\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word that is not a number, and numbers follow it "
         "on line 2.\n"},
        {"0 1\n# note\nsee below\n5 kW\n2 3\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word that is not a number, and numbers follow it "
         "on line 5.\n"},
        // A word longer than the reader keeps is never read to its end, whether it stands where
        // a number may be or in a note.
        {"0 1\n1 " + longNumber + "\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word of more than 1024 characters.\n"},
        {"0 1 end " + longNumber + "\n",
         -1,
         {},
         {},
         "\nrtable1du: line 1 of file t holds a word of more than 1024 characters.\n"},
        {"0 " + std::string(1024, '0') + "5\n",
         -1,
         {},
         {},
         "\nrtable1du: line 1 of file t holds a word of more than 1024 characters.\n"},
        {"0 1\n1 3 end nan\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a value that is not finite.\n"},
        {"0 1\n1 3 end 1e999 K\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a value that is not finite.\n"},
        {"0 1\n" + std::string(2000, '-') + " 5\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word of more than 1024 characters.\n"},
        {"0 1\n# measured on the bench by " + std::string(2000, 'x') + "\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word of more than 1024 characters.\n"},
        {"0 1\n# end\n\n\n2 3\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t holds a word that is not a number, and numbers follow it "
         "on line 5.\n"},
        {"0 1 1\n3 2\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t ends the table with an x without its y.\n"},
        {"0 1\n1 3\n2\n",
         -1,
         {},
         {},
         "\nrtable1du: line 3 of file t ends the table with an x without its y.\n"},
        {"0 1\n2\n# end\n",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t ends the table with an x without its y.\n"},
        {"0 1\r1 3 5\r",
         -1,
         {},
         {},
         "\nrtable1du: line 2 of file t ends the table with an x without its y.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1d("t", &n, &x, &y);
        owned(x);
        owned(y);
        EXPECT_EQ(n, c.count) << c.text;
        EXPECT_EQ(first(x, n), c.x) << c.text;
        EXPECT_EQ(first(y, n), c.y) << c.text;
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
        if (c.count < 0) {
            EXPECT_EQ(x, nullptr);
        }
    }
    write("t", "1 2\n3 4\n");
    int n = 0;
    double *x = nullptr, *y = nullptr;
    rtable1d("t", &n, &x, &y);
    owned(x);
    owned(y);
    EXPECT_NE(capture.out().find("\nNumber of x-y pairs read from file t : 2\n\n"),
              std::string::npos);
}

TEST_F(Tables, OneDimensionalFallsBackOnTheStore) {
    const double x[] = {0, 1}, y[] = {4, 5};
    rtable1d_add("curve", 2, x, y);
    int n = 0;
    double *xs = nullptr, *ys = nullptr;
    rtable1d("curve", &n, &xs, &ys);
    owned(xs);
    owned(ys);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(first(ys, n), std::vector<double>({4, 5}));
    rtable1d("nothing", &n, &xs, &ys);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(capture.err(), "\nImpossible to open file nothing!\n");
}

TEST_F(Tables, ConversionResults) {
    auto result = runFatal([] {
        double data[] = {2, 3};
        std::printf("%d", ConvertTableData("km", "km", data, 2, "axis"));
        std::printf("%d", ConvertTableData("null", "m", data, 2, "axis"));
        std::printf("%d", ConvertTableData("km", "null", data, 2, nullptr));
        std::printf("%d", ConvertTableData(nullptr, "m", data, 2, nullptr));
        std::printf("%d|", ConvertTableData("km", nullptr, data, 2, nullptr));
        std::printf("%d", ConvertTableData("km", "furlong", data, 2, "X axis"));
        std::printf("%d", ConvertTableData("km", "furlong", data, 2, nullptr));
        std::printf("|%g %g\n", data[0], data[1]);
        std::exit(0);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "00000|-1-1|2 3\n") << "nothing to do prints nothing";
    EXPECT_NE(result.err.find("Unable to convert X axis data from 'km' to 'furlong'\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Unable to convert data from 'km' to 'furlong'\n"),
              std::string::npos);
}

// Units named in the header convert through the units file into the units asked for.
TEST_F(Tables, HeaderUnitsConvertThroughTheUnitsFile) {
    write("KVN.units", "#Length\nm\nkm -> m *1000\n#Temperature\nK\ndegC -> K +273.15\n");
    write("curve", "# Table format: 1D\n# axis1_unit = km\n# table_unit = degC\n"
                   "0 20\n1.5 -10\n");
    auto result = runFatal([] {
        unsetenv("KVN");
        char kelvin[] = "K", metre[] = "m";
        char* units[] = {kelvin, metre};
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1du("curve", &n, &x, &y, units);
        std::printf("[%d %.17g %.17g %.17g %.17g]\n", n, x[0], x[1], y[0], y[1]);
        std::exit(0);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[2 0 1500 293.14999999999998 263.14999999999998]"),
              std::string::npos)
        << result.out;
}

// A unit that does not convert fails the read, with the conversion message and the reader's
// message naming the file: the data left in the file's units would be wrong by the factor.
// The messages show which slot of the header met which slot of the wanted units.
TEST_F(Tables, UnconvertibleUnitsFailTheRead) {
    static const char* const kWanted[] = {"furlong", "fathom", "league", "furlong"};
    static const char* const kDamper[] = {"Nm/(rev/min)", "rev/min"};
    // Each read, in a child; true when it failed with the failure outputs of its reader.
    struct Case {
        const char* file;
        const char* text;
        std::function<bool()> failed;
        std::vector<std::string> messages;
        bool withoutUnitsFile = false;
    } cases[] = {
        {"list",
         "# Table format: 0D\n# table_unit = m\n1\n",
         [] {
             int n = 0;
             double* values = nullptr;
             rtable0du("list", &n, &values, kWanted);
             return n == -1 && !values;
         },
         {"Unable to convert data from 'm' to 'furlong'\n", "\nrtable0du: the data of file list"}},
        {"curve",
         "# Table format: 1D\n# axis1_unit = s\n# table_unit = m\n0 1\n30 2\n",
         [] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1du("curve", &n, &x, &y, kWanted);
             return n == -1 && !x && !y;
         },
         {"Unable to convert axis data from 's' to 'fathom'\n",
          "Unable to convert table data from 'm' to 'furlong'\n",
          "\nrtable1du: the data of file curve"}},
        // rad/s converts through the units file alone.
        {"damper",
         "# Table format: 1D\n# axis1_unit = rad/s\n0 0.01\n300 0.005\n",
         [] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1du("damper", &n, &x, &y, kDamper);
             return n == -1 && !x && !y;
         },
         {"Unable to convert axis data from 'rad/s' to 'rev/min'\n",
          "\nrtable1du: the data of file damper"},
         true},
        {"map",
         "# Table format: 2D\n# axis2_unit = mm\n2 1\n0 1\n2000\n10 20\n",
         [] {
             int dimension = 2;
             int* points = nullptr;
             double *axes = nullptr, *values = nullptr;
             char** units = const_cast<char**>(kWanted);
             return rtablendu("map", &dimension, &points, &axes, &values, units) == 0 && !points &&
                    !axes && !values;
         },
         {"Unable to convert axis 2 data from 'mm' to 'league'\n",
          "\nrtablendu: the data of file map"}},
        {"xy",
         "# Table format: XY\n# axis2_unit = km\n# axis5_unit = K\n1 2\n3 4\n",
         [] {
             int rows = 0, columns = 0;
             double* values = nullptr;
             char** units = const_cast<char**>(kWanted);
             return rtablexyu("xy", &rows, &columns, &values, nullptr, units) == 0 && rows == -1 &&
                    columns == -1 && !values;
         },
         {"Unable to convert column 2 data from 'km' to 'fathom'\n",
          "\nrtablexyu: the data of file xy"}},
        {"family",
         "# Table format: T1D\n# axis2_unit = K\n# table_unit = W\n5 1\n0 1\n",
         [] {
             int* points = nullptr;
             double *x = nullptr, *y = nullptr, *values = nullptr;
             return rtablet1du("family", &points, &x, &y, &values, kWanted) == -1 && !points &&
                    !x && !y && !values;
         },
         {"Unable to convert Y axis data from 'K' to 'league'\n",
          "Unable to convert table data from 'W' to 'furlong'\n",
          "\nrtablet1du: the data of file family"}},
        {"groups",
         "# Table format: T3D\n# axis3_unit = h\n7 1\n5 1\n0 1\n",
         [] {
             int groups = 0;
             int *points = nullptr, *curves = nullptr;
             double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
             return rtablet3du("groups", &groups, &points, &curves, &x, &y, &z, &values, kWanted) ==
                        -1 &&
                    groups == -1 && !points && !curves && !x && !values;
         },
         {"Unable to convert Z axis data from 'h' to 'furlong'\n",
          "\nrtablet3du: the data of file groups"}},
    };
    write("KVN.units", "#Angular velocity\nrad/s\nrev/min -> rad/s *2*M_PI/60\n");
    for (const auto& c : cases) {
        write(c.file, c.text);
        if (c.withoutUnitsFile) std::filesystem::remove(folder.path() / "KVN.units");
        auto result = runFatal([&c] {
            unsetenv("KVN");
            std::exit(c.failed() ? 0 : 3);
        });
        EXPECT_EQ(result.exitCode, 0) << c.file << " was read\n" << result.err;
        for (const auto& message : c.messages)
            EXPECT_NE(result.err.find(message), std::string::npos) << message << result.err;
        EXPECT_NE(result.err.find(" cannot be converted into the units asked for.\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("column 5"), std::string::npos) << "no such column was read";
    }
}

// The same rad/s axis converts when the units file is there.
TEST_F(Tables, AnAxisInRadiansPerSecondConvertsThroughTheUnitsFile) {
    write("KVN.units", "#Angular velocity\nrad/s\nrev/min -> rad/s *2*M_PI/60\n");
    write("damper", "# Table format: 1D\n# axis1_unit = rad/s\n0 0.01\n3.141592653589793 0.005\n");
    auto result = runFatal([] {
        unsetenv("KVN");
        const char* const units[] = {"Nm/(rev/min)", "rev/min"};
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1du("damper", &n, &x, &y, units);
        std::printf("[%d %.15g %.15g %g]\n", n, x[0], x[1], y[1]);
        std::exit(0);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[2 0 30 0.005]"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Converted axis data from 'rad/s' to 'rev/min'\n"), std::string::npos)
        << result.out;
}

// ---------------------------------------------------------------------------------------

// A grid file of the given points per axis: axis k holds 10k, 10k+1, ..., and the value at
// a grid point is the sum of its indices weighted by powers of ten.
std::string gridFile(const std::vector<int>& counts, std::vector<double>* axes,
                     std::vector<double>* values) {
    size_t d = counts.size();
    std::string text = "# Table format: " + std::to_string(d) + "D\n";
    for (int c : counts) text += std::to_string(c) + " ";
    text += "\n";
    for (size_t k = 0; k < d; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            axes->push_back(10.0 * (k + 1) + i);
            text += std::to_string(10 * (k + 1) + i) + " ";
        }
    text += "\n";
    size_t total = 1;
    for (int c : counts) total *= static_cast<size_t>(c);
    for (size_t flat = 0; flat < total; ++flat) {
        size_t rest = flat;
        double value = 0, weight = 1;
        for (size_t k = 0; k < d; ++k) {
            value += weight * static_cast<double>(rest % static_cast<size_t>(counts[k]));
            rest /= static_cast<size_t>(counts[k]);
            weight *= 10;
        }
        values->push_back(value);
        text += std::to_string(static_cast<long long>(value)) + (flat % 7 == 6 ? "\n" : " ");
    }
    return text;
}

TEST_F(Tables, GridsOfTwoToEightAxes) {
    for (int d = 2; d <= 8; ++d) {
        std::vector<int> counts;
        for (int k = 0; k < d; ++k) counts.push_back(2 + (k % 2));
        std::vector<double> axes, values;
        write("grid", gridFile(counts, &axes, &values));
        for (int wanted : {0, d}) {
            int dimension = wanted;
            int* points = nullptr;
            double *readAxes = nullptr, *readValues = nullptr;
            ASSERT_EQ(rtablendu("grid", &dimension, &points, &readAxes, &readValues, nullptr), 1)
                << d;
            owned(points);
            owned(readAxes);
            owned(readValues);
            EXPECT_EQ(dimension, d);
            EXPECT_EQ(first(points, d), counts);
            EXPECT_EQ(first(readAxes, static_cast<int>(axes.size())), axes);
            EXPECT_EQ(first(readValues, static_cast<int>(values.size())), values);
        }
    }
    EXPECT_EQ(capture.err(), "");
    EXPECT_NE(capture.out().find("\nNumber of points read from file grid : 2 x 3\n"),
              std::string::npos);
    EXPECT_NE(capture.out().find("\nNumber of points read from file grid : 2 x 3 x 2 x 3 x 2 x 3 "
                                 "x 2 x 3\n"),
              std::string::npos);
}

TEST_F(Tables, GridDimensionRules) {
    std::vector<double> axes, values;
    write("cube", gridFile({2, 2, 2}, &axes, &values));
    write("noformat", "2 2\n0 1 0 1\n1 2 3 4\n");
    write("list", "# Table format: 0D\n1\n2\n");
    write("curve", "# Table format: 1D\n0 5\n1 6\n");
    struct Case {
        const char* name;
        int dimension, result, dimensionAfter;
        const char* err;
    } cases[] = {
        {"cube", 2, 0, 2, "Table dimension does not correspond to input value (3 and 2).\n"},
        {"cube", 0, 1, 3, ""},
        {"noformat", 0, 0, 0, "Unable to detect the dimension of the table.\n"},
        {"noformat", 2, 1, 2, ""},
        {"list", 0, 0, 0, "Unable to detect the dimension of the table.\n"},
        {"list", 1, 0, 1, "Table dimension does not correspond to input value (0 and 1).\n"},
        {"curve", -4, 1, 1, ""},
        {"missing", 2, 0, 2, "Impossible to open file missing."},
    };
    for (const auto& c : cases) {
        int dimension = c.dimension;
        int* points = nullptr;
        double *readAxes = nullptr, *readValues = nullptr;
        EXPECT_EQ(rtablendu(c.name, &dimension, &points, &readAxes, &readValues, nullptr), c.result)
            << c.name << " " << c.dimension;
        owned(points);
        owned(readAxes);
        owned(readValues);
        EXPECT_EQ(dimension, c.dimensionAfter) << c.name;
        EXPECT_EQ(capture.takeErr(), c.err) << c.name << " " << c.dimension;
        if (!c.result) {
            EXPECT_EQ(points, nullptr);
        }
    }
    // A one-axis table comes back as its pairs.
    int dimension = 1;
    int* points = nullptr;
    double *readAxes = nullptr, *readValues = nullptr;
    ASSERT_EQ(rtablendu("curve", &dimension, &points, &readAxes, &readValues, nullptr), 1);
    owned(points);
    owned(readAxes);
    owned(readValues);
    EXPECT_EQ(points[0], 2);
    EXPECT_EQ(first(readAxes, 2), std::vector<double>({0, 1}));
    EXPECT_EQ(first(readValues, 2), std::vector<double>({5, 6}));
}

// Numbers are free format: however the grid is laid out on lines, and with a note after it,
// it reads the same. The counts fix a grid's data: a note after it ends them, whatever
// follows it, and so does a number followed by a word on a later line ("20 degC ambient").
TEST_F(Tables, GridsInFreeFormat) {
    const std::string layouts[] = {
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6\n",
        "# Table format: 2D\n2 3 0 1 10 20 30 1 2 3 4 5 6",
        "# Table format: 2D\n2\n3\n0\n1\n10\n20\n30\n1\n2\n3\n4\n5\n6\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\n# end\n",
        "# Table format: 2D\n2 3\n\t0 1 10\r\n20 30\r\n1 2 3 4 5 6\r\nmeasured on 2024-01-05\r\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6\n# version 2\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6\n\n\nend 8\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6 from the bench\n7 8 9\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6\n20 degC ambient\n7 8 9\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2\n3 4\n5 6\n12V auxiliary battery\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\n2019-05-01, driver A\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\n# measured on the rolling road\n"
        "2019-05-01, driver A\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\nbench data:\n1) warm tyres\n"
        "12V auxiliary battery off\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\nambient\n20 degC\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\n# logger wrote nan at 5 s\n",
        "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\nlogger wrote nan at 5 s\n",
    };
    for (const std::string& text : layouts) {
        write("map", text);
        int dimension = 2;
        int* points = nullptr;
        double *axes = nullptr, *values = nullptr;
        ASSERT_EQ(rtablendu("map", &dimension, &points, &axes, &values, nullptr), 1) << text;
        owned(points);
        owned(axes);
        owned(values);
        EXPECT_EQ(first(points, 2), std::vector<int>({2, 3})) << text;
        EXPECT_EQ(first(axes, 5), std::vector<double>({0, 1, 10, 20, 30})) << text;
        EXPECT_EQ(first(values, 6), std::vector<double>({1, 2, 3, 4, 5, 6})) << text;
        EXPECT_EQ(capture.takeErr(), "") << text;
    }
}

TEST_F(Tables, ShortGrids) {
    const std::string longNumber = std::string(1100, '0') + "5";
    struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {"# Table format: 2D\n2 x\n",
         "\nrtablendu: line 2 of file t holds a count that is not a whole number.\n"
         "Cannot read file t.\n"},
        {"# Table format: 2D\n2 2.0\n",
         "\nrtablendu: line 2 of file t holds a count that is not a whole number.\n"
         "Cannot read file t.\n"},
        {"# Table format: 2D\n2\n", "Cannot read file t.\n"},
        {"# Table format: 2D\n2 2\n0 1 0\n", "Cannot read x values from file t.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3\n", "Cannot read u values from file t.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 nan 4\n",
         "\nrtablendu: line 4 of file t holds a value that is not finite.\n"
         "Cannot read u values from file t.\n"},
        {"# Table format: 2D\n2 2\n0 one\n0 1\n1 2 3 4\n",
         "\nrtablendu: line 3 of file t holds a word that is not a number.\n"
         "Cannot read x values from file t.\n"},
        {"# Table format: 2D\n2 2\n0 1\n0 Inf\n1 2 3 4\n",
         "\nrtablendu: line 4 of file t holds a value that is not finite.\n"
         "Cannot read x values from file t.\n"},
        // Counts that announce less than the file holds: read as it stands, every row of the
        // grid would be shifted.
        {"# Table format: 2D\n2 1\n0 1\n5 6\n1 2\n3 4\n",
         "\nrtablendu: line 5 of file t holds values beyond the counts of its table.\n"},
        {"# Table format: 2D\n2 2\n0 1\n5 6\n1 2\n3 4 5\n",
         "\nrtablendu: line 6 of file t holds values beyond the counts of its table.\n"},
        // A number longer than the reader keeps of a word is never read in part.
        {"# Table format: 2D\n" + longNumber + " 2\n",
         "\nrtablendu: line 2 of file t holds a word of more than 1024 characters.\n"
         "Cannot read file t.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 " + longNumber + "\n",
         "\nrtablendu: line 4 of file t holds a word of more than 1024 characters.\n"
         "Cannot read u values from file t.\n"},
        {"# Table format: 2D\n1 1\n0\n0\n7\n" + longNumber + "\n",
         "\nrtablendu: line 6 of file t holds a word of more than 1024 characters.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\n#" + std::string(2000, '=') + "\n",
         "\nrtablendu: line 5 of file t holds a word of more than 1024 characters.\n"},
        // A note after a grid is not read as data, but no word of it may be longer either.
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\n20 degC ambient, by " +
             std::string(1500, 'x') + "\n",
         "\nrtablendu: line 5 of file t holds a word of more than 1024 characters.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4 # end\n\n" + std::string(1025, 'x') + "\n",
         "\nrtablendu: line 6 of file t holds a word of more than 1024 characters.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\n5 " + longNumber + "\n",
         "\nrtablendu: line 5 of file t holds a word of more than 1024 characters.\n"},
        // Directly after the grid, a number on the line of its last value is values beyond the
        // counts, and two numbers on a later line, or one alone, are possible values after the
        // table's data; a value that is not finite is refused as one.
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\n5 6\n",
         "\nrtablendu: line 5 of file t " + kAfterGrid},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\n\n5\n6 cells\n",
         "\nrtablendu: line 6 of file t " + kAfterGrid},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4 5 degC\n",
         "\nrtablendu: line 4 of file t holds values beyond the counts of its table.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4\nNaN\n",
         "\nrtablendu: line 5 of file t holds a value that is not finite.\n"},
        {"# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4 -inf\n",
         "\nrtablendu: line 4 of file t holds a value that is not finite.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        int dimension = 2;
        int* points = nullptr;
        double *axes = nullptr, *values = nullptr;
        EXPECT_EQ(rtablendu("t", &dimension, &points, &axes, &values, nullptr), 0) << c.text;
        EXPECT_EQ(points, nullptr);
        EXPECT_EQ(axes, nullptr);
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
    }
}

TEST_F(Tables, ImpossibleGridCountsEndTheRun) {
    const std::vector<FatalRead> cases = {
        {"# Table format: 2D\n2 -1\n",
         "\nrtablendu: line 2 of file t holds the number of points of axis 2, -1; it must be a "
         "whole number from 0 to 100000000.\n"},
        {"# Table format: 2D\n# rows of torque\n3\n\n-4\n",
         "\nrtablendu: line 5 of file t holds the number of points of axis 2, -4; it must be a "
         "whole number from 0 to 100000000.\n"},
        {"# Table format: 2D\n200000000 1\n",
         "\nrtablendu: line 2 of file t holds the number of points of axis 1, 2e+08; it must be "
         "a whole number from 0 to 100000000.\n"},
        {"# Table format: 3D\n100000\n100000 100000\n",
         "\nrtablendu: line 3 of file t holds the number of points of axis 2, 100000: with it the "
         "table would hold more than 100000000 values.\n"},
    };
    expectReadsEndTheRun(cases, [] {
        int dimension = 0;
        int* points = nullptr;
        double *axes = nullptr, *values = nullptr;
        rtablendu("t", &dimension, &points, &axes, &values, nullptr);
    });
}

TEST_F(Tables, TwoAndThreeAxisReaders) {
    write("map", "# Table format: 2D\n2 3\n0 1\n10 20 30\n1 2 3 4 5 6\n");
    int nx = 0, ny = 0;
    double *x = nullptr, *y = nullptr, *z = nullptr;
    ASSERT_EQ(rtable2d("map", &nx, &ny, &x, &y, &z), 1);
    owned(x);
    owned(y);
    owned(z);
    EXPECT_EQ(nx, 2);
    EXPECT_EQ(ny, 3);
    EXPECT_EQ(first(x, 5), std::vector<double>({0, 1, 10, 20, 30}));
    EXPECT_EQ(first(y, 3), std::vector<double>({10, 20, 30}));
    EXPECT_EQ(first(z, 6), std::vector<double>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rtable2d("absent", &nx, &ny, &x, &y, &z), 0);
    EXPECT_EQ(nx, -1);
    EXPECT_EQ(ny, -1);

    write("cube", "# Table format: 3D\n1 2 2\n5\n6 7\n8 9\n1 2 3 4\n");
    int nz = 0;
    double* values = nullptr;
    ASSERT_EQ(rtable3d("cube", &nx, &ny, &nz, &x, &y, &z, &values), 1);
    owned(x);
    owned(y);
    owned(z);
    owned(values);
    EXPECT_EQ(nx * 100 + ny * 10 + nz, 122);
    EXPECT_EQ(first(x, 5), std::vector<double>({5, 6, 7, 8, 9}));
    EXPECT_EQ(first(y, 2), std::vector<double>({6, 7}));
    EXPECT_EQ(first(z, 2), std::vector<double>({8, 9}));
    EXPECT_EQ(first(values, 4), std::vector<double>({1, 2, 3, 4}));
    EXPECT_EQ(rtable3d("map", &nx, &ny, &nz, &x, &y, &z, &values), 0);
    EXPECT_EQ(nz, -1);
}

TEST_F(Tables, GridsFallBackOnTheStore) {
    const int points[] = {2, 2};
    const double axes[] = {0, 1, 5, 6}, values[] = {1, 2, 3, 4};
    rtablend_add("stored", 2, points, axes, values, "Nm");
    int dimension = 0;
    int* readPoints = nullptr;
    double *readAxes = nullptr, *readValues = nullptr;
    char* units[] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(rtablendu("stored", &dimension, &readPoints, &readAxes, &readValues, units), 1);
    owned(readPoints);
    owned(readAxes);
    owned(readValues);
    owned(units[0]);
    EXPECT_EQ(dimension, 2);
    EXPECT_STREQ(units[0], "Nm") << "the caller receives the table's text";
    int nx = 0, ny = 0;
    double *x = nullptr, *y = nullptr, *z = nullptr;
    ASSERT_EQ(rtable2d("stored", &nx, &ny, &x, &y, &z), 1);
    owned(x);
    owned(y);
    owned(z);
    EXPECT_EQ(first(y, ny), std::vector<double>({5, 6}));
    dimension = 3;
    EXPECT_EQ(rtablendu("stored", &dimension, &readPoints, &readAxes, &readValues, nullptr), 0);
    EXPECT_EQ(capture.err(), "Table dimension does not correspond to requested value (3 and 2).\n"
                             "Impossible to open file stored.");
}

// ---------------------------------------------------------------------------------------

TEST_F(Tables, CurveFamilies) {
    write("family", "# Table format: T1D\n10 3\n0 1\n1 2\n2 3\n20 2\n0 5\n4 6\n");
    int* points = nullptr;
    double *x = nullptr, *curves = nullptr, *values = nullptr;
    ASSERT_EQ(rtablet1du("family", &points, &x, &curves, &values, nullptr), 2);
    owned(points);
    owned(x);
    owned(curves);
    owned(values);
    EXPECT_EQ(first(points, 2), std::vector<int>({3, 2}));
    EXPECT_EQ(first(x, 5), std::vector<double>({0, 1, 2, 0, 4}));
    EXPECT_EQ(first(curves, 2), std::vector<double>({10, 20}));
    EXPECT_EQ(first(values, 5), std::vector<double>({1, 2, 3, 5, 6}));
    EXPECT_EQ(capture.out(), "") << "no summary";

    // Text where a curve would begin ends the data, whatever the line it begins holds, and
    // so do later lines that begin with a word.
    for (const char* note : {"# end\nfrom the bench\n", "# version 2\n", "end 2\nsee 3 4\n"}) {
        write("noted", std::string("# Table format: T1D\n10 1\n0 1\n") + note);
        ASSERT_EQ(rtablet1du("noted", &points, &x, &curves, &values, nullptr), 1) << note;
        owned(points);
        owned(x);
        owned(curves);
        owned(values);
        EXPECT_EQ(first(values, 1), std::vector<double>({1}));
        EXPECT_EQ(capture.takeErr(), "") << note;
    }

    // Counts are read as reals and truncated towards zero.
    write("counts", "7.5 2.0\n0 1 1 2\n8 2.9\n0 3 1 4\n9 -0.5\n");
    ASSERT_EQ(rtablet1du("counts", &points, &x, &curves, &values, nullptr), 3);
    owned(points);
    owned(x);
    owned(curves);
    owned(values);
    EXPECT_EQ(first(points, 3), std::vector<int>({2, 2, 0}));
    EXPECT_EQ(first(values, 4), std::vector<double>({1, 2, 3, 4}));

    struct Case {
        std::string text;
        const char* err;
    } cases[] = {
        {"", "\nFile t is empty?!\n"},
        {"# Table format: T1D\n10 3\n0 1\n1 2\n",
         "\nFile t: curve 1 has only 2 of its 3 points.\n"},
        {"1 1\n0 0\n2 2\n0 0\n5\n", "\nFile t: curve 2 has only 1 of its 2 points.\n"},
        // Anything but finite numbers, and values after the last curve, fail the read.
        {"1 1\n0 0\n2 2\n0 0\n5 x\n",
         "\nrtablet1du: line 5 of file t holds a word that is not a number.\n"},
        {"1 1\n0 0\n2 2\n0 nan\n5 1\n",
         "\nrtablet1du: line 4 of file t holds a value that is not finite.\n"},
        {"# Table format: T1D\n10 1\n0 1\n20\n",
         "\nrtablet1du: line 4 of file t holds values beyond the counts of its table.\n"},
        {"10 1\n0 1\nfast 1\n0 1\n",
         "\nrtablet1du: line 3 of file t holds a word that is not a number, and numbers follow "
         "it on line 4.\n"},
        {"10 1\n0 1 end 20 30\n",
         "\nrtablet1du: line 2 of file t holds a word that is not a number, and numbers follow "
         "it on line 2.\n"},
        {"10 1\n0 " + std::string(1100, '0') + "5\n",
         "\nrtablet1du: line 2 of file t holds a word of more than 1024 characters.\n"},
        {"10 2\n0 1\n# end\n",
         "\nrtablet1du: line 3 of file t holds a word that is not a number.\n"},
        // Every failure after a count that was not a whole number names that count.
        {"10 2.5\n0 1\n1 2\n2 3\n20 2\n0 5\n",
         "\nFile t: curve 2 has only 2 of its 3 points.\n"
         "\nrtablet1du: line 1 of file t holds the count 2.5, read as 2: the data after it may be "
         "out of place.\n"},
        {"10 1.5\n0 1\n1 2\n5 end\n",
         "\nrtablet1du: line 4 of file t holds a word that is not a number.\n"
         "\nrtablet1du: line 1 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
        {"10 1.5\n0 1\n1 1\n2 3\n4\n",
         "\nrtablet1du: line 5 of file t holds values beyond the counts of its table.\n"
         "\nrtablet1du: line 1 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
        {"10 1\n0 1\n20 1.5\n0 2\n1 0\n# end\n5 6\n",
         "\nrtablet1du: line 6 of file t holds a word that is not a number, and numbers follow "
         "it on line 7.\n"
         "\nrtablet1du: line 3 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        EXPECT_EQ(rtablet1du("t", &points, &x, &curves, &values, nullptr), -1) << c.text;
        EXPECT_EQ(points, nullptr);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
    }
    EXPECT_EQ(rtablet1du("absent", &points, &x, &curves, &values, nullptr), -1);
    EXPECT_EQ(capture.takeErr(), "\nImpossible to open file absent!\n");

    const int stored[] = {1};
    const double one[] = {3};
    rtablemd_add("stored", 1, stored, one, one, one, nullptr);
    EXPECT_EQ(rtablet1du("stored", &points, &x, &curves, &values, nullptr), 1);
    owned(points);
    owned(x);
    owned(curves);
    owned(values);
}

TEST_F(Tables, ImpossibleCurveCountsEndTheRun) {
    const std::vector<FatalRead> cases = {
        {"10 -2\n", "\nrtablet1du: line 1 of file t holds the number of points of curve 1, -2; "
                    "its whole part must be from 0 to 100000000.\n"},
        {"10 -1.5\n0 0 1 1 2 2\n", "\nrtablet1du: line 1 of file t holds the number of points of "
                                   "curve 1, -1.5; its whole part must be from 0 to 100000000.\n"},
        {"1 1\n0 0\n2\n1e300\n", "\nrtablet1du: line 4 of file t holds the number of points of "
                                 "curve 2, 1e+300; its whole part must be from 0 to 100000000.\n"},
        {"1 1\n0 0\n2 100000000\n",
         "\nrtablet1du: line 3 of file t holds the number of points of curve 2, 100000000: with it "
         "the table would hold more than 100000000 points.\n"},
        // After a count that was not a whole number, the data may be out of place: here the
        // third point of the first curve is read as the start of the second.
        {"# Table format: T1D\n# torque in Nm against speed in rev/min, a curve a voltage\n"
         "#\n300 2.5\n0 120\n1000 118\n2000 -9.31056\n400 3\n0 140\n1000 139\n2000 137\n",
         "\nrtablet1du: line 7 of file t holds the number of points of curve 2, -9.31056; its "
         "whole part must be from 0 to 100000000.\n"
         "\nrtablet1du: line 4 of file t holds the count 2.5, read as 2: the data after it may be "
         "out of place.\n"},
        {"1 0.5\n2 0\n3 -1\n",
         "\nrtablet1du: line 3 of file t holds the number of points of curve 3, -1; its whole "
         "part must be from 0 to 100000000.\n"
         "\nrtablet1du: line 1 of file t holds the count 0.5, read as 0: the data after it may be "
         "out of place.\n"},
        {"1 2.5\n0 0 1 1\n2 100000000\n",
         "\nrtablet1du: line 3 of file t holds the number of points of curve 2, 100000000: with it "
         "the table would hold more than 100000000 points.\n"
         "\nrtablet1du: line 1 of file t holds the count 2.5, read as 2: the data after it may be "
         "out of place.\n"},
        // Of two counts that were not whole numbers, the first put the data out of place.
        {"10 2.5\n0 0 1 1\n20 1.5\n0 0\n30 -1\n",
         "\nrtablet1du: line 5 of file t holds the number of points of curve 3, -1; its whole "
         "part must be from 0 to 100000000.\n"
         "\nrtablet1du: line 1 of file t holds the count 2.5, read as 2: the data after it may be "
         "out of place.\n"},
    };
    expectReadsEndTheRun(cases, [] {
        int* points = nullptr;
        double *x = nullptr, *curves = nullptr, *values = nullptr;
        rtablet1du("t", &points, &x, &curves, &values, nullptr);
    });
}

std::string curveGroups(const std::vector<int>& curvesPerGroup, int pointsPerCurve) {
    std::string text = "# Table format: T3D\n";
    int curve = 0;
    for (size_t g = 0; g < curvesPerGroup.size(); ++g) {
        text += std::to_string(100 * (g + 1)) + " " + std::to_string(curvesPerGroup[g]) + "\n";
        for (int c = 0; c < curvesPerGroup[g]; ++c, ++curve) {
            text += std::to_string(curve) + " " + std::to_string(pointsPerCurve) + "\n";
            for (int p = 0; p < pointsPerCurve; ++p)
                text += std::to_string(p) + " " + std::to_string(curve * 10 + p) + "\n";
        }
    }
    return text;
}

TEST_F(Tables, CurveGroups) {
    write("groups", curveGroups({2, 3}, 4));
    int groups = 0;
    int *points = nullptr, *curves = nullptr;
    double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
    // The arrays of the last read belong to the test.
    auto ownAll = [&] {
        for (void* p :
             {static_cast<void*>(points), static_cast<void*>(curves), static_cast<void*>(x),
              static_cast<void*>(y), static_cast<void*>(z), static_cast<void*>(values)})
            owned(p);
    };
    ASSERT_EQ(rtablet3du("groups", &groups, &points, &curves, &x, &y, &z, &values, nullptr), 5);
    ownAll();
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(first(points, 5), std::vector<int>(5, 4));
    EXPECT_EQ(first(curves, 2), std::vector<int>({2, 3}));
    EXPECT_EQ(first(y, 5), std::vector<double>({0, 1, 2, 3, 4}));
    EXPECT_EQ(first(z, 2), std::vector<double>({100, 200}));
    EXPECT_EQ(x[19], 3);
    EXPECT_EQ(values[19], 43);
    EXPECT_EQ(capture.out(), "\nNumber of points read from file groups :\n"
                             "   20 x points\n    5 y points\n    2 z points\n\n");

    // Text where a group would begin ends the data, whatever the line it begins holds.
    for (const char* note : {"# end\n", "# version 2\n"}) {
        write("noted", curveGroups({2, 3}, 4) + note);
        ASSERT_EQ(rtablet3du("noted", &groups, &points, &curves, &x, &y, &z, &values, nullptr), 5)
            << note;
        ownAll();
        EXPECT_EQ(values[19], 43);
        EXPECT_EQ(capture.takeErr(), "") << note;
    }

    // Counts are read as reals and truncated towards zero.
    write("counts", "100 1.9\n0 2.5\n0 1 1 2\n");
    ASSERT_EQ(rtablet3du("counts", &groups, &points, &curves, &x, &y, &z, &values, nullptr), 1);
    ownAll();
    EXPECT_EQ(first(curves, 1), std::vector<int>({1}));
    EXPECT_EQ(first(points, 1), std::vector<int>({2}));
    EXPECT_EQ(first(values, 2), std::vector<double>({1, 2}));

    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"", "\nFile t is empty?!\n"},
        {"100 2\n0 1\n0 0\n", "\nFile t: group 1 has only 1 of its 2 curves.\n"},
        {"100 1\n0 2\n0 0\n", "\nFile t: curve 1 has only 1 of its 2 points.\n"},
        {"100 1\n0 1\n0 0\n200\n",
         "\nrtablet3du: line 4 of file t holds values beyond the counts of its table.\n"},
        {"100 1\n0 1\n0 0\n200 1\ninf 1\n0 0\n",
         "\nrtablet3du: line 5 of file t holds a value that is not finite.\n"},
        {"100 1\n0 1\n0 zero\n",
         "\nrtablet3du: line 3 of file t holds a word that is not a number.\n"},
        {"100 1\n0 1\n0 0\nend\n200 1\n0 1\n0 0\n",
         "\nrtablet3du: line 4 of file t holds a word that is not a number, and numbers follow "
         "it on line 5.\n"},
        {"100 1\nend\n", "\nrtablet3du: line 2 of file t holds a word that is not a number.\n"},
        // Every failure after a count that was not a whole number names that count.
        {"100 2\n0 0.5\n",
         "\nFile t: group 1 has only 1 of its 2 curves.\n"
         "\nrtablet3du: line 2 of file t holds the count 0.5, read as 0: the data after it may be "
         "out of place.\n"},
        {"100 1.5\n0 1\n0 1\n1 1\n0 2\n",
         "\nFile t: curve 2 has only 0 of its 2 points.\n"
         "\nrtablet3du: line 1 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
        {"100 1\n0 1.2\n0 1\n200\n",
         "\nrtablet3du: line 4 of file t holds values beyond the counts of its table.\n"
         "\nrtablet3du: line 2 of file t holds the count 1.2, read as 1: the data after it may be "
         "out of place.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        EXPECT_EQ(rtablet3du("t", &groups, &points, &curves, &x, &y, &z, &values, nullptr), -1)
            << c.text;
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
    }
    EXPECT_EQ(rtablet3du("absent", &groups, &points, &curves, &x, &y, &z, &values, nullptr), -1);
    EXPECT_EQ(groups, -1);
    EXPECT_EQ(capture.takeErr(), "\nImpossible to open file absent!\n");

    const int storedPoints[] = {1}, storedCurves[] = {1};
    const double one[] = {2};
    rtablem3d_add("stored", 1, 1, storedPoints, storedCurves, one, one, one, one, nullptr);
    EXPECT_EQ(rtablet3du("stored", &groups, &points, &curves, &x, &y, &z, &values, nullptr), 1);
    EXPECT_EQ(groups, 1);
    ownAll();
}

TEST_F(Tables, ImpossibleGroupCountsEndTheRun) {
    const std::vector<FatalRead> cases = {
        {"100 -1\n", "\nrtablet3du: line 1 of file t holds the number of curves of group 1, -1; "
                     "its whole part must be from 0 to 100000000.\n"},
        {"100 1\n0 1\n0 0\n200 1\n1\n-3\n",
         "\nrtablet3du: line 6 of file t holds the number of points of curve 2, -3; its whole "
         "part must be from 0 to 100000000.\n"},
        {"100 1.5\n0 1\n0 1\n1 -2\n",
         "\nrtablet3du: line 4 of file t holds the number of curves of group 2, -2; its whole "
         "part must be from 0 to 100000000.\n"
         "\nrtablet3du: line 1 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
        {"100 2\n0 1.9\n0 1\n1 100000000\n",
         "\nrtablet3du: line 4 of file t holds the number of points of curve 2, 100000000: with "
         "it the table would hold more than 100000000 points.\n"
         "\nrtablet3du: line 2 of file t holds the count 1.9, read as 1: the data after it may be "
         "out of place.\n"},
        {"100 1.5\n0 1.9\n0 1\n1 -2\n",
         "\nrtablet3du: line 4 of file t holds the number of curves of group 2, -2; its whole "
         "part must be from 0 to 100000000.\n"
         "\nrtablet3du: line 1 of file t holds the count 1.5, read as 1: the data after it may be "
         "out of place.\n"},
    };
    expectReadsEndTheRun(cases, [] {
        int groups = 0;
        int *points = nullptr, *curves = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
        rtablet3du("t", &groups, &points, &curves, &x, &y, &z, &values, nullptr);
    });
}

// The notes a user writes after the data of a "1D", "T1D" or "T3D" table end the data: a line
// that begins with a word, with what only begins like a number ("2019-05-01,", "1)", "12V"), or
// with a number and a word ("20 degC ambient"). Data resume after them only where two numbers
// stand at the start of a later line (or right after a stop in the middle of its line), and
// that fails the read naming both lines, as does a value there that is not finite.
TEST_F(Tables, NotesAfterTheData) {
    // Each layout's data end on line 3 and give the table values 1 and 3.
    struct Layout {
        const char* reader;
        std::string data;
        std::function<std::vector<double>()> values; // none when the read fails
    } layouts[] = {
        {"rtable1du", "# Table format: 1D\n0 1\n1 3\n",
         [this] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1d("t", &n, &x, &y);
             owned(x);
             return first(owned(y), n);
         }},
        {"rtablet1du", "# Table format: T1D\n10 2 0 1\n1 3\n",
         [this] {
             int* points = nullptr;
             double *x = nullptr, *curves = nullptr, *values = nullptr;
             int n = rtablet1du("t", &points, &x, &curves, &values, nullptr);
             owned(points);
             owned(x);
             owned(curves);
             return n == 1 ? first(owned(values), points[0]) : std::vector<double>();
         }},
        {"rtablet3du", "# Table format: T3D\n100 1 10 2\n0 1 1 3\n",
         [this] {
             int groups = 0;
             int *points = nullptr, *curves = nullptr;
             double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
             int n = rtablet3du("t", &groups, &points, &curves, &x, &y, &z, &values, nullptr);
             for (void* p : {static_cast<void*>(curves), static_cast<void*>(x),
                             static_cast<void*>(y), static_cast<void*>(z)})
                 owned(p);
             owned(points);
             return n == 1 ? first(owned(values), points[0]) : std::vector<double>();
         }},
    };
    // Each note begins on line 4 and holds lines lines.
    struct Note {
        std::string text;
        int lines;
    } notes[] = {
        {"# measured on the rolling road\n2019-05-01, driver A\n", 2},
        {"2019-05-01, driver A\n", 1},
        {"1) warm tyres\n", 1},
        {"12V auxiliary battery off\n", 1},
        {"20 degC ambient\n", 1},
        {"# conditions\n20 degC ambient\n1) warm tyres\n", 3},
        {"end 5\n", 1},
        {"bench data:\n1) warm tyres\n12V auxiliary battery off\n", 3},
        {"ambient\n20 degC\n", 2},
        // What follows a number and a word on its line is the note's.
        {"20 degC 5 6\n", 1},
        {"# logger wrote nan at 5 s\n", 1},
    };
    auto followed = [](const char* reader, int line) {
        return std::string("\n") + reader +
               ": line 4 of file t holds a word that is not a number, and numbers follow it on "
               "line " +
               std::to_string(line) + ".\n";
    };
    for (const auto& layout : layouts) {
        for (const auto& note : notes) {
            SCOPED_TRACE(std::string(layout.reader) + " " + note.text);
            int resumed = 4 + note.lines;
            std::string notFinite = std::string("\n") + layout.reader + ": line " +
                                    std::to_string(resumed) +
                                    " of file t holds a value that is not finite.\n";
            struct Case {
                std::string after;
                std::string err;
            } cases[] = {
                {"", ""},
                {"see 5 6\n", ""},
                {"5 6\n", followed(layout.reader, resumed)},
                {"110 3 cells\n", followed(layout.reader, resumed)},
                {"110\n3\n", followed(layout.reader, resumed)},
                // A word that begins like a number counts as data where the data resume.
                {"5,5 6\n", followed(layout.reader, resumed)},
                {"2019-05-01 14 30 on the rolling road\n", followed(layout.reader, resumed)},
                {"nan\n", notFinite},
                {"1e999 K\n", notFinite},
            };
            for (const auto& c : cases) {
                write("t", layout.data + note.text + c.after);
                std::vector<double> values = layout.values();
                EXPECT_EQ(values,
                          c.err.empty() ? std::vector<double>({1, 3}) : std::vector<double>())
                    << c.after;
                EXPECT_EQ(capture.takeErr(), c.err) << c.after;
            }
        }
    }

    // Where the notes rule does not apply, the refusals stay: an x whose line goes on with a
    // note, a block that begins in the middle of a line or whose count is on the next line,
    // a curve that its group asks for, and a value that is not finite right after a stop.
    struct Refusal {
        const char* text;
        std::string err;
    } refusals[] = {
        {"# Table format: 1D\n0 1\n1 3 20 degC ambient\n",
         "\nrtable1du: line 3 of file t ends the table with an x without its y.\n"},
        {"# Table format: 1D\n0 1\n1 3\n20\ndegC ambient\n",
         "\nrtable1du: line 4 of file t ends the table with an x without its y.\n"},
        {"# Table format: 1D\n0 1\n1 3\n12V nan\n",
         "\nrtable1du: line 4 of file t holds a value that is not finite.\n"},
        {"# Table format: T1D\n10 2 0 1\n1 3 20 degC\n",
         "\nrtablet1du: line 3 of file t holds a word that is not a number.\n"},
        {"# Table format: T1D\n10 2 0 1\n1 3\n20\ndegC\n",
         "\nrtablet1du: line 5 of file t holds a word that is not a number.\n"},
        {"# Table format: T1D\n10 2 0 1\n1 3\nnan degC\n",
         "\nrtablet1du: line 4 of file t holds a value that is not finite.\n"},
        {"# Table format: T1D\n10 2 0 1\n1 3 end -inf\n",
         "\nrtablet1du: line 3 of file t holds a value that is not finite.\n"},
        {"# Table format: T3D\n100 2 10 2\n0 1 1 3\n20 degC ambient\n",
         "\nrtablet3du: line 4 of file t holds a word that is not a number.\n"},
    };
    for (const auto& r : refusals) {
        write("t", r.text);
        const Layout& layout = layouts[std::string(r.text).find("T1D") != std::string::npos   ? 1
                                       : std::string(r.text).find("T3D") != std::string::npos ? 2
                                                                                              : 0];
        EXPECT_EQ(layout.values(), std::vector<double>()) << r.text;
        EXPECT_EQ(capture.takeErr(), r.err) << r.text;
    }
}

// Reads the file t with the reader named; true when the read failed with the reader's failure
// outputs.
bool readOfTFails(const std::string& reader) {
    bool failed = false;
    int *points = nullptr, *curves = nullptr;
    double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
    if (reader == "rtable1du") {
        int n = 0;
        rtable1d("t", &n, &x, &y);
        failed = n == -1 && !x && !y;
    } else if (reader == "rtablendu") {
        int dimension = 0;
        failed = rtablendu("t", &dimension, &points, &x, &values, nullptr) == 0 && !points && !x &&
                 !values;
    } else if (reader == "rtablet1du") {
        failed = rtablet1du("t", &points, &x, &y, &values, nullptr) == -1 && !points && !x && !y &&
                 !values;
    } else {
        int groups = 0;
        failed = rtablet3du("t", &groups, &points, &curves, &x, &y, &z, &values, nullptr) == -1 &&
                 groups == -1 && !points && !curves && !x && !y && !z && !values;
    }
    for (void* p : {static_cast<void*>(points), static_cast<void*>(curves), static_cast<void*>(x),
                    static_cast<void*>(y), static_cast<void*>(z), static_cast<void*>(values)})
        std::free(p);
    return failed;
}

// A word that begins as "%lf" starts to read a number (a sign, a point or a digit: a decimal
// comma, a thousands separator, a unit glued to its number, a stray letter, a doubled point, a
// sign parted from its digits) counts as data where it stands: right after an x or a curve
// value it is a mistyped y or count, and where an x or a block would begin, or where the data
// could resume, it and the word after it that counts as data are the data resuming. After a
// grid, such a word on the line of the last value is values beyond the counts, and alone on a
// later line or followed by another a possible value after the table's data. Each fails the
// read naming its line: no table is cut short at a mistyped number.
TEST_F(Tables, MistypedNumbersFailTheRead) {
    auto notANumber = [](int line) {
        return "line " + std::to_string(line) + " of file t holds a word that is not a number.\n";
    };
    auto followed = [](int line, int resumed) {
        return "line " + std::to_string(line) +
               " of file t holds a word that is not a number, and numbers follow it on line " +
               std::to_string(resumed) + ".\n";
    };
    auto beyond = [](int line) {
        return "line " + std::to_string(line) +
               " of file t holds values beyond the counts of its table.\n";
    };
    auto afterData = [](int line) {
        return "line " + std::to_string(line) + " of file t " + kAfterData;
    };
    auto afterGrid = [](int line) {
        return "line " + std::to_string(line) + " of file t " + kAfterGrid;
    };
    const std::string grid = "# Table format: 2D\n2 2\n0 1 0 1\n1 2 3 4";
    const std::string hint = "\nrtablet1du: line 1 of file t holds the count 2.5, read as 2: the "
                             "data after it may be out of place.\n";
    struct Case {
        const char* reader;
        std::string text;
        std::string err;
    } cases[] = {
        {"rtable1du", "0 0\n0,5 1,5\n1,5 2,5\n", afterData(2)},
        {"rtable1du", "0 0\n10 1\n11 1,5\n12 2,5\n13 3,5\n", notANumber(3)},
        {"rtable1du", "0 0\n10 1\n11 1,5\n", notANumber(3)},
        {"rtable1du", "0 0\n11 0,000\n15 4,167\n", notANumber(2)},
        {"rtable1du", "0 0\n999 19.4\n1,031 19.44\n1,040 19.4\n", afterData(3)},
        {"rtable1du", "0 0\n11s 0\n15 4\n", afterData(2)},
        {"rtable1du", "0 0\n11 0km/h\n", notANumber(2)},
        {"rtable1du", "0 0\n11 4.1km/h\n", notANumber(2)},
        {"rtable1du", "0 0\n11 1o\n", notANumber(2)},
        {"rtable1du", "0 0 11 1..5\n", notANumber(1)},
        {"rtable1du", "0 0\n11 - 1.5\n", notANumber(2)},
        {"rtable1du", "0 0\n11 5%\n", notANumber(2)},
        {"rtable1du", "0 0\n11 1e\n", notANumber(2)},
        // A point and a plus sign begin a number as a digit and a minus sign do.
        {"rtable1du", "0 0\n10 1\n11 .5km/h\n", notANumber(3)},
        {"rtable1du", "0 0\n10 1\n11 +5km/h\n", notANumber(3)},
        {"rtable1du", "0 0 1,5 2\n", afterData(1)},
        // x and y on lines of their own.
        {"rtable1du", "0\n0\n11s\n0\n", afterData(3)},
        {"rtable1du", "0 1\n# note\n5,5 6\n", followed(2, 3)},
        {"rtable1du", "0 1\n1 3 end 0x 6\n", followed(2, 2)},
        {"rtablet1du", "10 2\n0 1\n1 3\n100,0 2\n0 5\n1 6\n", afterData(4)},
        {"rtablet1du", "10 2\n0 1\n1 3\n100 2,0\n0 5\n1 6\n", notANumber(4)},
        {"rtablet1du", "10 2\n0 1\n1 3\n20 .5x\n", notANumber(4)},
        {"rtablet1du", "10 2\n0 1\n1 3\n20 +5x\n", notANumber(4)},
        {"rtablet1du", "10 2.5\n0 1 1 3\n20 1.5\n0 5\n100,0 2\n0 5\n1 6\n", afterData(5) + hint},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200,0 1\n10 1\n0 1\n", afterData(5)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200 1,0\n10 1\n0 1\n", notANumber(5)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200 .5x\n", notANumber(5)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200 +5x\n", notANumber(5)},
        {"rtablendu", grid + "\n5\n", afterGrid(5)},
        {"rtablendu", grid + "\n5 6,5\n", afterGrid(5)},
        {"rtablendu", grid + "\n5,5 6\n", afterGrid(5)},
        {"rtablendu", grid + "\n\n1,5\n# end\n", afterGrid(6)},
        {"rtablendu", grid + "\n.5km/h\n", afterGrid(5)},
        {"rtablendu", grid + "\n+5km/h\n", afterGrid(5)},
        {"rtablendu", grid + " 5,5\n", beyond(4)},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        EXPECT_TRUE(readOfTFails(c.reader)) << c.reader << " read\n" << c.text;
        EXPECT_EQ(capture.takeErr(), "\n" + std::string(c.reader) + ": " + c.err)
            << c.reader << "\n"
            << c.text;
    }
}

// The table values of the file t as the reader named reads it (rows by columns for
// "rtablexyu"); none when the read fails.
std::vector<double> tableValuesOfT(const std::string& reader) {
    int n = -1;
    int *points = nullptr, *curves = nullptr;
    double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
    if (reader == "rtable1du") {
        rtable1d("t", &n, &x, &values);
    } else if (reader == "rtablendu") {
        int dimension = 0;
        if (rtablendu("t", &dimension, &points, &x, &values, nullptr)) {
            n = 1;
            for (int k = 0; k < dimension; ++k) n *= points[k];
        }
    } else if (reader == "rtablet1du") {
        int count = rtablet1du("t", &points, &x, &y, &values, nullptr);
        if (count >= 0) n = std::accumulate(points, points + count, 0);
    } else if (reader == "rtablet3du") {
        int groups = 0;
        int count = rtablet3du("t", &groups, &points, &curves, &x, &y, &z, &values, nullptr);
        if (count >= 0) n = std::accumulate(points, points + count, 0);
    } else {
        int rows = 0, columns = 0;
        if (rtablexyu("t", &rows, &columns, &values, ";", nullptr)) n = rows * columns;
    }
    std::vector<double> read = first(values, std::max(n, 0));
    for (void* p : {static_cast<void*>(points), static_cast<void*>(curves), static_cast<void*>(x),
                    static_cast<void*>(y), static_cast<void*>(z), static_cast<void*>(values)})
        std::free(p);
    return read;
}

// The file t as the text makes it with every "W" in it replaced by the word.
std::string withWord(std::string text, const std::string& word) {
    for (size_t at; (at = text.find('W')) != std::string::npos;) text.replace(at, 1, word);
    return text;
}

// Text copied from a document or a spreadsheet carries typographic dashes and minus signs,
// spaces of other widths, zero-width spaces, byte-order marks, digits of other scripts,
// fullwidth digits, vulgar fractions or quotes where a number begins. Such a word begins like a
// number once every dash and minus is read as '-', every such space as a space, every such
// digit or fraction as a digit and the quotes are set aside, so it counts as data where it
// stands and is never read as the number it begins: at a y or a count a mistyped one, where an
// x or a block would begin the data resuming, after a grid a value. Each fails the read naming
// its line, where the word was taken for a note and the table cut short. A word that begins
// with a letter once so read, or with another sign, stays a note, a quoted note among them, and
// so do the characters next to a script's digits and bytes that are no character.
TEST_F(Tables, TypographicSignsAndQuotesBeginANumber) {
    const std::string minus = "\u2212";
    const std::string noBreakSpace = "\u00a0";
    const std::string forms[] = {minus + "0",
                                 "\"0\"",
                                 "'0'",
                                 noBreakSpace + "0",
                                 minus + "1180",
                                 noBreakSpace + ".5",
                                 "\"+5\"",
                                 "'" + minus + "5'",
                                 noBreakSpace + "\"" + minus + "0,5\"",
                                 "\"\"5\"\"",
                                 minus,
                                 "\u20105",            // hyphen
                                 "\u20115",            // non-breaking hyphen
                                 "\u20125",            // figure dash
                                 "\u20135",            // en dash
                                 "\u20145",            // em dash
                                 "\u20155",            // horizontal bar
                                 "\ufe585",            // small em dash
                                 "\ufe635",            // small hyphen-minus
                                 "\uff0d5",            // fullwidth hyphen-minus
                                 "\u2013",             // a dash alone, as "-"
                                 "\u20005",            // en quad
                                 "\u200a5",            // hair space
                                 "\u200b5",            // zero-width space
                                 "\u202f5",            // narrow no-break space
                                 "\u205f5",            // medium mathematical space
                                 "\u30005",            // ideographic space
                                 "\ufeff5",            // a byte-order mark inside the text
                                 "\uff15",             // fullwidth five
                                 "\uff10,5",           // fullwidth zero and a decimal comma
                                 "\u0665",             // Arabic-Indic five
                                 "\u06f5",             // extended Arabic-Indic five
                                 "\u096b",             // Devanagari five
                                 "\u0e55",             // Thai five
                                 "\U0001d7d3",         // mathematical bold five
                                 "\U0001fbf5",         // segmented five
                                 "\u00bd",             // one half
                                 "\u2153",             // one third
                                 "\u2189",             // zero thirds
                                 "1\u00bd",            // one and a half
                                 "'\u20135'",          // quoted, with an en dash
                                 "\u00a0\u2013\u0665", // every kind at once
                                 "\u200b\"\uff15\""};
    auto notANumber = [](const char* reader, int line) {
        return std::string("\n") + reader + ": line " + std::to_string(line) +
               " of file t holds a word that is not a number.\n";
    };
    auto afterData = [](const char* reader, int line) {
        return std::string("\n") + reader + ": line " + std::to_string(line) + " of file t " +
               kAfterData;
    };
    auto followed = [](const char* reader, int line, int resumed) {
        return std::string("\n") + reader + ": line " + std::to_string(line) +
               " of file t holds a word that is not a number, and numbers follow it on line " +
               std::to_string(resumed) + ".\n";
    };
    auto afterGrid = [](int line) {
        return "\nrtablendu: line " + std::to_string(line) + " of file t " + kAfterGrid;
    };
    const std::string grid = "# Table format: 2D\n2 2\n0 1 0 1\n1 3 5 7";
    // Where the word reads as a note or as no data, the values read.
    struct NotePosition {
        const char* reader;
        std::string text;
        std::vector<double> values;
    };
    // The word stands at W.
    struct Position {
        const char* reader;
        std::string text;
        std::string err;
    } positions[] = {
        // Where a y or a count belongs.
        {"rtable1du", "0 1\n1 3\n1180 W\n", notANumber("rtable1du", 3)},
        {"rtable1du", "0 1\n1 3\n1180\nW\n", notANumber("rtable1du", 4)},
        {"rtablet1du", "10 2\n0 1\n1 3\n20 W\n0 5\n", notANumber("rtablet1du", 4)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200 W\n10 1\n0 5\n", notANumber("rtablet3du", 5)},
        {"rtablet3du", "100 2\n10 2\n0 1\n1 3\n20 W\n0 5\n", notANumber("rtablet3du", 5)},
        // Where an x or a block would begin, with a number after it.
        {"rtable1du", "0 1\n1 3\nW 0\n", afterData("rtable1du", 3)},
        {"rtable1du", "0 1\nW 2\n1 3\n", afterData("rtable1du", 2)},
        {"rtablet1du", "10 2\n0 1\n1 3\nW 1\n0 5\n", afterData("rtablet1du", 4)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\nW 1\n10 1\n0 5\n", afterData("rtablet3du", 5)},
        // Where the data would resume after a note.
        {"rtable1du", "0 1\n1 3\n# by the logger\nW 0\n", followed("rtable1du", 3, 4)},
        {"rtable1du", "0 1\n1 3 end W 0\n", followed("rtable1du", 2, 2)},
        {"rtablet1du", "10 2\n0 1\n1 3\n# by the logger\nW 0\n", followed("rtablet1du", 4, 5)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\nend\nW 0\n", followed("rtablet3du", 5, 6)},
        // After a grid, on the line of its last value or on a later line alone.
        {"rtablendu", grid + " W\n",
         "\nrtablendu: line 4 of file t holds values beyond the counts of its table.\n"},
        {"rtablendu", grid + "\nW\n", afterGrid(5)},
        {"rtablendu", grid + "\n\nW\n# by the logger\n", afterGrid(6)},
        {"rtablendu", "# Table format: 3D\n1 1 2\n0 0 0 1\n1 3\nW\n", afterGrid(5)},
        {"rtablendu", "# Table format: 8D\n1 1 1 1 1 1 1 2\n0 0 0 0 0 0 0 0 1\n1 3\nW\n",
         afterGrid(5)},
        // Inside a grid, a curve and a row every word must be a number, the last one too.
        {"rtablendu", "# Table format: 2D\n2 2\n0 1 0 1\n1 3 W 7\n",
         notANumber("rtablendu", 4) + "Cannot read u values from file t.\n"},
        {"rtablendu", "# Table format: 2D\n2 2\n0 1 0 1\n1 3 5 W\n",
         notANumber("rtablendu", 4) + "Cannot read u values from file t.\n"},
        {"rtablet1du", "10 2\n0 1\n1 W\n", notANumber("rtablet1du", 3)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 W\n", notANumber("rtablet3du", 4)},
        {"rtablexyu", "1 3\nW 5\n", notANumber("rtablexyu", 2)},
    };
    // Each word at each position fails the read with the position's message.
    auto expectRefused = [&](const auto& positions, const auto& words) {
        for (const Position& position : positions) {
            for (const std::string& word : words) {
                write("t", withWord(position.text, word));
                EXPECT_EQ(tableValuesOfT(position.reader), std::vector<double>())
                    << position.reader << " read\n"
                    << withWord(position.text, word);
                EXPECT_EQ(capture.takeErr(), position.err) << withWord(position.text, word);
            }
        }
    };
    // Each word at each position leaves the position's values read, without a message.
    auto expectRead = [&](const auto& positions, const auto& words) {
        for (const NotePosition& position : positions) {
            for (const std::string& word : words) {
                write("t", withWord(position.text, word));
                EXPECT_EQ(tableValuesOfT(position.reader), position.values)
                    << position.reader << "\n"
                    << withWord(position.text, word);
                EXPECT_EQ(capture.takeErr(), "") << withWord(position.text, word);
            }
        }
    };
    expectRefused(positions, forms);

    // A word that is nothing but spaces, where a y or a count must stand, is that value left
    // out; anywhere else it is no data.
    const std::string spacesAlone[] = {noBreakSpace, "\u200b", "\ufeff", "\u3000",
                                       noBreakSpace + "\u2009"};
    const Position leftOut[] = {
        {"rtable1du", "0 1\n1 3\n1180 W\n", notANumber("rtable1du", 3)},
        {"rtable1du", "0 1\n1 3\n1180 W 20 degC\n", notANumber("rtable1du", 3)},
        {"rtablet1du", "10 2\n0 1\n1 3\n20 W\n0 5\n", notANumber("rtablet1du", 4)},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\n200 W\n10 1\n0 5\n", notANumber("rtablet3du", 5)},
        {"rtablet3du", "100 2\n10 2\n0 1\n1 3\n20 W\n0 5\n", notANumber("rtablet3du", 5)},
    };
    expectRefused(leftOut, spacesAlone);
    const NotePosition noData[] = {
        {"rtable1du", "0 1\n1 3\nW\n", {1, 3}},
        {"rtable1du", "0 1\n1 3\nW degC\n", {1, 3}},
        {"rtable1du", "0 1\n1 3\nW 20 degC\n", {1, 3}},
        {"rtablendu", grid + "\nW 20 degC\n", {1, 3, 5, 7}},
        {"rtablet1du", "10 2\n0 1\n1 3\nW\n", {1, 3}},
        {"rtablendu", grid + "\nW\n", {1, 3, 5, 7}},
    };
    expectRead(noData, spacesAlone);

    const std::string notes[] = {
        "\"measured on the rolling road\"",
        "'measured on the rolling road'",
        noBreakSpace + "measured on the rolling road",
        "\" 20 degC",
        "a" + minus + "5 degC",
        "\u201c5 km/h\u201d",                   // typographic quotes
        "\u2192 next table",                    // an arrow
        "\u00b15 %",                            // a plus-minus sign
        "\u2248 3 % slope",                     // an almost-equal sign
        "\u2022 5 km/h",                        // a bullet
        "\u00b2 of the area",                   // a superscript two, no decimal digit
        "\u2460 warm tyres",                    // a circled one
        "\u2160 first stage",                   // a Roman numeral
        "\uff0b5 %",                            // a fullwidth plus sign
        "\u200c5 degC",                         // a zero-width non-joiner, no space
        "\u2060" + noBreakSpace + "5 degC",     // a word joiner, no space
        "\u00e9t\u00e9 5",                      // a letter of another script
        std::string("\xe0\x82\xa0") + "5 degC", // an overlong no-break space, no character
        ": 5 samples",                          // the code point after the nine
        "\u09f0 5 samples",                     // the one after the Bengali nine
        std::string("\xf8\x9d\x9f\x93") + " 5", // F8 leads no character
        std::string("\xc2\x60") + "5 5",        // a lead byte before no continuation byte
    };
    const NotePosition notePositions[] = {
        {"rtable1du", "0 1\n1 3\nW\n", {1, 3}},
        {"rtable1du", "0 1\n1 3\n1180 W\n", {1, 3}},
        {"rtable1du", "0 1\n1 3\n# by the logger\nW\n", {1, 3}},
        {"rtablet1du", "10 2\n0 1\n1 3\nW\n", {1, 3}},
        {"rtablet1du", "10 2\n0 1\n1 3\n20 W\n", {1, 3}},
        {"rtablet3du", "100 1\n10 2\n0 1\n1 3\nW\n", {1, 3}},
        {"rtablendu", grid + "\nW\n", {1, 3, 5, 7}},
    };
    expectRead(notePositions, notes);
}

// A "0D" line whose first word hides a number behind what text copied from a document or a
// spreadsheet puts where a number begins (a dash, a minus, a space, a quote, another script's
// digit, a fraction), or carries a number on with such a digit, a decimal comma or a
// typographic minus in its exponent, is never read as the number it begins: as the line that
// ends the list it fails the read as one after the table's data, and where numbers follow it,
// or where it follows a note, as numbers after the line that ended the list. What reads so
// written in ASCII reads as it does, a unit after a no-break space included.
TEST_F(Tables, ValueListsReadNoNumberThatCopiedTextHides) {
    const std::string hidden[] = {
        "\u22123.5", // minus sign
        "\u20133.5", // en dash
        "\u2014.5",  // em dash
        "\uff0d3.5", // fullwidth hyphen-minus
        "\u00a03.5", // no-break space
        "\u200b3.5", // zero-width space
        "\ufeff3.5", // byte-order mark
        "\"3.5\"",
        "'\u22123.5'",
        "\uff13.5",   // fullwidth three
        "\u0665",     // Arabic-Indic five
        "\U0001d7d3", // mathematical bold five
        "\u00bd",     // one half
        "\u2189",     // zero thirds
        "1\u00bd",    // one and a half
        "1\u0665",    // a one and an Arabic-Indic five
        "3,5",        // a decimal comma
        "0,000",
        "1,031",
        "\uff10,5", // fullwidth zero and a decimal comma
        "3,5kg",
        "1e\u22123",      // a minus sign in the exponent
        "1E\u20133",      // an en dash in the exponent
        "2.5e\ufe633 km", // a small hyphen-minus in the exponent
    };
    auto line = [](int number, const std::string& what) {
        return "\nrtable0du: line " + std::to_string(number) + " of file t " + what;
    };
    auto followed = [&](int number, int resumed) {
        return line(number, "does not begin with a number, and numbers follow it on line " +
                                std::to_string(resumed) + ".\n");
    };
    // The file t is the format line and the text, the word at W.
    struct Position {
        std::string text;
        std::string err;
    } positions[] = {
        {"1.5\n2.5\nW\n", line(4, kAfterData)},
        {"1.5\n2.5\nW\n# end of the list\n", line(4, kAfterData)},
        {"1.5\n2.5 km\nW km\n", line(4, kAfterData)},
        {"W\n", line(2, kAfterData)},
        {"W\n1.5\n2.5\n", followed(2, 3)},
        {"1.5\nW\n2.5\n", followed(3, 4)},
        {"1.5\n2.5\nW\nend\n\n3\n", followed(4, 7)},
        {"1.5\n2.5\n# end\nW\n", followed(4, 5)},
        {"1.5\n2.5\nend\n\nW km\n", followed(4, 6)},
    };
    int count = 0;
    double* values = nullptr;
    for (const auto& position : positions) {
        for (const auto& word : hidden) {
            const std::string text = "# Table format: 0D\n" + withWord(position.text, word);
            write("t", text);
            rtable0d("t", &count, &values);
            EXPECT_EQ(count, -1) << text;
            EXPECT_EQ(values, nullptr) << text;
            EXPECT_EQ(capture.takeErr(), position.err) << text;
        }
    }

    // The last line, read as the number it begins with or as a note after 1.5 and 2.5.
    struct Read {
        std::string line;
        std::vector<double> values;
    } reads[] = {
        {"3.5 kW", {1.5, 2.5, 3.5}},      // a unit after a space
        {"3.5\u00a0kW", {1.5, 2.5, 3.5}}, // after a no-break space
        {"3.5\u202fkW", {1.5, 2.5, 3.5}}, // after a narrow no-break space
        {"3.5kW", {1.5, 2.5, 3.5}},       // glued to its number
        // A comma is a decimal one only between digits.
        {"3, 4", {1.5, 2.5, 3}},
        {"3,kW", {1.5, 2.5, 3}},
        {"-3.5", {1.5, 2.5, -3.5}},
        {"1e-3", {1.5, 2.5, 1e-3}},
        // The words after the first of a line are not read.
        {"3.5 3,5", {1.5, 2.5, 3.5}},
        {"3.5 \u22123.5", {1.5, 2.5, 3.5}},
        {"3.5 \u00bd", {1.5, 2.5, 3.5}},
        // Notes, as their ASCII forms are.
        {"\u2212", {1.5, 2.5}},
        {"\u2013\u2013\u2013", {1.5, 2.5}},
        {"\u2013 20 degC", {1.5, 2.5}},
        {"\u00a0kW", {1.5, 2.5}},
        {"\"measured on the rolling road\"", {1.5, 2.5}},
        {"\u2192 next table", {1.5, 2.5}},
        {"\uff0b5 %", {1.5, 2.5}},
        {",5 samples", {1.5, 2.5}}, // no digit before the comma
        {"+,5 V", {1.5, 2.5}},
        {"-,5 V", {1.5, 2.5}},
        {"\u00b2 of the area", {1.5, 2.5}},
        {std::string("\xe0\x82\xa0") + "5 degC", {1.5, 2.5}}, // an overlong no-break space
        {": 5 samples", {1.5, 2.5}},                          // after the nine
        {"\u09f0 5 samples", {1.5, 2.5}},                     // after the Bengali nine
        {std::string("\xf8\x9d\x9f\x93") + " 5", {1.5, 2.5}}, // F8 leads no character
        {std::string("\xc2\x60") + "5 5", {1.5, 2.5}},        // C2 before no continuation byte
    };
    for (const auto& r : reads) {
        const std::string text = "# Table format: 0D\n1.5\n2.5\n" + r.line + "\n";
        write("t", text);
        rtable0d("t", &count, &values);
        owned(values);
        EXPECT_EQ(first(values, count), r.values) << text;
        EXPECT_EQ(capture.takeErr(), "") << text;
    }
}

// A table of each layout whose file ends on line 4, and the values it reads.
struct TableOfFourLines {
    const char* reader;
    std::string data;
    std::vector<double> values;
};
const TableOfFourLines kTablesOfFourLines[] = {
    {"rtable1du", "# Table format: 1D\n# speed\n0 1\n1 3\n", {1, 3}},
    {"rtablet1du", "# Table format: T1D\n10 2\n0 1\n1 3\n", {1, 3}},
    {"rtablet3du", "# Table format: T3D\n100 1\n10 2\n0 1 1 3\n", {1, 3}},
    {"rtablendu", "# Table format: 2D\n2 2\n0 1 0 1\n1 3 5 7\n", {1, 3, 5, 7}},
};

// After a table's data, a line that holds a word that begins like a number is no note: it
// fails the read as a possible value, with the reader's message naming the line, saying so and
// how a note is written. After a grid such a word alone on its line is one ("2019-05-01",
// "14:30", a rule of dashes); after the other tables it is one with another right after it
// (a date and a time, a bullet, a tolerance), and alone it is a note.
TEST_F(Tables, LinesAfterTheDataThatAreNoNotesSayHowANoteIsWritten) {
    const std::string rule(40, '-');
    struct Line {
        std::string text;
        bool refusedAfterEveryTable; // else only after a grid
    } lines[] = {
        {"2019-05-01", false},
        {"14:30", false},
        {"---", false},
        {rule, false},
        {"2019-05-01 14:30", true},
        {"14:30 - 15:10 on the rolling road", true},
        {"- 20 degC", true},
        {"+ 5 % tolerance", true},
        {"---\n- 20 degC", true},
        {rule + "\n2019-05-01", true},
        {"2019-05-01\n14:30", true},
    };
    for (const auto& table : kTablesOfFourLines) {
        bool grid = std::string(table.reader) == "rtablendu";
        for (const auto& line : lines) {
            write("t", table.data + line.text + "\n");
            bool refused = grid || line.refusedAfterEveryTable;
            EXPECT_EQ(tableValuesOfT(table.reader), refused ? std::vector<double>() : table.values)
                << table.reader << "\n"
                << line.text;
            std::string err = "\n" + std::string(table.reader) + ": line 5 of file t " +
                              (grid ? kAfterGrid : kAfterData);
            EXPECT_EQ(capture.takeErr(), refused ? err : "") << table.reader << "\n" << line.text;
        }
    }
}

// Above a table's data only its header stands, so a line there that is not a header line, one
// that begins like a number or with a letter, fails the read naming it, the line the numbers
// follow it on and how a line above the data is written; a '#' line there is the header's.
TEST_F(Tables, LinesAboveTheDataSayHowSuchALineIsWritten) {
    struct Table {
        const char* reader;
        std::string format, data; // the data, from line 3 on
        std::vector<double> values;
    } tables[] = {
        {"rtable1du", "1D", "0 1\n1 3\n", {1, 3}},
        {"rtablet1du", "T1D", "10 2\n0 1\n1 3\n", {1, 3}},
        {"rtablet3du", "T3D", "100 1\n10 2\n0 1 1 3\n", {1, 3}},
        // The first numbers on line 3, the next on line 4.
        {"rtable1du", "1D", "0\n1\n1 3\n", {1, 3}},
        {"rtablet1du", "T1D", "10\n2\n0 1\n1 3\n", {1, 3}},
        {"rtablet3du", "T3D", "100\n1\n10 2\n0 1 1 3\n", {1, 3}},
    };
    struct Line {
        std::string text;
        int numbersOn; // 0: the line is the header's
    } lines[] = {
        {"2019-05-01", 3},
        {"14:30", 3},
        {"---", 3},
        {"\u2013\u2013\u2013", 3},
        {"measured on the rolling road", 3},
        {"20 degC ambient", 3},
        {"2019-05-01, driver A", 3},
        {"- 20 degC", 2},
        {"2019-05-01 14:30", 2},
        {"# measured on the rolling road", 0},
    };
    for (const auto& table : tables) {
        for (const auto& line : lines) {
            const std::string text = "# Table format: " + table.format + "\n" + line.text + "\n";
            write("t", text + table.data);
            EXPECT_EQ(tableValuesOfT(table.reader),
                      line.numbersOn ? std::vector<double>() : table.values)
                << table.reader << "\n"
                << line.text;
            std::string err = "\n" + std::string(table.reader) +
                              ": line 2 of file t holds a word that is not a number, and numbers "
                              "follow it on line " +
                              std::to_string(line.numbersOn) +
                              "; a line above a table's data begins with '#'.\n";
            EXPECT_EQ(capture.takeErr(), line.numbersOn ? err : "") << table.reader << "\n"
                                                                    << line.text;
        }
    }
}

// The words nan, inf and infinity read as numbers, in any case, so a line after a table's data
// that begins with one is no note: the read fails with the value that is not finite. A word
// that only begins with their letters begins a note.
TEST_F(Tables, TheWordsThatReadAsNumbersBeginNoNote) {
    const std::string numbers[] = {
        "NaN values were replaced", "nan", "INF", "Inf at 5 s", "infinity", "Infinity reached"};
    const std::string notes[] = {"nano scale", "Information", "infinite slope", "NaN's replaced",
                                 "inf. = infinite"};
    for (const auto& table : kTablesOfFourLines) {
        for (const auto& line : numbers) {
            write("t", table.data + line + "\n");
            EXPECT_EQ(tableValuesOfT(table.reader), std::vector<double>()) << table.reader << line;
            EXPECT_EQ(capture.takeErr(), "\n" + std::string(table.reader) +
                                             ": line 5 of file t holds a value that is not "
                                             "finite.\n")
                << table.reader << "\n"
                << line;
        }
        for (const auto& line : notes) {
            write("t", table.data + line + "\n");
            EXPECT_EQ(tableValuesOfT(table.reader), table.values) << table.reader << "\n" << line;
            EXPECT_EQ(capture.takeErr(), "") << table.reader << "\n" << line;
        }
    }
}

// A table file that never ends (a device such as /dev/zero is one endless word) ends the read
// at once with the reader's failure naming the file: no word is read past the 1024 characters
// the readers keep, and a text-line file that holds a NUL character is no text file.
TEST_F(Tables, EndlessFilesEndTheReadAtOnce) {
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
    const std::string tooLong = " of file zero holds a word of more than 1024 characters.\n";
    struct Case {
        const char* layout;
        std::function<bool()> failed; // with the failure outputs of its reader
        std::string err;
    } cases[] = {
        {"1D",
         [] {
             int n = 0;
             double *x = nullptr, *y = nullptr;
             rtable1d("zero", &n, &x, &y);
             return n == -1 && !x && !y;
         },
         "\nrtable1du: line 1" + tooLong},
        {"2D",
         [] {
             int nx = 0, ny = 0;
             double *x = nullptr, *y = nullptr, *z = nullptr;
             return rtable2d("zero", &nx, &ny, &x, &y, &z) == 0 && nx == -1 && !x;
         },
         "\nrtablendu: line 1" + tooLong + "Cannot read file zero.\n"},
        {"T1D",
         [] {
             int* points = nullptr;
             double *x = nullptr, *curves = nullptr, *values = nullptr;
             return rtablet1du("zero", &points, &x, &curves, &values, nullptr) == -1 && !points;
         },
         "\nrtablet1du: line 1" + tooLong},
        {"T3D",
         [] {
             int groups = 0;
             int *points = nullptr, *curves = nullptr;
             double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
             return rtablet3du("zero", &groups, &points, &curves, &x, &y, &z, &values, nullptr) ==
                        -1 &&
                    groups == -1 && !points;
         },
         "\nrtablet3du: line 1" + tooLong},
        {"0D",
         [] {
             int n = 0;
             double* values = nullptr;
             rtable0d("zero", &n, &values);
             return n == -1 && !values;
         },
         "\nrtable0du: line 1" + tooLong},
        {"XY",
         [] {
             int rows = 0, columns = 0;
             double* values = nullptr;
             return rtablexyu("zero", &rows, &columns, &values, ";", nullptr) == 0 && rows == -1 &&
                    !values;
         },
         "\nrtablexyu: line 1" + tooLong},
        {"MULTILINES",
         [] {
             int count = 0, skip = 0;
             return !rtable_multi_line("zero", &count, &skip) && count == -1;
         },
         "The file 'zero' holds a NUL character: it is not a text file."},
    };
    for (const auto& c : cases) {
        // A read that never ends fails the test when the child's time is up.
        auto result = runInChild(
            [&c] {
                setmsghook(vfprintf);
                std::exit(c.failed() ? 0 : 3);
            },
            20);
        EXPECT_FALSE(result.timedOut) << c.layout << ": the read did not end";
        if (result.timedOut) continue;
        EXPECT_EQ(result.exitCode, 0) << c.layout << " was read\n" << result.err;
        EXPECT_EQ(result.err, c.err) << c.layout;
    }
}

// ---------------------------------------------------------------------------------------

TEST_F(Tables, RowsByColumns) {
    write("xy", "# Table format: XY\n1;2;3\n4\t5 ; 6  \n\n   7e0;8;9\n");
    int rows = 0, columns = 0;
    double* values = nullptr;
    ASSERT_EQ(rtablexyu("xy", &rows, &columns, &values, ";", nullptr), 1);
    owned(values);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(first(values, 9), std::vector<double>({1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_EQ(capture.out(),
              "\nNumber of points read from file xy :\n9 points on 3 rows and 3 columns.\n");

    std::string joined;
    for (int i = 0; i < 600; ++i) joined += "1;";
    struct Case {
        std::string text;
        const char* separators;
        const char* err;
    } cases[] = {
        {"1 2\n3 4 5\n6\n", nullptr, "\nFile t: row 1 has 2 values where the widest row has 3.\n"},
        // Without ';' as a separator "1;2;3" is one word, and no number.
        {"1;2;3\n4 5 6\n", nullptr,
         "\nrtablexyu: line 1 of file t holds a word that is not a number.\n"},
        {"1 2\n  \t\n3 4\n", nullptr, "\nFile t: row 2 has 0 values where the widest row has 2.\n"},
        // Every word of a row must be a finite number, so no row is cut short.
        {"1;2\n3;4x\n", ";", "\nrtablexyu: line 2 of file t holds a word that is not a number.\n"},
        {"# Table format: XY\n1;2\n3;nan\n", ";",
         "\nrtablexyu: line 3 of file t holds a value that is not finite.\n"},
        {"1 2 note\n3 4 note\n", nullptr,
         "\nrtablexyu: line 1 of file t holds a word that is not a number.\n"},
        // Without ';' as a separator a long row joined by semicolons is one word, too long to
        // keep.
        {"1 2\n" + joined + "\n", nullptr,
         "\nrtablexyu: line 2 of file t holds a word of more than 1024 characters.\n"},
    };
    for (const auto& c : cases) {
        write("t", c.text);
        rows = columns = 0;
        EXPECT_EQ(rtablexyu("t", &rows, &columns, &values, c.separators, nullptr), 0) << c.text;
        EXPECT_EQ(rows, -1);
        EXPECT_EQ(columns, -1);
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
    }

    // A line may be long, but no word in it longer than the 1024 characters kept of one.
    std::string wide;
    for (int i = 0; i < 1200; ++i) wide += std::to_string(i) + " ";
    write("wide", wide + "\n" + joined + "\n");
    ASSERT_EQ(rtablexyu("wide", &rows, &columns, &values, ";", nullptr), 0);
    EXPECT_EQ(capture.takeErr(),
              "\nFile wide: row 2 has 600 values where the widest row has 1200.\n")
        << "every value of both rows is read";
    write("wide", wide + "\n" + wide + "\n");
    ASSERT_EQ(rtablexyu("wide", &rows, &columns, &values, ";", nullptr), 1);
    owned(values);
    EXPECT_EQ(rows * 10000 + columns, 21200);
    EXPECT_EQ(values[2 * 1199 + 1], 1199);
    EXPECT_EQ(capture.takeErr(), "");

    write("empty", "# Table format: XY\n");
    ASSERT_EQ(rtablexyu("empty", &rows, &columns, &values, ";", nullptr), 1);
    EXPECT_EQ(rows * 10 + columns, 0);
    EXPECT_EQ(rtablexyu("absent", &rows, &columns, &values, ";", nullptr), 0);
    EXPECT_EQ(capture.takeErr(), "Impossible to open file absent.");

    const double stored[] = {1, 2, 3, 4};
    rtablexy_add("stored", 2, 2, stored, "text");
    char* units[] = {nullptr};
    ASSERT_EQ(rtablexyu("stored", &rows, &columns, &values, ";", units), 1);
    owned(values);
    owned(units[0]);
    EXPECT_STREQ(units[0], "text");
}

TEST_F(Tables, GridThroughExpressions) {
    int d = 2;
    const int points[] = {2, 3};
    double axes[] = {1, 2, 10, 20, 30};
    double values[] = {1, 2, 3, 4, 5, 6};
    const char* pre[] = {"x*2", "y+1"};
    const char* names[] = {"x", "y", "u"};
    ASSERT_EQ(ApplyTableExpressions(&d, points, axes, values, pre, "u+x*y", names), 1);
    EXPECT_EQ(std::vector<double>(axes, axes + 5), std::vector<double>({2, 4, 11, 21, 31}));
    // The value at (i, j) is its own value plus the product of the transformed axes.
    EXPECT_EQ(std::vector<double>(values, values + 6),
              std::vector<double>({1 + 22, 2 + 44, 3 + 42, 4 + 84, 5 + 62, 6 + 124}));
    EXPECT_EQ(capture.err(), "");

    const char* broken[] = {"x*", "y"};
    ASSERT_EQ(ApplyTableExpressions(&d, points, axes, values, broken, "u", names), 1);
    EXPECT_EQ(axes[0], 2) << "an axis whose pre-expression does not compile stays";
    EXPECT_NE(capture.err().find("Please check the input data:\nThe pre-expression is 'x*' for "
                                 "axis 1.\nIt is associated with variable name 'x'"),
              std::string::npos)
        << capture.err();
    capture.takeErr();
    EXPECT_EQ(ApplyTableExpressions(&d, points, axes, values, pre, "u+", names), 0);
    EXPECT_NE(capture.err().find("Please check the post-expression string.\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------

void freeLines(char** lines, int count) {
    for (int i = 0; i < count; ++i) std::free(lines[i]);
    std::free(lines);
}

TEST_F(Tables, TextLines) {
    std::string longLine(5000, 'a');
    write("text",
          "# Table format: MULTILINES\n  first line\r\n\n# comment\n" + longLine + "\nlast");
    int count = 0, skip = 0;
    char** lines = rtable_multi_line("text", &count, &skip);
    ASSERT_EQ(count, 7);
    EXPECT_STREQ(lines[0], "# Table format: MULTILINES");
    EXPECT_STREQ(lines[1], "first line");
    EXPECT_STREQ(lines[2], "# comment");
    EXPECT_EQ(std::string(lines[3]).size(), 2046u);
    EXPECT_EQ(std::string(lines[5]).size(), 5000u - 2 * 2046u);
    EXPECT_STREQ(lines[6], "last");
    freeLines(lines, count);
    skip = 1;
    lines = rtable_multi_line("text", &count, &skip);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(lines[0], "first line");
    freeLines(lines, count);

    write("blank", "\n   \n");
    EXPECT_EQ(rtable_multi_line("blank", &count, &skip), nullptr);
    EXPECT_EQ(capture.takeErr(), "The file 'blank' is empty.");

    write("binary", std::string("first\n\n") + '\0' + "rest\n");
    EXPECT_EQ(rtable_multi_line("binary", &count, &skip), nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(capture.takeErr(), "The file 'binary' holds a NUL character: it is not a text file.");

    char a[] = "#only", b[] = "#comments";
    char* stored[] = {a, b};
    rtable_multi_line_add("stored", stored, 2);
    skip = 0;
    lines = rtable_multi_line("stored", &count, &skip);
    ASSERT_EQ(count, 2);
    freeLines(lines, count);
    skip = 1;
    EXPECT_EQ(rtable_multi_line("stored", &count, &skip), nullptr);
    EXPECT_EQ(count, -1) << "a table with nothing left reads as missing";
    EXPECT_EQ(capture.takeErr(), "Impossible to open file 'stored'.");
}

// ---------------------------------------------------------------------------------------
// Malformed tables through whole programs: a driving cycle and a 2-D map of the battery car,
// a shift table of the two-speed car. Each run ends before it integrates, with the reader's
// message naming the file and the line; none goes on with a table shorter than its file.

// The text with each of its lines k to last (from 1) changed by edit.
std::string withLines(const std::string& text, int k, int last,
                      const std::function<std::string(const std::string&)>& edit) {
    std::string changed;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        changed += (number >= k && number <= last ? edit(line) : line) + "\n";
    }
    return changed;
}

// The text with line k (from 1) changed by edit.
std::string withLine(const std::string& text, int k,
                     const std::function<std::string(const std::string&)>& edit) {
    return withLines(text, k, k, edit);
}

std::function<std::string(const std::string&)> replacedBy(const std::string& line) {
    return [line](const std::string&) { return line; };
}

// The line with its first word replaced.
std::string firstWordReplaced(const std::string& line, const std::string& word) {
    return word + line.substr(line.find(' '));
}

// The example of the program, with its file as the edit makes it, ends the run with exit code 1
// before it integrates, the message on standard error.
void expectRunEndsBeforeItIntegrates(const std::string& program, const std::string& file,
                                     const std::function<std::string(const std::string&)>& edit,
                                     const std::string& message) {
    kvntest::TempFolder folder;
    kvntest::copyExample(program, folder.path());
    folder.write(file, edit(kvntest::readFile(folder.path() / file)));
    kvntest::ProgramRun run = kvntest::modelProgram(folder.path(), program);
    run.environment.push_back({"KVN", kvntest::exampleFolder("").string()});
    auto result = kvntest::runProgram(run);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" did an abnormal exit!\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Time = "), std::string::npos) << "the run never integrates";
}

TEST(TablesInPrograms, MalformedTablesEndTheRunNamingTheirLine) {
    const std::string nedc = "cyc_NEDC.data", map = "motor_loss.data", shift = "shift_up.data";
    const std::string notFinite = "holds a value that is not finite.\n";
    const std::string notANumber = "holds a word that is not a number.\n";
    const std::string beyond = "holds values beyond the counts of its table.\n";
    const std::string halfPair = "ends the table with an x without its y.\n";
    auto followed = [](int line) {
        return "holds a word that is not a number, and numbers follow it on line " +
               std::to_string(line) + ".\n";
    };
    // The cycle's last line is 123, the shift table's 5.
    struct Case {
        const char* what;
        std::string program, file;
        int line;
        std::function<std::string(const std::string&)> edit;
        std::string message;
    } cases[] = {
        {"a cycle speed that is not a number", "evbattery_", nedc, 60, replacedBy("280 nan"),
         "\nrtable1du: line 60 of file " + nedc + " " + notFinite},
        {"an infinite cycle time", "evbattery_", nedc, 60, replacedBy("inf 0"),
         "\nrtable1du: line 60 of file " + nedc + " " + notFinite},
        {"a word in the cycle", "evbattery_", nedc, 60, replacedBy("280 fast"),
         "\nrtable1du: line 60 of file " + nedc + " " + followed(61)},
        {"a comment line in the cycle", "evbattery_", nedc, 60, replacedBy("# pause"),
         "\nrtable1du: line 60 of file " + nedc + " " + followed(61)},
        {"a cycle line of one value", "evbattery_", nedc, 60, replacedBy("280"),
         "\nrtable1du: line 123 of file " + nedc + " " + halfPair},
        {"a cycle line of three values", "evbattery_", nedc, 60, replacedBy("280 1 2"),
         "\nrtable1du: line 123 of file " + nedc + " " + halfPair},
        // The cycle's last line as a document or a spreadsheet gives it, with a typographic
        // minus, quotes or a non-breaking space: the pair is no note, and the cycle is never cut
        // short by it.
        {"a typographic minus before the last speed", "evbattery_", nedc, 123,
         replacedBy("1180 \u22120"), "\nrtable1du: line 123 of file " + nedc + " " + notANumber},
        {"the last speed in quotes", "evbattery_", nedc, 123, replacedBy("1180 \"0\""),
         "\nrtable1du: line 123 of file " + nedc + " " + notANumber},
        {"a non-breaking space before the last speed", "evbattery_", nedc, 123,
         replacedBy("1180 \u00a00"), "\nrtable1du: line 123 of file " + nedc + " " + notANumber},
        {"a typographic minus before the last time", "evbattery_", nedc, 123,
         replacedBy("\u22121180 0"), "\nrtable1du: line 123 of file " + nedc + " " + kAfterData},
        // Lines after the data that begin like a number are no notes.
        {"a bullet after the cycle", "evbattery_", nedc, 123,
         [](const std::string& line) { return line + "\n- 20 degC"; },
         "\nrtable1du: line 124 of file " + nedc + " " + kAfterData},
        // The shift table's data begin on line 4: nothing was read before it.
        {"a word in the shift table", "evmotor_", shift, 4, replacedBy("0 fast"),
         "\nrtable1du: line 4 of file " + shift +
             " holds a word that is not a number, and numbers follow it on line 5; a line above "
             "a table's data begins with '#'.\n"},
        {"a shift speed that is not a number", "evmotor_", shift, 5, replacedBy("1 NaN"),
         "\nrtable1du: line 5 of file " + shift + " " + notFinite},
        {"a shift table ending with an x and a note", "evmotor_", shift, 5, replacedBy("1\n# fast"),
         "\nrtable1du: line 5 of file " + shift + " " + halfPair},
        {"a shift line of one value", "evmotor_", shift, 5, replacedBy("1"),
         "\nrtable1du: line 5 of file " + shift + " " + halfPair},
        {"a shift line of three values", "evmotor_", shift, 5, replacedBy("1 17 3"),
         "\nrtable1du: line 5 of file " + shift + " " + halfPair},
        // The map is 20 torques by 18 speeds; announced as 20 by 17, every row would shift.
        {"map counts that announce one speed too few", "evbattery_", map, 3, replacedBy("20 17"),
         "\nrtablendu: line 22 of file " + map + " " + beyond},
        {"a map row of one value too many", "evbattery_", map, 8,
         [](const std::string& line) { return line + " 100"; },
         "\nrtablendu: line 23 of file " + map + " " + beyond},
        {"a date after the map", "evbattery_", map, 23,
         [](const std::string& line) { return line + "\n2019-05-01"; },
         "\nrtablendu: line 24 of file " + map + " " + kAfterGrid},
        {"a map row of one value too few", "evbattery_", map, 8,
         [](const std::string& line) { return line.substr(0, line.rfind(' ')); },
         "Cannot read u values from file " + map + ".\n"},
        {"a map value that is not a number", "evbattery_", map, 10,
         [](const std::string& line) { return firstWordReplaced(line, "nan"); },
         "\nrtablendu: line 10 of file " + map + " " + notFinite +
             "Cannot read u values from file " + map + ".\n"},
        {"a word in the map", "evbattery_", map, 12,
         [](const std::string& line) { return firstWordReplaced(line, "fast"); },
         "\nrtablendu: line 12 of file " + map + " " + notANumber +
             "Cannot read u values from file " + map + ".\n"},
        {"a word among the map's speeds", "evbattery_", map, 5,
         [](const std::string& line) { return firstWordReplaced(line, "idle"); },
         "\nrtablendu: line 5 of file " + map + " " + notANumber +
             "Cannot read x values from file " + map + ".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRunEndsBeforeItIntegrates(
            c.program, c.file,
            [&c](const std::string& text) { return withLine(text, c.line, c.edit); }, c.message);
    }
}

// Mistyped numbers through whole programs: the battery car's driving cycle written with
// decimal commas from its second pair on, and the driveline's engine torque map with its second
// curve written with decimal commas. Each run ends before it integrates, with the reader's
// message naming the file and the line, where the car stood still for the whole cycle on the
// one pair read and the engine map lost its second curve.
TEST(TablesInPrograms, MistypedNumbersEndTheRunNamingTheirLine) {
    auto withCommas = [](const std::string& line) {
        std::string commas = line;
        std::replace(commas.begin(), commas.end(), '.', ',');
        return commas;
    };
    struct Case {
        const char* what;
        std::string program, file;
        std::function<std::string(const std::string&)> edit;
        std::string message;
    } cases[] = {
        // The cycle's pairs start on line 6; from the second on the speeds are written to three
        // decimals.
        {"a cycle with decimal commas", "evbattery_", "cyc_NEDC.data",
         [&](const std::string& text) {
             return withLines(text, 7, INT_MAX, [&](const std::string& line) {
                 std::istringstream pair(line);
                 std::string time;
                 double speed = 0.0;
                 pair >> time >> speed;
                 return time + " " + withCommas(kvn::format("%.3f", speed));
             });
         },
         "\nrtable1du: line 7 of file cyc_NEDC.data holds a word that is not a number.\n"},
        // The second curve of the map begins on line 14 with its 9 points at full load.
        {"an engine map curve with decimal commas", "driveline_", "engine/torque.data",
         [&](const std::string& text) {
             std::string curve = withLine(text, 14, [](const std::string& line) {
                 EXPECT_EQ(line, "100 9");
                 return "100.0 9";
             });
             return withLines(curve, 14, INT_MAX, withCommas);
         },
         "\nrtablet1du: line 14 of file engine/torque.data " + kAfterData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRunEndsBeforeItIntegrates(c.program, c.file, c.edit, c.message);
    }
}

// Every dash, space and digit that text copied from a document or a spreadsheet puts where a
// number begins, and a lone non-breaking space, as the last value of the battery car's driving
// cycle ("1D"), of the driveline's engine torque map ("T1D") and of the car's motor loss map (a
// grid): each run ends with exit code 1 before it integrates, naming the file and the line,
// where the cycle lost its last pair.
TEST(TablesInPrograms, TypographicSignsSpacesAndDigitsAsTheLastValueEndTheRun) {
    const std::string words[] = {"\u20135", "\u20125", "\u20105", "\u20145", "\ufe635", "\uff0d5",
                                 "\uff15",  "\u0665",  "\u00bd",  "\u200b5", "\ufeff5", "\u00a0"};
    const std::string notANumber = "holds a word that is not a number.\n";
    struct File {
        std::string program, file;
        int lastLine;
        std::string message;
    } files[] = {
        {"evbattery_", "cyc_NEDC.data", 123,
         "\nrtable1du: line 123 of file cyc_NEDC.data " + notANumber},
        {"driveline_", "engine/torque.data", 23,
         "\nrtablet1du: line 23 of file engine/torque.data " + notANumber},
        {"evbattery_", "motor_loss.data", 23,
         "\nrtablendu: line 23 of file motor_loss.data " + notANumber +
             "Cannot read u values from file motor_loss.data.\n"},
    };
    for (const auto& f : files) {
        for (const auto& word : words) {
            SCOPED_TRACE(f.file + " ending in " + word);
            expectRunEndsBeforeItIntegrates(
                f.program, f.file,
                [&](const std::string& text) {
                    return withLine(text, f.lastLine, [&](const std::string& line) {
                        return line.substr(0, line.rfind(' ') + 1) + word;
                    });
                },
                f.message);
        }
    }
}

// The data of a table file as its header lines and its words.
struct TableText {
    std::string header;
    std::vector<std::string> words;
};

TableText splitTable(const std::string& text) {
    TableText table;
    std::istringstream in(text);
    std::string line;
    while (in.peek() == '#' && std::getline(in, line)) table.header += line + "\n";
    for (std::string word; in >> word;) table.words.push_back(word);
    return table;
}

// The words of the table, perLine a line.
std::string laidOut(const TableText& table, size_t perLine) {
    std::string text = table.header;
    for (size_t k = 0; k < table.words.size(); ++k)
        text += table.words[k] + ((k + 1) % perLine == 0 ? "\n" : " ");
    return text;
}

// Numbers are free format: the driving cycle of the battery car written one pair a line (as
// it ships), several pairs a line, x and y on lines of their own, or with notes after its
// last pair (a note that holds numbers, dates, numbered remarks, a value with its unit), and
// its loss map one number a line or with a note after it, whatever the note holds, give the
// same run, byte for byte.
TEST(TablesInPrograms, FreeFormatTablesGiveTheSameRun) {
    const std::string nedc = "cyc_NEDC.data", map = "motor_loss.data";
    using Edit = std::function<std::string(const std::string&)>;
    auto appended = [](const std::string& note) {
        return [note](const std::string& text) { return text + note; };
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Edit>> edits;
    } cases[] = {
        {"one pair a line", {{nedc, [](const std::string& text) { return text; }}}},
        {"three pairs a line",
         {{nedc, [](const std::string& text) { return laidOut(splitTable(text), 6); }}}},
        {"x and y on lines of their own",
         {{nedc, [](const std::string& text) { return laidOut(splitTable(text), 1); }}}},
        {"all on one line",
         {{nedc,
           [](const std::string& text) {
               TableText table = splitTable(text);
               return laidOut(table, table.words.size());
           }}}},
        {"a trailing comment and note",
         {{nedc, appended("# end\nend of the cycle, 2024-01-05\n")}}},
        {"a note holding numbers after the cycle",
         {{nedc, appended("# measured 2019, 2 points\n")}}},
        // The notes of users' files, each of which once ended the run: after the cycle a value
        // with its unit right after the last pair, then a comment, a date, a numbered remark
        // and a value glued to its unit at the start of later lines; after the map a value
        // with its unit.
        {"the issue's notes after the cycle and the map",
         {{nedc, appended("20 degC ambient\n# measured on the rolling road\n2019-05-01, driver "
                          "A\n1) warm tyres\n12V auxiliary battery off\n")},
          {map, appended("20 degC ambient\n")}}},
        {"the map one number a line with a note after it",
         {{map,
           [](const std::string& text) {
               return laidOut(splitTable(text), 1) + "measured on the bench\n";
           }}}},
        {"a note holding a number after the map", {{map, appended("# version 2\n")}}},
        {"numbers after a note after the map", {{map, appended("measured at 20 degC\n1 2 3\n")}}},
    };
    std::string shipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvntest::TempFolder folder;
        kvntest::copyExample("evbattery_", folder.path());
        const std::string sim = kvntest::readFile(folder.path() / "evbattery_.sim");
        folder.write("evbattery_.sim", withLine(sim, 2, replacedBy("200")));
        for (const auto& [file, edit] : c.edits) {
            const std::string text = kvntest::readFile(folder.path() / file);
            const std::string edited = edit(text);
            if (&c != &cases[0]) {
                ASSERT_NE(edited, text) << "the case changes the layout";
            }
            folder.write(file, edited);
        }
        auto result = kvntest::runModel(folder.path(), "evbattery_");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& [file, edit] : c.edits)
            EXPECT_NE(
                result.out.find(file == nedc
                                    ? "\nNumber of x-y pairs read from file " + nedc + " : 118\n"
                                    : "\nNumber of points read from file " + map + " : 20 x 18\n"),
                std::string::npos)
                << result.out;
        const std::string results = kvntest::readFile(folder.path() / "evbattery_.results");
        ASSERT_FALSE(results.empty());
        if (shipped.empty())
            shipped = results;
        else
            EXPECT_TRUE(results == shipped) << "the results file differs";
    }
}

// A damper table whose speed axis does not convert into the rev/min the damper asks for,
// because its unit is unknown or because no units file can be found: the read fails with the
// conversion message and the file, and the run ends at the damper's check with exit code 1.
// Its unit given as rev/min, the same table runs.
TEST(TablesInPrograms, ATableWhoseUnitsDoNotConvertEndsTheRun) {
    unsetenv("KVN");
    struct Case {
        const char* unit;
        bool unitsFile;
        int exitCode;
        std::string message;
    } cases[] = {
        {"furlong", true, 1, "Unable to convert axis data from 'furlong' to 'rev/min'\n"},
        {"rad/s", false, 1, "Unable to convert axis data from 'rad/s' to 'rev/min'\n"},
        {"rev/min", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        kvntest::TempFolder folder;
        kvntest::copyExample("driveline_", folder.path());
        if (!c.unitsFile) std::filesystem::remove(folder.path() / "KVN.units");
        // The damper (its coefficient 0.05 on line 707, its rating and its table file on lines
        // 708 and 710 of the data file) rated from a table.
        std::string data = kvntest::readFile(folder.path() / "driveline_.data");
        std::vector<std::string> damper;
        withLine(data, 707, [&](const std::string& line) { return damper.emplace_back(line); });
        withLine(data, 710, [&](const std::string& line) { return damper.emplace_back(line); });
        ASSERT_EQ(damper, std::vector<std::string>({"0.05", "none"}));
        data = withLine(withLine(data, 708, replacedBy("2")), 710, replacedBy("damper.data"));
        folder.write("driveline_.data", data);
        folder.write("damper.data", std::string("# Table format: 1D\n# axis1_unit = ") + c.unit +
                                        "\n0 0.05\n5000 0.05\n");
        const std::string sim = kvntest::readFile(folder.path() / "driveline_.sim");
        folder.write("driveline_.sim", withLine(sim, 2, replacedBy("0.05")));
        auto result = kvntest::runModel(folder.path(), "driveline_");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            EXPECT_NE(result.out.find("\nNumber of x-y pairs read from file damper.data : 2\n"),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(result.err.find("Unable to convert"), std::string::npos) << result.err;
            continue;
        }
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("\nrtable1du: the data of file damper.data cannot be converted "
                                  "into the units asked for.\n"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(" did an abnormal exit!\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Time = "), std::string::npos) << "the run never integrates";
    }
}

// A folder where a table file should be is reported as what it is, not as an empty file.
TEST(TablesInPrograms, FolderInPlaceOfATableFile) {
    kvntest::TempFolder folder;
    kvntest::copyExample("evbattery_", folder.path());
    std::filesystem::remove(folder.path() / "cyc_NEDC.data");
    std::filesystem::create_directory(folder.path() / "cyc_NEDC.data");
    auto result = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\nFile cyc_NEDC.data is a folder, not a table file.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("is empty?!"), std::string::npos) << result.err;
}

} // namespace
