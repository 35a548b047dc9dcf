// The data-file signals UDA01 (u of the time) and FXA01 (y of an input): table files as
// linear or cubic splines with their out-of-range modes and derivative outputs, the columns
// of a rows-by-columns file, the watched intervals, FXA01's published spline and the checks'
// messages.
#include "endofrun.h"
#include "fxa01.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "uda01.h"

#include <cmath>
#include <string>

namespace {

using kvntest::runInChild;

// Four knots with equal end values, so that every linear mode applies.
const char* const kLinearTable = "# Table format: 1D\n0 1\n1 3\n3 2\n4 1\n";
// p(x) = x^3 - 2x^2 + x + 1 at x = 0 .. 4; a spline with p's end slopes reproduces it.
const char* const kCubicTable = "# Table format: 1D\n0 1\n1 1\n2 3\n3 13\n4 37\n";
// This is x^3 - 2x^2 + x + 1 in Horner form, and it must agree with kCubicTable: p(3) = ((3 - 2) *
// 3 + 1) * 3 + 1 = 13, the table's entry at 3.
double p(double x) {
    return ((x - 2) * x + 1) * x + 1;
}
// The end slopes handed to the splines come from here: dp(0) = 1 and dp(4) = (12 - 4) * 4 + 1 =
// 33.
double dp(double x) {
    return (3 * x - 4) * x + 1;
}
// At x = 0 this gives -4, not zero, so a spline with natural ends cannot reproduce p; only the
// given end slopes can.
double d2p(double x) {
    return 6 * x - 4;
}
// Columns x, 2x and x^2.
const char* const kColumnsTable = "# Table format: XY\n0;0;0\n1;2;1\n2;4;4\n3;6;9\n";

enum Type { kUDA01, kFXA01 };
const Type kTypes[] = {kUDA01, kFXA01};
// These values go into ip[6]. They count from 1, so a table of expected outputs is indexed with
// output - 1.
enum Output { kValue = 1, kFirst = 2, kSecond = 3 };
// These values go into ip[0]. UDA01 accepts only 1 and 2, FXA01 all four, so the published kinds
// are used with FXA01 alone.
enum Spline { kLinear = 1, kCubic = 2, kLinearPublished = 3, kCubicPublished = 4 };

const char* name(Type type) {
    return type == kUDA01 ? "UDA01" : "FXA01";
}

// One instance of either type with its blocks; the options default to a linear spline of the
// value, the end values to p's end slopes.
struct Instance {
    Type type;
    int number = 1;
    // The slopes at the first and last knot, 1 and 33. They suit kCubicTable and matter to the
    // tests that set ip[3] to 2.
    double rp[2] = {dp(0.0), dp(4.0)};
    // In order: spline type, linear out-of-range mode, discontinuity handling, boundary
    // conditions, cubic out-of-range mode, column and output. CheckMessages and its list of bad
    // options depend on these positions.
    int ip[7] = {kLinear, 1, 1, 1, 1, 1, kValue};
    std::string texts[4];
    // These point into this object's own texts. A copied Instance would still point at the strings
    // of its source, so instances are passed by reference, and a text that is changed needs its
    // pointer taken again.
    char* tp[4] = {};
    // The negative start value makes a check that stored no spline index visible: the tests
    // require is[0] >= 0 before they evaluate.
    int is[2] = {-7, -7};

    Instance(Type t, std::string file) : type(t) {
        texts[0] = std::move(file);
        texts[1] = "handle";
        texts[2] = "kind";
        texts[3] = "watch";
        // The pointers are taken last, because assigning to a string can move its characters.
        for (int k = 0; k < 4; ++k) tp[k] = texts[k].data();
    }
    // Returns the instance itself so that check() can be chained. Options set directly in ip must
    // be set before that check.
    Instance& options(int spline, int output) {
        ip[0] = spline;
        ip[6] = output;
        return *this;
    }
    void check() {
        if (type == kUDA01)
            uda01_check(&number, rp, ip, tp, is);
        else
            fxa01_check(&number, rp, ip, tp, is);
    }
    // The output at x (UDA01: the time).
    double at(kvntest::PhaseScript& script, double x, int phase = KVN_EVAL_INITIALISING) {
        // NAN compares unequal to everything, so an output that the calc never writes fails the
        // expectation instead of passing by chance.
        double out = NAN;
        script.setTime(x);
        script.call(phase, [&] {
            // UDA01 takes x as its last argument, the time, and FXA01 as its third, the input. The
            // script's time is set to x for both.
            if (type == kUDA01)
                uda01_calc(&number, &out, rp, ip, tp, is, &x);
            else
                fxa01_calc(&number, &out, &x, rp, ip, tp, is);
        });
        return out;
    }
};

// The table files in the working folder.
class TableFiles : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        folder.write("linear", kLinearTable);
        folder.write("cubic", kCubicTable);
        folder.write("columns", kColumnsTable);
        // The x values run 0, 2, 1, so the order breaks between the second and third entry, the
        // items both error messages name.
        folder.write("unordered", "0 1\n2 2\n1 3\n");
    }
    // Must be declared before here, whose initialiser uses folder.path(). Both exist before SetUp
    // runs, so the tables are written with the folder already in place.
    kvntest::TempFolder folder;
    kvntest::InFolder here{folder.path()};
};

// Evaluations, with the readers' reports collected.
class DataFileSignal : public TableFiles {
  protected:
    kvntest::MessageCapture capture;
    kvntest::PhaseScript script;
};

// Each type gets one instance for the value and one for the slope, both evaluated at the same x.
// Inside the table the numbers follow from the segments: at 0.5 the first gives 1 + 2 * 0.5 = 2,
// and at 3.5 the last gives 2 - 0.5 = 1.5.
TEST_F(DataFileSignal, LinearValueAndSlopeInEveryOutOfRangeMode) {
    struct Case {
        int mode;
        // In mode 3, x is folded by the period 4: -0.5 becomes 3.5 with value 1.5, and 9 becomes 1
        // with value 3. That last point is a knot, and its expected slope of -0.5 belongs to the
        // segment on its right.
        double x, value, slope;
    } cases[] = {
        {1, 0.5, 2.0, 2.0},   {1, 2.0, 2.5, -0.5}, {1, 3.5, 1.5, -1.0},
        {1, -1.0, -1.0, 2.0}, {1, 5.0, 0.0, -1.0},                      // the end segments extended
        {2, -1.0, 1.0, 0.0},  {2, 5.0, 1.0, 0.0},                       // the end values held
        {3, -0.5, 1.5, -1.0}, {3, 4.5, 2.0, 2.0},  {3, 9.0, 3.0, -0.5}, // period 4
    };
    for (Type type : kTypes) {
        for (const auto& c : cases) {
            Instance value(type, "linear"), slope(type, "linear");
            value.ip[1] = slope.ip[1] = c.mode;
            slope.options(kLinear, kFirst);
            value.check();
            slope.check();
            // An assertion rather than an expectation, since evaluating without a valid spline
            // ends the whole process, as AnEvaluationOfTimeWithoutASplineEndsTheRun shows for
            // UDA01.
            ASSERT_GE(value.is[0], 0) << name(type);
            EXPECT_DOUBLE_EQ(value.at(script, c.x), c.value)
                << name(type) << " mode " << c.mode << " at " << c.x;
            EXPECT_DOUBLE_EQ(slope.at(script, c.x), c.slope)
                << name(type) << " mode " << c.mode << " at " << c.x;
        }
    }
    EXPECT_EQ(capture.err(), "");
}

TEST_F(DataFileSignal, SecondDerivativeOfALinearSplineWarnsAndIsZero) {
    for (Type type : kTypes) {
        Instance signal(type, "linear");
        signal.number = 2;
        signal.options(kLinear, kSecond).check();
        // The text is taken inside the loop, so that the second type is compared with its own
        // warning only. The instance number 2 set above must appear in it.
        EXPECT_EQ(capture.takeErr(),
                  std::string("\nSecond derivative is always zero with linear interpolation.\n"
                              "\nWarning in ") +
                      name(type) + " instance 2.\n");
        // The points include the knot at 2, where the slope jumps from -0.5 to -1; even there the
        // second derivative must be exactly zero.
        for (double x : {0.5, 2.0, 3.9}) EXPECT_EQ(signal.at(script, x), 0.0) << x;
    }
}

// Exactly one cubic spline passes through given knots with given end slopes. The cubic p meets
// those conditions itself, so the spline must equal p everywhere, not just at the knots.
TEST_F(DataFileSignal, CubicSplineWithTheEndSlopesReproducesTheCubic) {
    for (Type type : kTypes) {
        for (int output : {kValue, kFirst, kSecond}) {
            Instance signal(type, "cubic");
            signal.ip[3] = 2; // the end slopes given
            signal.ip[4] = 2; // the end cubics continued
            signal.options(kCubic, output).check();
            ASSERT_GE(signal.is[0], 0);
            // The list covers both sides outside the table, the end knots, an inner knot and
            // points between. At 5 the continued end cubic must give p(5) = 81.
            for (double x : {-1.0, 0.0, 0.3, 1.5, 2.0, 3.7, 4.0, 5.0}) {
                double expected = output == kValue ? p(x) : output == kFirst ? dp(x) : d2p(x);
                EXPECT_NEAR(signal.at(script, x), expected, 1e-9)
                    << name(type) << " output " << output << " at " << x;
            }
        }
    }
}

TEST_F(DataFileSignal, CubicSplineExtendedLinearlyWithTheEndSlopes) {
    struct Case {
        double x;
        // Outside the table the curve is a straight line from the end knot with the end slope: at
        // 6.5 the value is 37 + 2.5 * 33 = 119.5, the slope stays 33 and the second derivative is
        // zero.
        double outputs[3]; // value, first and second derivative
    } cases[] = {
        {-1.0, {p(0.0) - dp(0.0), dp(0.0), 0.0}},
        {5.0, {p(4.0) + dp(4.0), dp(4.0), 0.0}},
        {6.5, {p(4.0) + 2.5 * dp(4.0), dp(4.0), 0.0}},
    };
    for (Type type : kTypes) {
        for (int output : {kValue, kFirst, kSecond}) {
            Instance signal(type, "cubic");
            signal.ip[3] = 2;
            signal.ip[4] = 1;
            signal.options(kCubic, output).check();
            for (const auto& c : cases)
                EXPECT_NEAR(signal.at(script, c.x), c.outputs[output - 1], 1e-9)
                    << name(type) << " output " << output << " at " << c.x;
        }
    }
}

TEST_F(DataFileSignal, NaturalAndCyclicEndConditions) {
    // The first and last values are equal, as a curve that repeats with period 4 needs.
    folder.write("periodic", "# Table format: 1D\n0 0\n1 1\n2 0\n3 -1\n4 0\n");
    for (Type type : kTypes) {
        Instance natural(type, "cubic");
        natural.ip[3] = 1;
        natural.options(kCubic, kSecond).check();
        EXPECT_NEAR(natural.at(script, 0.0), 0.0, 1e-12) << name(type);
        // Just inside the last knot, so that the last cubic itself is evaluated. Beyond the knot
        // the default linear extension would have a zero second derivative under any boundary
        // condition.
        EXPECT_NEAR(natural.at(script, 4.0 - 1e-12), 0.0, 1e-9) << name(type);
        // The natural spline has 48/7, about 6.86, here. This shows that the zeros at the ends
        // come from the end conditions and not from an output that is zero throughout.
        EXPECT_GT(std::fabs(natural.at(script, 2.0)), 1.0) << name(type);

        // Periodic data: the slope meets itself across the period and the crest is flat.
        Instance slope(type, "periodic");
        slope.ip[3] = 3;
        slope.options(kCubic, kFirst).check();
        ASSERT_GE(slope.is[0], 0);
        // The cyclic spline through these points has slope 1.5 at both ends. At x = 1 the
        // neighbours 0 and 0 are symmetric, which makes the crest flat.
        EXPECT_NEAR(slope.at(script, 0.0), slope.at(script, 4.0), 1e-9) << name(type);
        EXPECT_NEAR(slope.at(script, 1.0), 0.0, 1e-12) << name(type);
    }
}

TEST_F(DataFileSignal, AColumnOfARowsByColumnsFileAgainstTheFirst) {
    struct Case {
        int column;
        // At 1.5 the value lies halfway between rows 1 and 2: column 3 gives (1 + 4) / 2 = 2.5.
        // Column 1 is the axis read against itself, so it returns x.
        double at15, at3;
    } cases[] = {{3, 2.5, 9.0}, {2, 3.0, 6.0}, {1, 1.5, 3.0}};
    for (Type type : kTypes) {
        for (const auto& c : cases) {
            Instance signal(type, "columns");
            signal.ip[5] = c.column;
            signal.check();
            EXPECT_DOUBLE_EQ(signal.at(script, 1.5), c.at15) << name(type) << " " << c.column;
            EXPECT_DOUBLE_EQ(signal.at(script, 3.0), c.at3) << name(type) << " " << c.column;
        }
    }
    EXPECT_EQ(capture.err(), "");
}

// Each case settles on the segment from 0 to 1 at 0.5, then makes a check evaluation at 1.5, past
// the knot at 1, and compares what that evaluation raised.
TEST_F(DataFileSignal, WatchedIntervalsReportTheirChangesInTheCheck) {
    struct Case {
        Type type;
        int spline, handling, output;
        int raised;       // what the check after the step raises (0 nothing)
        double eventTime; // of a time event
    } cases[] = {
        // UDA01's linear axis is the time: the knot inside the step is a time event.
        {kUDA01, kLinear, 2, kValue, KVN_DISCON_TIME, 1.0},
        {kUDA01, kLinear, 2, kFirst, KVN_DISCON_TIME, 1.0},
        {kUDA01, kLinear, 1, kValue, 0, NAN}, // nothing is watched
        // A cubic spline is smooth across its knots; its second derivative is not, and a
        // change of its interval is a discontinuity.
        {kUDA01, kCubic, 2, kValue, 0, NAN},
        {kUDA01, kCubic, 2, kSecond, KVN_DISCON, NAN},
        // FXA01's input is no time.
        {kFXA01, kLinear, 2, kValue, KVN_DISCON, NAN},
        {kFXA01, kLinearPublished, 2, kFirst, KVN_DISCON, NAN},
        {kFXA01, kLinear, 1, kValue, 0, NAN},
        {kFXA01, kCubic, 2, kValue, 0, NAN},
        {kFXA01, kCubic, 1, kSecond, KVN_DISCON, NAN},
    };
    for (const auto& c : cases) {
        Instance signal(c.type, "linear");
        // Handling 1 silences the linear splines, yet FXA01's cubic second derivative raises its
        // discontinuity under it as well.
        signal.ip[2] = c.handling;
        // The position of the case in the array becomes part of the handle's name. The pointer is
        // taken again below because the assignment may move the text.
        signal.texts[1] = "handle" + std::to_string(&c - cases);
        signal.tp[1] = signal.texts[1].data();
        signal.options(c.spline, c.output).check();
        // A script of its own for each case keeps events and step state from reaching the next
        // one.
        kvntest::PhaseScript step(0.5);
        double held = signal.at(step, 0.5);
        // Drops whatever the initialising evaluation raised, so that only events of the check
        // evaluation are counted.
        step.clear();
        double checked = signal.at(step, 1.5, KVN_EVAL_CHECK);
        const auto& raised = step.raised();
        const std::string label = std::string(name(c.type)) + " case " + std::to_string(&c - cases);
        if (c.raised == 0) {
            EXPECT_TRUE(raised.empty()) << label;
            continue;
        }
        // The size must be asserted first, since raised[0] is read next.
        ASSERT_EQ(raised.size(), 1u) << label;
        EXPECT_EQ(raised[0].flag, c.raised) << label;
        if (c.raised == KVN_DISCON_TIME) {
            // The event must lie exactly on the knot at 1, not at the 1.5 where the crossing was
            // noticed.
            EXPECT_EQ(raised[0].eventTime, c.eventTime) << label;
        } else if (c.spline != kCubic) {
            // The held segment is extended: 2 at 0.5 and slope 2 give 4 at 1.5.
            EXPECT_DOUBLE_EQ(checked, c.output == kValue ? 4.0 : 2.0) << label;
            EXPECT_DOUBLE_EQ(held, 2.0) << label;
        }
    }
}

TEST_F(TableFiles, PublishedSplinesAreSharedUnderTheirThreeNames) {
    struct Case {
        int spline, handling;
        int kind;
    } cases[] = {{kLinearPublished, 2, 0}, {kCubicPublished, 1, 1}};
    for (const auto& c : cases) {
        Instance signal(kFXA01, c.spline == kLinearPublished ? "linear" : "cubic");
        for (int k = 1; k < 4; ++k) {
            // The spline type is appended, giving names such as handle3 and handle4, because both
            // cases publish in the same process. Appending may move the text, hence the new
            // pointer.
            signal.texts[k] += std::to_string(c.spline);
            signal.tp[k] = signal.texts[k].data();
        }
        signal.ip[2] = c.handling;
        signal.options(c.spline, kValue).check();
        // Reads back the integer published under the k-th text: 1 is the spline's index, 2 its
        // kind (0 linear, 1 cubic) and 3 whether its intervals are watched.
        auto shared = [&](int k) {
            const int length = static_cast<int>(signal.texts[k].size()), instance = 0;
            return getsip(signal.tp[k], &length, &instance);
        };
        EXPECT_EQ(shared(1), signal.is[0]) << c.spline;
        EXPECT_EQ(shared(2), c.kind) << c.spline;
        // Handling 2 is published as 1 and handling 1 as 0.
        EXPECT_EQ(shared(3), c.handling - 1) << c.spline;
    }
    // Types 1 and 2 publish nothing: the names are still free afterwards.
    auto result = runInChild([&] {
        Instance linear(kFXA01, "linear"), cubic(kFXA01, "cubic");
        linear.check();
        cubic.options(kCubic, kValue).check();
        // The length 6 is that of the name "handle", which both instances above carry without a
        // suffix.
        const int length = 6, instance = 0, value = 1;
        putsip("handle", &length, &instance, &value);
    });
    // This exit code means that the body ran to its end, so putsip returned and the name had not
    // been taken.
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
}

TEST_F(TableFiles, AnEvaluationOfTimeWithoutASplineEndsTheRun) {
    auto result = runInChild([] {
        Instance signal(kUDA01, "linear");
        signal.number = 6;
        // No check is made, so 99 is an index that no spline was created for; the number must come
        // back in the message.
        signal.is[0] = 99;
        kvntest::PhaseScript script;
        signal.at(script, 0.5);
    });
    EXPECT_EQ(result.exitCode, 1);
    const std::string tail = kvntest::endedAbnormally("\nFatal error in UDA01 instance 6.\n"
                                                      "Terminating the program.\n");
    // Without this guard a shorter text would make the unsigned subtraction below wrap round and
    // substr throw.
    ASSERT_GE(result.err.size(), tail.size());
    EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);
    // rfind from position 0 tests for a prefix. Only the beginning and the end of the output are
    // fixed; text between them is left open.
    EXPECT_EQ(result.err.rfind("\n\nCall to spleval with invalid index 99\n", 0), 0u) << result.err;
}

TEST_F(TableFiles, CheckMessages) {
    struct Case {
        int index, value; // the option changed (-1 none)
        const char* file;
        // before the fatal line; "@" stands for the spline option's title, "#" for its top
        std::string err;
    } cases[] = {
        {0, 0, "linear", "\n@ must be in range [1..#].\n"},
        {1, 0, "linear", "\nlinear data out of range mode must be in range [1..3].\n"},
        {1, 4, "linear", "\nlinear data out of range mode must be in range [1..3].\n"},
        {2, 3, "linear", "\ndiscontinuity handling must be in range [1..2].\n"},
        {3, 4, "linear", "\nboundary conditions must be in range [1..3].\n"},
        {4, 0, "linear", "\ncubic data out of range mode must be in range [1..2].\n"},
        {5, 0, "columns", "\ncolumn to use for u must be in range [1..1000].\n"},
        {5, 1001, "columns", "\ncolumn to use for u must be in range [1..1000].\n"},
        {6, 4, "linear", "\noutput value must be in range [1..3].\n"},
        // The options are tested before the file is read: a missing file goes unread.
        {6, 0, "missing", "\noutput value must be in range [1..3].\n"},
        {5, 4, "columns",
         "\nTrying to use column 4 for u whereas the file 'columns' has only 3 columns.\n"},
        {-1, 0, "missing",
         "\nImpossible to open file missing.\n\nImpossible to open file missing!\n"},
        {-1, 0, "unordered", "@unordered"},
    };
    for (Type type : kTypes) {
        for (const auto& c : cases) {
            std::string expected = c.err;
            // This marker must be replaced before the search for "@" below, which would otherwise
            // treat it as a title and then find no "#" to replace.
            if (expected == "@unordered") {
                // Each spline service words its own message.
                expected = type == kUDA01
                               ? "\n\nSpline interpolation requires strictly monotonic x values.\n"
                                 "Please check items 2 and 3 of axis 1.\n\n"
                               : "\n\nFor linear splines the x-values must be strictly monotonic "
                                 "(see values 2 and 3).\n\n";
            }
            auto title = expected.find('@');
            if (title != std::string::npos) {
                expected.replace(title, 1, type == kUDA01 ? "interpolation type" : "spline type");
                // The top of the range differs because FXA01 also has the two published spline
                // types.
                expected.replace(expected.find('#'), 1, type == kUDA01 ? "2" : "4");
            }
            auto result = runInChild([&] {
                Instance signal(type, c.file);
                signal.number = 3;
                // With index -1 the options stay valid, so the failure comes from the file alone.
                if (c.index >= 0) signal.ip[c.index] = c.value;
                signal.check();
            });
            EXPECT_EQ(result.exitCode, 1) << name(type) << " " << c.err;
            const std::string tail = std::string("\nFatal error in ") + name(type) +
                                     " instance 3.\nTerminating the program.\n";
            EXPECT_EQ(result.err, kvntest::endedAbnormally(expected + tail)) << name(type);
        }
    }

    // Every option out of range: one message each, then a single fatal line.
    auto result = runInChild([&] {
        Instance signal(kUDA01, "linear");
        // One bad value per option, in the order of ip, with some below and some above their
        // ranges. The messages must follow in the same order.
        int bad[7] = {0, 4, 0, 0, 3, 1001, 0};
        std::copy(bad, bad + 7, signal.ip);
        signal.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally(
                              "\ninterpolation type must be in range [1..2].\n"
                              "\nlinear data out of range mode must be in range [1..3].\n"
                              "\ndiscontinuity handling must be in range [1..2].\n"
                              "\nboundary conditions must be in range [1..3].\n"
                              "\ncubic data out of range mode must be in range [1..2].\n"
                              "\ncolumn to use for u must be in range [1..1000].\n"
                              "\noutput value must be in range [1..3].\n"
                              "\nFatal error in UDA01 instance 1.\nTerminating the program.\n"));
}

} // namespace
