// Parameter strings: expressions, table files and response-surface files behind one index,
// and the messages of the texts that are neither.
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Because the capture is a member, messages gather from the start of a test. Tests that check
// several calls therefore empty it with takeErr between them, so that one call's messages are not
// taken for another's.
class ParameterStrings : public kvntest::RuntimeTest {
  protected:
    // strinit with every indicator the same (by default: hold for linear interpolation) and
    // no check flag.
    int init(const std::string& text, std::vector<const char*> names, int dimension = 0,
             int interpolation = 2, int indicator = 2, int extra = 0) {
        // strinit takes its scalars by address, so the parameters of this helper serve as the
        // storage. A dimension of 0 leaves the shape of a table to the format line of its file.
        int n = static_cast<int>(names.size());
        std::vector<int> indicators(16, indicator), modes(16, 1);
        std::vector<double> slopes(16, 0.0);
        return strinit(text.c_str(), &dimension, names.data(), &n, &interpolation,
                       indicators.data(), modes.data(), slopes.data(), &extra);
    }

    // The folder is built before the object that enters it and destroyed after it, so the current
    // folder is left before it goes away.
    kvntest::TempFolder folder;
    kvntest::InFolder inFolder{folder.path()};
    kvntest::MessageCapture capture;
};

// The three rows are coefficients over the terms 1, x1 and x2: the 1 in the first row belongs to
// x1 and the 1 in the last row to x2*x2, so y = x1 + x2*x2.
const char kSurface[] = "Type of RSM: Second Order Response Surface\n"
                        "2 factor(s):\nx1\nx2\n"
                        "1 response variable(s):\ny\n"
                        "START\n0; 1; 0\n0; 0; 0\n0; 0; 1\n";

// z = x + 10 y on x in {0, 1}, y in {0, 1, 2}.
const char kGrid[] = "# Table format: 2D\n2 3\n0 1\n0 1 2\n0 1 10 11 20 21\n";
// y = x at z = 0 and y = 2 x at z = 1.
const char kCurves[] = "# Table format: T1D\n0 2\n0 0\n1 1\n1 2\n0 0\n1 2\n";
// x (1 + y) (1 + z) on the corners of the unit cube.
const char kGroups[] = "# Table format: T3D\n"
                       "0 2\n0 2\n0 0\n1 1\n1 2\n0 0\n1 2\n"
                       "1 2\n0 2\n0 0\n1 2\n1 2\n0 0\n1 4\n";
// Pairs on the line y = 2 x at x = 0, 1 and 2.
const char kLine[] = "# Table format: 1D\n0 0\n1 2\n2 4\n";

double value(int index, std::vector<double> inputs) {
    // The start value is one that no test expects, so a result that was not written shows up in
    // the caller's comparison.
    double result = -99;
    EXPECT_EQ(streval(&index, inputs.data(), &result), 1);
    return result;
}

// The direction counts the inputs from 1, in the order of the names given to init.
double slope(int index, int direction, std::vector<double> inputs) {
    double result = -99;
    EXPECT_EQ(strevald(&index, &direction, inputs.data(), &result), 1);
    return result;
}

// A fatal path in a child, its messages printed as a program prints them.
kvntest::ProcessResult runFatal(const std::function<void()>& body) {
    return kvntest::runInChild([&] {
        // Sending the messages through vfprintf puts them on the child's real streams, where the
        // callers compare them as the child's standard error.
        setmsghook(vfprintf);
        body();
    });
}

TEST_F(ParameterStrings, ExpressionOfOneInput) {
    int index = init("2*x+1", {"x"});
    // The first object of a test gets index 0, and later objects get others, so tests that build
    // several compare with ASSERT_GE instead.
    ASSERT_EQ(index, 0);
    // No line about trying to read a file appears: a text that works as an expression is not
    // announced as a file.
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    const double x = 3;
    // `one` asks for the derivative by the first input and `twice` for the second derivative by
    // that input both times. At x = 3 the value is 2*3+1 = 7, the slope 2 and the curvature 0,
    // which the start value of -1 keeps from passing unwritten.
    int one = 1, twice[] = {1, 1};
    double value = 0, slope = 0, curvature = -1;
    EXPECT_EQ(streval(&index, &x, &value), 1);
    EXPECT_EQ(strevald(&index, &one, &x, &slope), 1);
    EXPECT_EQ(strevald2(&index, twice, &x, &curvature), 1);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(slope, 2.0);
    EXPECT_EQ(curvature, 0.0);
}

TEST_F(ParameterStrings, PointerEvaluatorsOfTwoInputs) {
    int index = init("x*x*y", {"x", "y"});
    ASSERT_GE(index, 0);
    double x = 3, y = 2, value = 0, slope = 0;
    int second = 2, cross[] = {1, 2};
    // This form takes one pointer per input, in the order of the names, instead of an array. At x
    // = 3, y = 2 the value is 9*2 = 18 and the derivative by y is x*x = 9.
    EXPECT_EQ(strevalv(&index, &x, &y, &value), 1);
    EXPECT_EQ(strevalvd(&index, &second, &x, &y, &slope), 1);
    EXPECT_EQ(value, 18.0);
    EXPECT_EQ(slope, 9.0);
    const double point[] = {x, y};
    // The mixed derivative of x*x*y is 2*x = 6; it overwrites the value checked above.
    EXPECT_EQ(strevald2(&index, cross, point, &value), 1);
    EXPECT_EQ(value, 6.0);
}

TEST_F(ParameterStrings, GridFileBecomesAnNdSpline) {
    folder.write("grid.txt", kGrid);
    int linear = init("grid.txt", {"x", "y"});
    ASSERT_GE(linear, 0) << capture.err();
    EXPECT_EQ(capture.out().rfind("\nTry to read the file grid.txt\n", 0), 0u);
    // Linear interpolation reproduces the plane: 0.5 + 10*1.5 = 15.5, with slopes 1 and 10. In the
    // file's values x runs fastest, so 0 and 1 belong to y = 0, and 10 and 11 to y = 1.
    EXPECT_DOUBLE_EQ(value(linear, {0.5, 1.5}), 15.5);
    EXPECT_DOUBLE_EQ(slope(linear, 1, {0.5, 1.5}), 1.0);
    EXPECT_DOUBLE_EQ(slope(linear, 2, {0.5, 1.5}), 10.0);
    // A plane is reproduced by natural cubic ends.
    int cubic = init("grid.txt", {"x", "y"}, 2, 3, 1);
    ASSERT_GE(cubic, 0) << capture.err();
    // The plane gives 0.25 + 10*0.5 = 5.25; the tolerance leaves room for rounding in the cubic
    // fit.
    EXPECT_NEAR(value(cubic, {0.25, 0.5}), 5.25, 1e-12);
    int both[] = {1, 2};
    double cross = -1;
    const double point[] = {0.25, 0.5};
    EXPECT_EQ(strevald2(&cubic, both, point, &cross), 1);
    // x and y enter the plane as a sum, so the mixed derivative vanishes.
    EXPECT_NEAR(cross, 0.0, 1e-12);
    // Constant interpolation holds with indicator 1.
    int constant = init("grid.txt", {"x", "y"}, 2, 1, 1);
    ASSERT_GE(constant, 0) << capture.err();
    // Between knots the value of the lower one holds in both directions: (0.5, 1.5) falls back to
    // x = 0, y = 1, whose value is 10.
    EXPECT_EQ(value(constant, {0.5, 1.5}), 10.0);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(ParameterStrings, OneDimensionalFileAndDimensionOfPlainFiles) {
    folder.write("line.txt", kLine);
    folder.write("plain.txt", "0 0\n1 2\n2 4\n");
    int index = init("line.txt", {"x"});
    ASSERT_GE(index, 0) << capture.err();
    EXPECT_DOUBLE_EQ(value(index, {1.5}), 3.0);
    EXPECT_DOUBLE_EQ(slope(index, 1, {1.5}), 2.0);
    // A file without a format line is read as a grid of the caller's dimension.
    int plain = init("plain.txt", {"x"}, 1);
    ASSERT_GE(plain, 0) << capture.err();
    EXPECT_DOUBLE_EQ(value(plain, {0.5}), 1.0);
}

TEST_F(ParameterStrings, UnknownInterpolationType) {
    folder.write("grid.txt", kGrid);
    // The type is checked when the file is read, so 4 makes the file unusable and the text is then
    // reported as a failed parameter string. More messages follow, which is why only the beginning
    // is compared.
    EXPECT_EQ(init("grid.txt", {"x", "y"}, 2, 4), -1);
    std::string start = "\nAllowed values for interpolation type are 1,2 or 3.\n"
                        "\nError in strinit: unable to read 'grid.txt'.\n";
    EXPECT_EQ(capture.err().substr(0, start.size()), start);
}

TEST_F(ParameterStrings, FamilyOfCurvesBecomesAMultipleSpline) {
    folder.write("curves.txt", kCurves);
    int index = init("curves.txt", {"x", "z"});
    ASSERT_GE(index, 0) << capture.err();
    // At x = 0.5 the two curves give 0.5 and 1, and halfway between z = 0 and z = 1 the result is
    // 0.75. The slope by x is the mean of 1 and 2, and the slope by z is the difference 1 - 0.5.
    EXPECT_DOUBLE_EQ(value(index, {0.5, 0.5}), 0.75);
    EXPECT_DOUBLE_EQ(slope(index, 1, {0.5, 0.5}), 1.5);
    EXPECT_DOUBLE_EQ(slope(index, 2, {0.5, 0.5}), 0.5);
    const double point[] = {0.5, 0.5};
    int third = 3, twice[] = {1, 1};
    double result = -1;
    // A direction beyond the two inputs is refused with 0, and the result is set to 0 instead of
    // keeping its old value.
    EXPECT_EQ(strevald(&index, &third, point, &result), 0);
    EXPECT_EQ(result, 0.0);
    // Clears what the calls so far have printed, so that the comparison below sees just the
    // message about the second derivative.
    capture.takeErr();
    result = -1;
    EXPECT_EQ(strevald2(&index, twice, point, &result), 0);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(capture.err(), "Second derivative not implemented for T1D table.\n");
}

TEST_F(ParameterStrings, GroupsOfCurvesBecomeA3dMultipleSpline) {
    folder.write("groups.txt", kGroups);
    int index = init("groups.txt", {"x", "y", "z"});
    ASSERT_GE(index, 0) << capture.err();
    // x (1 + y) (1 + z) gives 0.5*1.5*1.5 = 1.125. The slope by x is 1.5*1.5 = 2.25, and those by
    // y and z are 0.5*1.5 = 0.75. The middle of the cube weighs all eight corners equally.
    EXPECT_DOUBLE_EQ(value(index, {0.5, 0.5, 0.5}), 1.125);
    EXPECT_DOUBLE_EQ(slope(index, 1, {0.5, 0.5, 0.5}), 2.25);
    EXPECT_DOUBLE_EQ(slope(index, 2, {0.5, 0.5, 0.5}), 0.75);
    EXPECT_DOUBLE_EQ(slope(index, 3, {0.5, 0.5, 0.5}), 0.75);
    const double point[] = {0.5, 0.5, 0.5};
    int twice[] = {1, 2};
    double result = -1;
    EXPECT_EQ(strevald2(&index, twice, point, &result), 0);
    EXPECT_EQ(capture.err(), "Second derivative not implemented for T3D table.\n");
    // Two inputs cannot serve a table of three.
    EXPECT_EQ(init("groups.txt", {"x", "y"}), -1);
}

TEST_F(ParameterStrings, ReducedFormOfOneOrTwoInputs) {
    folder.write("line.txt", kLine);
    folder.write("grid.txt", kGrid);
    folder.write("curves.txt", kCurves);
    const char* one[] = {"Twater"};
    const char* two[] = {"x", "y"};
    // InterpretExpression takes its settings by value and serves at most two inputs. The four
    // calls cover an expression and three kinds of table, and the expression adds no line to the
    // output checked below.
    int expression = InterpretExpression("Twater*2", 1, one, 1, 1, 1, 1);
    int line = InterpretExpression("line.txt", 1, one, 1, 1, 1, 1);
    int grid = InterpretExpression("grid.txt", 2, two, 1, 1, 1, 1);
    int curves = InterpretExpression("curves.txt", 2, two, 1, 1, 1, 1);
    ASSERT_EQ(capture.err(), "");
    // In this order, between what the readers say.
    size_t at = 0;
    // The search for a line starts where the previous one was found, so a line in the wrong order
    // is not found even if it was printed. What the readers print in between is skipped.
    for (const char* line :
         {"\nInterpretExpression> Try to read the file line.txt\n",
          "InterpretExpression> read 3 value-pairs from 1D file line.txt\n",
          "\nInterpretExpression> Try to read the file grid.txt\n",
          "InterpretExpression> read 2 x 3 values from 2D file grid.txt\n",
          "\nInterpretExpression> Try to read the file curves.txt\n",
          "InterpretExpression> read 2 tables from multi 1D file curves.txt\n"}) {
        at = capture.out().find(line, at);
        ASSERT_NE(at, std::string::npos) << line << capture.out();
    }
    // ComputeExpression takes two inputs whatever the object has; for those of one input the
    // second is given as 0.
    EXPECT_EQ(ComputeExpression(expression, 3, 0), 6.0);
    EXPECT_DOUBLE_EQ(ComputeExpression(line, 1.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(ComputeExpression(grid, 0.5, 1.5), 15.5);
    EXPECT_DOUBLE_EQ(ComputeExpression(curves, 0.5, 0.5), 0.75);
    // The same objects through the general evaluators.
    EXPECT_DOUBLE_EQ(value(line, {1.5}), 3.0);
    EXPECT_DOUBLE_EQ(slope(line, 1, {1.5}), 2.0);
    EXPECT_DOUBLE_EQ(value(grid, {0.5, 1.5}), 15.5);
    EXPECT_DOUBLE_EQ(slope(grid, 2, {0.5, 1.5}), 10.0);
    EXPECT_DOUBLE_EQ(value(curves, {0.5, 0.5}), 0.75);
    // A strinit object of at most two inputs computes as well.
    int spline = init("grid.txt", {"x", "y"});
    // Objects from both ways of creation share one index, so the evaluators can be mixed.
    EXPECT_DOUBLE_EQ(ComputeExpression(spline, 0.5, 1.5), 15.5);
}

TEST_F(ParameterStrings, ReducedFormRefusals) {
    const char* names[] = {"a", "b", "c"};
    // The dimension is checked before the text is looked at: the message speaks of the dimension
    // alone, although "a" would be a valid expression.
    EXPECT_EQ(InterpretExpression("a", 3, names, 1, 1, 1, 1), -1);
    EXPECT_EQ(capture.takeErr(), "\nCall to InterpretExpression with invalid dimension 3"
                                 "\nThe dimension is limited to 1 or 2.\n");
    EXPECT_EQ(InterpretExpression("nofile.txt", 1, names, 1, 1, 1, 1), -1);
    std::string err = capture.takeErr();
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to read 'nofile.txt' as 1D data "
                       "file.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to interpret the string "
                       "nofile.txt as an expression and it does not exist or has no read "
                       "permission as a file.\n"),
              std::string::npos)
        << err;
    // This file exists but has a format that yields no object. The closing message therefore
    // differs from the one for nofile.txt, which says that the file does not exist or cannot be
    // read.
    folder.write("columns.txt", "# Table format: XY\n1 2\n3 4\n");
    EXPECT_EQ(InterpretExpression("columns.txt", 2, names, 1, 1, 1, 1), -1);
    err = capture.takeErr();
    EXPECT_EQ(err.rfind("\nError in InterpretExpression: unable to read 'columns.txt' as 2D "
                        "data file.\n",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("\nError in InterpretExpression: unable to interpret the string "
                       "columns.txt as an expression or a filename.\n"),
              std::string::npos)
        << err;
}

TEST_F(ParameterStrings, ComputeExpressionEndsTheRunOnBadObjects) {
    folder.write("surface.rsm", kSurface);
    // ComputeExpression returns the value itself and has no status to return, so a bad index ends
    // the run, where streval returns 0. The child keeps that end away from the test process.
    auto invalid = runFatal([] { ComputeExpression(3, 0, 0); });
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_EQ(invalid.err, "Call to ComputeExpression with an invalid index 3\n"
                           "No expression structure or spline has been created with this index\n"
                           "Terminating program\n" +
                               kvntest::endedAbnormally(""));
    auto surface = runFatal([&] {
        // The surface is built inside the child that uses it. Creating it succeeds; the refusal
        // comes from ComputeExpression, which has no case for this type of object.
        int index = init("surface.rsm", {"a", "b"});
        ComputeExpression(index, 0, 0);
    });
    EXPECT_EQ(surface.exitCode, 1);
    EXPECT_NE(surface.err.find("Call to ComputeExpression with unknown object type (2).\n"),
              std::string::npos)
        << surface.err;
}

TEST_F(ParameterStrings, ResponseSurfaceFile) {
    folder.write("surface.rsm", kSurface);
    // The names a and b differ from the factors x1 and x2 in the file, so the inputs are matched
    // by position.
    int index = init("surface.rsm", {"a", "b"});
    ASSERT_EQ(index, 0) << capture.err();
    EXPECT_EQ(capture.out(),
              "\nTry to read the file surface.rsm\n"
              "\nData read from file surface.rsm : 2 factor(s) and 1 response(s).\n");
    const double point[] = {3, 2};
    int second = 2, axes[] = {2, 2};
    double value = 0, slope = 0, curvature = 0;
    EXPECT_EQ(streval(&index, point, &value), 1);
    EXPECT_EQ(strevald(&index, &second, point, &slope), 1);
    EXPECT_EQ(strevald2(&index, axes, point, &curvature), 1);
    // With y = a + b*b at (3, 2) the value is 3 + 4 = 7, the derivative by b is 2*2 = 4 and the
    // second derivative by b is 2.
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(slope, 4.0);
    EXPECT_EQ(curvature, 2.0);
}

TEST_F(ParameterStrings, ResponseSurfacesThatCannotServeAreRefused) {
    std::string two = kSurface;
    // The 26 characters replaced are exactly the count line and the name line of the single
    // response, line ends included.
    two.replace(two.find("1 response variable(s):\ny\n"), 26, "2 response variable(s):\ny\nz\n");
    // A second block of coefficients goes with the second response, so the file is complete and is
    // refused for its number of responses alone.
    folder.write("two.rsm", two + "START\n1;0;0\n0;0;0\n0;0;0\n");
    folder.write("surface.rsm", kSurface);
    EXPECT_EQ(init("two.rsm", {"a", "b"}), -1);
    EXPECT_EQ(capture.takeErr(), "\nError in strinit: the response surface model of 'two.rsm' "
                                 "has 2 responses; a parameter string takes one.\n");
    EXPECT_EQ(init("surface.rsm", {"a"}), -1);
    EXPECT_EQ(capture.takeErr(),
              "\nError in strinit: the data of 'surface.rsm' need 2 inputs and 1 are given.\n");
}

TEST_F(ParameterStrings, NeitherExpressionNorFile) {
    int index = init("missing.dat", {"x"});
    EXPECT_EQ(index, -1);
    EXPECT_EQ(capture.out(), "\nTry to read the file missing.dat\n");
    const std::string& err = capture.err();
    const std::string head = "\nImpossible to open file missing.dat.\n"
                             "\nError in strinit: unable to open file.\n"
                             "\nError in strinit: unable to read 'missing.dat'.\n";
    const std::string tail = "\nError in strinit: unable to interpret the string 'missing.dat' "
                             "as an expression or a filename.\n";
    // The output must be longer than both ends together, so that they cannot overlap and something
    // stands between them; it also keeps the subtraction below from wrapping.
    ASSERT_GT(err.size(), head.size() + tail.size()) << err;
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
    // Between them, what the parser says about the text.
    EXPECT_NE(err.find("missing.dat", head.size()), std::string::npos);
}

TEST_F(ParameterStrings, TableFormatsWithoutAnObject) {
    folder.write("columns.txt", "# Table format: XY\n1 2\n3 4\n");
    folder.write("plain.txt", "1 2\n3 4\n");
    folder.write("values.txt", "# Table format: 0D\n1\n2\n");
    // `message` is the line particular to the format; for 0D it is empty because the general error
    // comes first there. The dimension stays 0, so plain.txt has nothing to define its shape.
    struct Case {
        const char* file;
        std::string message;
    } cases[] = {
        {"columns.txt", "\nError in strinit: XY table format not handled yet.\n"},
        {"plain.txt", "\nError in strinit: unable to determine table format.\n"},
        {"values.txt", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(init(c.file, {"x"}), -1) << c.file;
        std::string err = capture.takeErr();
        std::string start = c.message + "\nError in strinit: unable to read '" + c.file + "'.\n";
        EXPECT_EQ(err.substr(0, start.size()), start) << err;
        EXPECT_NE(err.find("as an expression or a filename.\n"), std::string::npos) << err;
    }
}

TEST_F(ParameterStrings, ExpressionOfTooManyVariables) {
    std::vector<std::string> names;
    // The strings are completed before their addresses are taken below, because a growing vector
    // moves its elements and would leave the pointers dangling.
    for (int i = 0; i < 513; ++i) names.push_back("v" + std::to_string(i));
    std::vector<const char*> pointers;
    for (const auto& name : names) pointers.push_back(name.c_str());
    // The limit applies to the names passed in, not to those used: the expression uses two, but
    // 513 are declared.
    EXPECT_EQ(init("v0+v512", pointers), -1);
    EXPECT_EQ(capture.err(), "\nError in strinit: the number of variables in the expression is "
                             "limited to 512.\n");
    pointers.pop_back();
    // Dropping v512 leaves 512 names, exactly the limit, with v511 as the last. The index is 0, so
    // the refused call did not use one up.
    EXPECT_EQ(init("v0+v511", pointers), 0);
}

TEST_F(ParameterStrings, InvalidIndexesAreRefusedWithoutEndingTheRun) {
    // One object exists, so 0 is the one valid index: 1 lies just past the end, and -1 is what a
    // failed strinit returns.
    int index = init("x", {"x"});
    ASSERT_EQ(index, 0);
    capture.takeErr();
    int bad = -1, beyond = 1, one = 1, twice[] = {1, 1};
    double x = 1, result = 5;
    const std::string why = "No expression structure or spline has been created with this index\n";
    EXPECT_EQ(streval(&bad, &x, &result), 0);
    // The refusal overwrites the old value of 5 with 0, so a caller that ignores the status does
    // not compute with a stale result.
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(capture.takeErr(), "Call to streval with an invalid index -1\n" + why);
    EXPECT_EQ(strevald(&beyond, &one, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevald with an invalid index 1\n" + why);
    EXPECT_EQ(strevald2(&beyond, twice, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevald2 with an invalid index 1\n" + why);
    // The forms that take pointers refuse a bad index in the same way, and the message names the
    // function that was called.
    EXPECT_EQ(strevalv(&bad, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevalv with an invalid index -1\n" + why);
    EXPECT_EQ(strevalvd(&bad, &one, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevalvd with an invalid index -1\n" + why);
}

} // namespace
