// Unit conversion through the units file: domains, factors and offsets, bridges, prefixed and
// compound units, and the messages of a file or a conversion that cannot be used.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A value in the target unit is the source value times the factor plus the offset, so 20 degC is
// 20*1 + 273.15 in K.
struct Conversion {
    bool converted = false;
    double factor = 0.0;
    double offset = 0.0;
};

// Factor and offset are to be used only when the conversion succeeded. The first call also loads
// the units file, so messages about the file can appear here.
Conversion convert(const char* from, const char* to) {
    Conversion c;
    c.converted = GetConvFactUnitToUnit(from, to, &c.factor, &c.offset) == 1;
    return c;
}

// Every test reads a units file of its own from its folder, the platform folder unset.
class Units : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        const char* platform = std::getenv("KVN");
        // The pointer from getenv may go stale once the environment is changed, so the text is
        // copied before the variable is removed.
        if (platform) savedPlatform = platform;
        unsetenv("KVN");
    }
    // The variable is put back only if it was set to something before, since an empty saved text
    // also stands for a variable that was not there.
    void TearDown() override {
        if (!savedPlatform.empty()) setenv("KVN", savedPlatform.c_str(), 1);
        RuntimeTest::TearDown();
    }
    void writeUnits(const std::string& text) { folder.write("KVN.units", text); }

    // The order of the members matters: the folder must exist before the next member enters it,
    // and on destruction it is left before it is removed. Files written here are therefore found
    // as "./KVN.units".
    kvntest::TempFolder folder;
    kvntest::InFolder here{folder.path()};
    std::string savedPlatform;
};

// A line with # opens a domain and the next line names its base unit. The others give a factor to
// that base and, if needed, an offset, written as an expression such as *5/9+255.3722222. The text
// has 19 lines, and a test below counts on that for a line number.
const char* const kSmallFile = "#Length\n"
                               "m\n"
                               "km -> m *1000\n"
                               "x -> m *1e-3\n"
                               "y -> m *1e-3+5\n"
                               "#Temperature\n"
                               "K\n"
                               "degC -> K +273.15\n"
                               "degF -> K *5/9+255.3722222\n"
                               "#Time\n"
                               "s\n"
                               "h -> s *3600\n"
                               "min -> s *60\n"
                               "d -> s *86400\n"
                               "#Power\n"
                               "W\n"
                               "#Mass\n"
                               "kg\n"
                               "g -> kg *0.001\n";

// Conversions are put together from the factors to the base units: km/h to m/s is 1000/3600, and
// km**2 to m*m is 1000*1000. In the reverse direction the factor is inverted and the offset
// changes its sign, as for K to degC.
TEST_F(Units, FactorsAndOffsetsWithinADomain) {
    writeUnits(kSmallFile);
    struct Case {
        const char* from;
        const char* to;
        double factor, offset;
    } cases[] = {
        {"km", "m", 1000.0, 0.0},
        {"m", "km", 0.001, 0.0},
        {"degC", "K", 1.0, 273.15},
        {"K", "degC", 1.0, -273.15},
        {"degF", "K", 5.0 / 9.0, 255.3722222},
        {"x", "m", 0.001, 0.0},
        {"y", "m", 0.001, 5.0},
        {"km", "km", 1.0, 0.0},
        {"mm/s", "m/s", 0.001, 0.0},
        {"km/h", "m/s", 1000.0 / 3600.0, 0.0},
        {"kWh", "W*s", 1000.0 * 3600.0, 0.0},
        {"km**2", "m*m", 1e6, 0.0},
        {"1/min", "1/s", 1.0 / 60.0, 0.0},
    };
    for (const auto& c : cases) {
        Conversion result = convert(c.from, c.to);
        ASSERT_TRUE(result.converted) << c.from << " to " << c.to;
        EXPECT_DOUBLE_EQ(result.factor, c.factor) << c.from << " to " << c.to;
        EXPECT_DOUBLE_EQ(result.offset, c.offset) << c.from << " to " << c.to;
    }
    Conversion twenty = convert("degC", "K");
    EXPECT_DOUBLE_EQ(20 * twenty.factor + twenty.offset, 293.15);
    EXPECT_EQ(AreUnitsInSameDomain("km", "m"), 1);
    EXPECT_EQ(AreUnitsInSameDomain("km", "s"), 0);
    // Equal names count as one domain even though the file knows neither of them.
    EXPECT_EQ(AreUnitsInSameDomain("nothing", "nothing"), 1);
}

// A name from the file goes before any split, so min is 60 seconds. Otherwise a prefix is taken
// off, or the token is read as a product: mmin is 0.001*60, dd is 0.1*86400 = 8640, and kWh is
// 1000*1*3600. Prefixes may repeat, as in kkm. Letter case matters, so KM is unknown. degK is
// accepted with factor 1 although the file does not list it.
TEST_F(Units, PrefixesAndCompoundTokens) {
    writeUnits(kSmallFile);
    struct Case {
        const char* token;
        double factor; // 0: no factor
    } cases[] = {
        {"km", 1000.0}, {"Mm", 1e6},    {"mm", 0.001},  {"dam", 10.0},  {"mum", 1e-6},
        {"hm", 100.0},  {"min", 60.0},  {"mmin", 0.06}, {"kWh", 3.6e6}, {"Ws", 1.0},
        {"ds", 0.1},    {"dd", 8640.0}, {"degC", 1.0},  {"degK", 1.0},  {"Tg", 1e9},
        {"Gs", 1e9},    {"ns", 1e-9},   {"ps", 1e-12},  {"cm", 0.01},   {"kkm", 1e6},
        {"hr", 0.0},    {"dz", 0.0},    {"z", 0.0},     {"KM", 0.0},    {"dmin", 6.0},
        {"mkg", 1e-3},  {"gs", 0.001},
    };
    for (const auto& c : cases) {
        // A negative start can't be mistaken for a conversion factor.
        double factor = -1.0;
        int found = GetTokenConvFact(c.token, &factor);
        EXPECT_EQ(found, c.factor != 0.0 ? 1 : 0) << c.token;
        if (found) {
            EXPECT_DOUBLE_EQ(factor, c.factor) << c.token;
        }
    }
}

TEST_F(Units, ADeciTokenWhoseRestIsUnknownFailsAtOnce) {
    // dx and m would make the product dx*m, but a token that starts with d is only ever
    // deci and its rest.
    writeUnits("#Length\nm\ndx -> m *2\n");
    double factor = 0.0;
    // The whole name is looked up first, so dx is found as a unit although it starts with d.
    EXPECT_EQ(GetTokenConvFact("dx", &factor), 1);
    EXPECT_EQ(GetTokenConvFact("xm", &factor), 0);
    EXPECT_EQ(GetTokenConvFact("dxm", &factor), 0);
    // The leading m is read as milli, giving 0.001*2. Read as metre times dx the result would have
    // been 2, so the prefix goes before the product.
    EXPECT_EQ(GetTokenConvFact("mdx", &factor), 1);
    EXPECT_DOUBLE_EQ(factor, 0.002);
}

TEST_F(Units, LongTokensAreSearchedOnce) {
    writeUnits(kSmallFile);
    double factor = 0.0;
    // Twenty times kilo on g is 1e60*0.001 = 1e57. Counting nineteen times kilo on kg gives the
    // same, so the choice of split does not matter.
    std::string known = std::string(20, 'k') + "g";
    ASSERT_EQ(GetTokenConvFact(known.c_str(), &factor), 1);
    EXPECT_DOUBLE_EQ(factor, 1e57);
    // Long runs of m can be split in a huge number of ways, as metre or as milli. A search that
    // tried the same remainder again and again would not come to an end on the tokens with a z in
    // them. The last token consists of m alone and is still refused, unlike the one of 4000
    // letters below, so the length has a limit too.
    for (std::string unknown :
         {std::string(3000, 'm') + "z", "z" + std::string(3000, 'm'),
          std::string(1500, 'm') + "z" + std::string(1500, 's'), std::string(4096, 'm')})
        EXPECT_EQ(GetTokenConvFact(unknown.c_str(), &factor), 0) << unknown.size();
    EXPECT_EQ(GetTokenConvFact(std::string(4000, 'm').c_str(), &factor), 1);
}

TEST_F(Units, ExpressionsThatCannotBeConverted) {
    writeUnits(kSmallFile);
    struct Case {
        const char* expression;
        std::string err;
    } cases[] = {
        {"m^2", "\nToken 'm^2' is invalid in expression: 'm^2'"},
        {"m2*s", "\nToken 'm2' is invalid in expression: 'm2*s'"},
        {"2*(3)", "\nUnable to extract any token from '2*(3)'"},
        {"km*zz", "\nUnable to find conversion factor for token 'zz'"},
        {"km)(s", "\n\nString contains an unmatched right bracket\nkm)(s\n  ^\n\n"
                  "\nUnable to evaluate expression 'km)(s'"},
        {"m/(s-s)", "\nToken 's-s' is invalid in expression: 'm/(s-s)'"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        // Both start at 5 so that the reset on failure shows: the caller gets the neutral factor 1
        // and offset 0, not leftovers.
        double factor = 5.0, offset = 5.0;
        EXPECT_EQ(GetConvFact(c.expression, &factor, &offset), 0) << c.expression;
        EXPECT_EQ(factor, 1.0);
        EXPECT_EQ(offset, 0.0);
        EXPECT_EQ(capture.err(), c.err) << c.expression;
    }
    kvntest::MessageCapture capture;
    // The reason comes first, from the token that failed, and the conversion then adds a line that
    // names both units.
    EXPECT_FALSE(convert("m", "zz").converted);
    EXPECT_EQ(capture.err(), "\nUnable to find conversion factor for token 'zz'"
                             "\nUnable to convert from unit 'm' to unit 'zz'\n");
}

TEST_F(Units, Bridges) {
    // A Celsius-like scale whose base bridges to a unit of another domain that is not its
    // base: 1.8 v + 32 in F2, which is (F2 + 459.67) 5/9 in K2, so v + 273.15 in K2.
    writeUnits("#Frequency\n"
               "Hz -> rev/s *1\n"
               "kHz -> Hz *1000\n"
               "#Angular velocity\n"
               "rad/s\n"
               "rev/s -> rad/s *2*M_PI\n"
               "rev/min -> rad/s *2*M_PI/60\n"
               "#Scale one\n"
               "C1 -> F2 *1.8+32\n"
               "mC1 -> C1 *0.001\n"
               "#Scale two\n"
               "K2\n"
               "F2 -> K2 *5/9+459.67*5/9\n");
    // kHz is 1000 Hz and one Hz is one rev/s, which is 2 pi rad/s. The route goes through the base
    // of the first domain, over its bridge, and on to the base of the second.
    Conversion c = convert("kHz", "rad/s");
    ASSERT_TRUE(c.converted);
    EXPECT_DOUBLE_EQ(c.factor, 2000.0 * M_PI);
    // Neither end is the base of the bridged domain: one rev/s is 2 pi rad/s, divided by 2 pi/60
    // for rev/min, which leaves 60.
    c = convert("Hz", "rev/min");
    ASSERT_TRUE(c.converted);
    EXPECT_DOUBLE_EQ(c.factor, 60.0);
    // The offset has to pass through the second scale as well: (32 + 459.67)*5/9 = 273.15, and the
    // factor is 1.8*5/9 = 1.
    c = convert("C1", "K2");
    ASSERT_TRUE(c.converted);
    EXPECT_DOUBLE_EQ(c.factor, 1.0);
    EXPECT_DOUBLE_EQ(c.offset, 273.15);
    // Within the chain only the factor is scaled by the prefix, 0.001*1.8, while the offset 32 of
    // the bridge stays whole.
    c = convert("mC1", "F2");
    ASSERT_TRUE(c.converted);
    EXPECT_DOUBLE_EQ(c.factor, 0.0018);
    EXPECT_DOUBLE_EQ(c.offset, 32.0);

    kvntest::MessageCapture capture;
    EXPECT_FALSE(convert("rad/s", "Hz").converted) << "the bridge goes one way";
    EXPECT_FALSE(convert("Hz", "K2").converted);
    EXPECT_EQ(capture.err(), "No bridge from domains 'Angular velocity' to 'Frequency'\n"
                             "No bridge from domains 'Frequency' to 'Scale two'\n");
}

TEST_F(Units, MissingFile) {
    kvntest::MessageCapture capture;
    EXPECT_FALSE(convert("km", "m").converted);
    // The second call shows that the failed load is remembered: the messages about the path and
    // the file appear once, those about the unit twice.
    EXPECT_FALSE(convert("km", "m").converted);
    EXPECT_EQ(capture.err(),
              "Cannot interpret path of file $KVN/KVN.units. KVN is not a known environment "
              "variable.\nCan't open file '$KVN/KVN.units'\n"
              "\nUnable to find conversion factor for token 'km'"
              "\nUnable to convert from unit 'km' to unit 'm'\n"
              "\nUnable to find conversion factor for token 'km'"
              "\nUnable to convert from unit 'km' to unit 'm'\n");
}

TEST_F(Units, TheFileIsFoundInThePlatformFolder) {
    kvntest::TempFolder platform;
    setenv("KVN", platform.path().c_str(), 1);
    {
        // The inner block ends the capture before the second half of the test. With the variable
        // set, the message names the expanded path.
        kvntest::MessageCapture capture;
        LoadUnitsDatabase("$KVN");
        EXPECT_EQ(capture.err(), "Can't open file '" + platform.path().string() + "/KVN.units'\n");
    }
    // The failed load has to be forgotten first. Otherwise the next conversion would not look for
    // the file again and would miss the one written below.
    FreeUnitsDatabase();
    platform.write("KVN.units", kSmallFile);
    EXPECT_TRUE(convert("km", "m").converted);
}

TEST_F(Units, AFileThatDoesNotStartWithADomainIsNotRead) {
    // Blank lines at the top are passed over, but the first line with text must open a domain. The
    // whole file is refused, so km stays unknown even though a valid domain follows.
    writeUnits("\n\n  m\n#Length\nkm -> m *1000\n");
    kvntest::MessageCapture capture;
    LoadUnitsDatabase("$KVN");
    EXPECT_EQ(capture.err(), "Can't read file './KVN.units'\n");
    EXPECT_EQ(FindUnit(kvn::unitsDatabase(), "km"), nullptr);
}

// A units file that holds a NUL character is no text file and is not read, as one that does
// not start with a domain; on /dev/zero, an endless run of them, the read ends at once.
TEST_F(Units, AFileThatHoldsANulCharacterIsNotRead) {
    struct Case {
        std::string text; // empty: a link to /dev/zero
        int line;
    } cases[] = {{"", 1}, {std::string("#Length\nm\nkm -> m *1000\n\0\n", 26), 4}};
    for (const auto& c : cases) {
        // The link from the first case must go before the second: written through the link, the
        // text would end up in the device and not in a file.
        std::filesystem::remove(folder.path() / "KVN.units");
        if (c.text.empty())
            std::filesystem::create_symlink("/dev/zero", folder.path() / "KVN.units");
        else
            writeUnits(c.text);
        // A read that never ends fails the test when the child's time is up.
        auto result = kvntest::runInChild(
            [] {
                // The child has its own database, so the answer travels back as its exit code: 3
                // if a unit was found, 0 if the file was refused.
                LoadUnitsDatabase("$KVN");
                std::exit(FindUnit(kvn::unitsDatabase(), "km") ? 3 : 0);
            },
            20);
        EXPECT_FALSE(result.timedOut) << "line " << c.line << ": the read did not end";
        EXPECT_EQ(result.exitCode, 0) << "line " << c.line << ": the file was read";
        EXPECT_EQ(result.err, kvn::format("Can't read file './KVN.units'\nLine %d holds a NUL "
                                          "character: the file is not a text file.\n",
                                          c.line));
    }
}

// A byte-order mark at the start of the file is read as nothing, in the run's folder and in
// the platform folder: the file starts with its first domain, and its lines keep their
// numbers.
TEST_F(Units, AByteOrderMarkAtTheStartIsReadAsNothing) {
    kvntest::TempFolder platform;
    setenv("KVN", platform.path().c_str(), 1);
    const std::string text = "\xEF\xBB\xBF" + std::string(kSmallFile) + "a b c d e f g\n";
    // The loop variable hides the fixture's member of the same name. In each round only one of the
    // two folders holds a file, so there is no doubt which one was read.
    for (bool here : {true, false}) {
        std::filesystem::remove(folder.path() / "KVN.units");
        std::filesystem::remove(platform.path() / "KVN.units");
        std::string path = here ? "./KVN.units" : (platform.path() / "KVN.units").string();
        (here ? folder : platform).write("KVN.units", text);
        kvntest::MessageCapture capture;
        Conversion length = convert("km", "m");
        Conversion temperature = convert("degC", "K");
        // Two conversions give one warning, as the file is read for the first and kept for the
        // second.
        EXPECT_EQ(capture.err(), "Warning in ExtractUnitsFields.\nError in units file line is: "
                                 "'a b c d e f g'\nLine 20 of the units file '" +
                                     path + "'.\n");
        EXPECT_TRUE(length.converted) << path;
        EXPECT_EQ(length.factor, 1000.0);
        EXPECT_TRUE(temperature.converted) << path;
        EXPECT_EQ(temperature.offset, 273.15);
        // Without this, the second round would go on with the units of the first and never open
        // the other file.
        FreeUnitsDatabase();
    }
    unsetenv("KVN");
}

TEST_F(Units, LinesThatCannotBeReadAreReportedWithTheirNumber) {
    // The carriage returns and the blank third line must give no message, yet they count as lines.
    // Each bad line has a fault of its own, and reading goes on after it.
    writeUnits("#Length\r\n"
               "m\r\n"
               "\r\n"
               "km -> m *1000\r\n"
               "a b c d e f g\n"
               "<>\n"
               "mm ==> m *0.001\n"
               "dm -> m *0.1 ==> m\n"
               "um -> m 1e-6\n"
               "nm -> m *1e-9-\n"
               "in -> m +1*2\n"
               "ft -> m *(0.3048)\n"
               "mi -> m *1609.344+\n"
               "yd -> m *0.9144/0\n" +
               std::string(2100, 'q') + "\n" +
               "#Time\n"
               "s t\n"
               "min -> s *60\n"
               "#Mass\n"
               "kg w g *1 ==> kg\n"
               "   \t g -> kg *0.001   \n");
    const std::string file = "./KVN.units";
    // The line break before the text also closes the message in front of it, which does not end in
    // one.
    auto at = [&](int line) {
        return kvn::format("\nLine %d of the units file '%s'.\n", line, file.c_str());
    };
    kvntest::MessageCapture capture;
    LoadUnitsDatabase("$KVN");
    std::string err = capture.err();
    const std::string expected[] = {
        "Warning in ExtractUnitsFields.\nError in units file line is: 'a b c d e f g'" + at(5),
        "Warning in ExtractUnitsFields.\nError in units file line is: '<>'" + at(6),
        "Warning in ExtractUnitsFieldsError.\nError in units file line is: mm ==> m *0.001" + at(7),
        "Warning in ExtractUnitsFields.\nError in units file line is: dm -> m *0.1 ==> m" + at(8),
        "'1e-6' is not a valid unit convertion factor. Check your units file." + at(9),
        "\n\nThere is no string.\n\n\nUnable to evaluate expression ''" + at(10),
        "'+1*2' is not a valid unit convertion factor. Check your units file." + at(11),
        "Sorry, parenthesis are not supported in unit conversion expression." + at(12),
        "\n\nThere is no string.\n\n\nUnable to evaluate expression ''" + at(13),
        "\n\nExpression evaluation error : attempt to divide by zero.\n"
        "Expression variables values :\nM_PI = 3.141593\n"
        "\nUnable to evaluate expression '0.9144/0'" +
            at(14),
        "Warning in ExtractUnitsFields.\nThe line holds more than 2047 characters." + at(15),
        "Warning in ExtractUnitsFields.\nError in units file line is: 's t'" + at(17),
        "Warning in ExtractUnitsFields.\nError in units file line is: 'kg w g *1 ==> kg'" + at(20),
    };
    // All messages are compared as one text, so an extra, missing or reordered one fails the test
    // just as a wrong one does.
    std::string all;
    for (const auto& part : expected) all += part;
    EXPECT_EQ(err, all);
    const UnitsDatabase* db = kvn::unitsDatabase();
    EXPECT_NE(FindUnit(db, "km"), nullptr);
    // The lookup knows only recorded names and does not try prefixes, so the rejected line leaves
    // no mm behind, although a conversion could still build it from milli and m.
    EXPECT_EQ(FindUnit(db, "mm"), nullptr);
    EXPECT_NE(FindUnit(db, "min"), nullptr) << "a domain without a base unit keeps its others";
    EXPECT_NE(FindUnit(db, "g"), nullptr) << "fields are trimmed";
    EXPECT_EQ(FindUnit(db, "kg"), nullptr) << "a base line whose marker is wrong is skipped";
    // kg has no record of its own here, yet g still converts to it with the factor given on its
    // line.
    Conversion c = convert("g", "kg");
    EXPECT_TRUE(c.converted);
    EXPECT_DOUBLE_EQ(c.factor, 0.001);
}

TEST_F(Units, UnitRecords) {
    writeUnits("#Length\n"
               "m x metre\n"
               "<km> -> m *1000\n"
               "km -> m *999\n"
               "ft\n"
               "#Length\n"
               "inch -> m *0.0254\n");
    LoadUnitsDatabase("$KVN");
    const UnitsDatabase* db = kvn::unitsDatabase();
    // Angle brackets around a name are removed on reading, so the first km line is stored under
    // the plain name. The later line with *999 comes too late to replace it.
    const Unit* km = FindUnit(db, "km");
    ASSERT_NE(km, nullptr);
    EXPECT_STREQ(GetUnitConvFactText(km), "*1000") << "the first of a name stays";
    // A unit without a factor gets the text *1, just like the base unit, which is why ft converts
    // to m with 1 below.
    EXPECT_STREQ(GetUnitConvFactText(FindUnit(db, "ft")), "*1");
    EXPECT_STREQ(GetUnitConvFactText(FindUnit(db, "m")), "*1");
    EXPECT_EQ(FindUnit(db, "inch"), nullptr) << "a second domain of one name is not added";
    EXPECT_EQ(FindUnit(db, "<km>"), nullptr);
    Conversion c = convert("ft", "m");
    EXPECT_TRUE(c.converted);
    EXPECT_EQ(c.factor, 1.0);
}

// The project's own units file, found through the platform folder.
class ProjectUnits : public Units {
  protected:
    void SetUp() override {
        // The base set-up saves and clears the variable, so it has to run first. The other way
        // round it would save the examples folder as the user's own and then clear it.
        Units::SetUp();
        setenv("KVN", KVN_SOURCE_DIR "/examples", 1);
    }
};

// The expected numbers are worked out apart from the file: kHz to rev/min is 1000*60, and Nm/rpm
// to Nm*s/rad divides by 2 pi/60. J, C and Hz are reached across domains, so the file's bridges
// are tested too.
TEST_F(ProjectUnits, ConversionTableMatchesHandValues) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* from;
        const char* to;
        double factor, offset;
    } cases[] = {
        {"km", "m", 1000.0, 0.0},
        {"mm", "km", 1e-6, 0.0},
        {"degC", "K", 1.0, 273.15},
        {"K", "degC", 1.0, -273.15},
        {"degF", "K", 5.0 / 9.0, 459.67 * 5.0 / 9.0},
        {"mm/s", "m/s", 0.001, 0.0},
        {"km/h", "m/s", 1000.0 / 3600.0, 0.0},
        {"kWh", "J", 3.6e6, 0.0},
        {"kW*h", "J", 3.6e6, 0.0},
        {"rev/min", "rad/s", 2.0 * pi / 60.0, 0.0},
        {"rad/s", "rpm", 60.0 / (2.0 * pi), 0.0},
        {"degree", "rad", pi / 180.0, 0.0},
        {"bar", "kPa", 100.0, 0.0},
        {"Nm/rpm", "Nm*s/rad", 60.0 / (2.0 * pi), 0.0},
        {"Hz", "rad/s", 2.0 * pi, 0.0},
        {"kHz", "rev/min", 60000.0, 0.0},
        {"Ah", "C", 3600.0, 0.0},
    };
    for (const auto& c : cases) {
        // The first conversion also loads the file, so its capture shows that the project's file
        // is read without a single warning.
        kvntest::MessageCapture capture;
        Conversion result = convert(c.from, c.to);
        ASSERT_TRUE(result.converted) << c.from << " to " << c.to << ": " << capture.err();
        EXPECT_EQ(capture.err(), "");
        // The tolerance leaves room for a few rounding steps only. It scales with the expected
        // value, so an expected offset of 0 must be met exactly.
        EXPECT_NEAR(result.factor, c.factor, 1e-15 * std::fabs(c.factor)) << c.from << " " << c.to;
        EXPECT_NEAR(result.offset, c.offset, 1e-15 * std::fabs(c.offset)) << c.from << " " << c.to;
    }
}

} // namespace
