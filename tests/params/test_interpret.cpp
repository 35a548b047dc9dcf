// Parameter strings: expressions, table files and response-surface files behind one index,
// and the messages of the texts that are neither.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <string>
#include <vector>

namespace {

class ParameterStrings : public kvntest::RuntimeTest {
  protected:
    // strinit with linear interpolation, hold at both ends of every axis and no check flag.
    int init(const std::string& text, std::vector<const char*> names, int dimension = 0,
             int interpolation = 2, int extra = 0) {
        int n = static_cast<int>(names.size());
        std::vector<int> indicators(16, 2), modes(16, 1);
        std::vector<double> slopes(16, 0.0);
        return strinit(text.c_str(), &dimension, names.data(), &n, &interpolation,
                       indicators.data(), modes.data(), slopes.data(), &extra);
    }

    kvntest::TempFolder folder;
    kvntest::InFolder inFolder{folder.path()};
    kvntest::MessageCapture capture;
};

const char kSurface[] = "Type of RSM: Second Order Response Surface\n"
                        "2 factor(s):\nx1\nx2\n"
                        "1 response variable(s):\ny\n"
                        "START\n0; 1; 0\n0; 0; 0\n0; 0; 1\n";

TEST_F(ParameterStrings, ExpressionOfOneInput) {
    int index = init("2*x+1", {"x"});
    ASSERT_EQ(index, 0);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    const double x = 3;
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
    EXPECT_EQ(strevalv(&index, &x, &y, &value), 1);
    EXPECT_EQ(strevalvd(&index, &second, &x, &y, &slope), 1);
    EXPECT_EQ(value, 18.0);
    EXPECT_EQ(slope, 9.0);
    const double point[] = {x, y};
    EXPECT_EQ(strevald2(&index, cross, point, &value), 1);
    EXPECT_EQ(value, 6.0);
}

TEST_F(ParameterStrings, ResponseSurfaceFile) {
    folder.write("surface.rsm", kSurface);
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
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(slope, 4.0);
    EXPECT_EQ(curvature, 2.0);
}

TEST_F(ParameterStrings, ResponseSurfacesThatCannotServeAreRefused) {
    std::string two = kSurface;
    two.replace(two.find("1 response variable(s):\ny\n"), 26, "2 response variable(s):\ny\nz\n");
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
    for (int i = 0; i < 513; ++i) names.push_back("v" + std::to_string(i));
    std::vector<const char*> pointers;
    for (const auto& name : names) pointers.push_back(name.c_str());
    EXPECT_EQ(init("v0+v512", pointers), -1);
    EXPECT_EQ(capture.err(), "\nError in strinit: the number of variables in the expression is "
                             "limited to 512.\n");
    pointers.pop_back();
    EXPECT_EQ(init("v0+v511", pointers), 0);
}

TEST_F(ParameterStrings, InvalidIndexesAreRefusedWithoutEndingTheRun) {
    int index = init("x", {"x"});
    ASSERT_EQ(index, 0);
    capture.takeErr();
    int bad = -1, beyond = 1, one = 1, twice[] = {1, 1};
    double x = 1, result = 5;
    const std::string why = "No expression structure or spline has been created with this index\n";
    EXPECT_EQ(streval(&bad, &x, &result), 0);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(capture.takeErr(), "Call to streval with an invalid index -1\n" + why);
    EXPECT_EQ(strevald(&beyond, &one, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevald with an invalid index 1\n" + why);
    EXPECT_EQ(strevald2(&beyond, twice, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevald2 with an invalid index 1\n" + why);
    EXPECT_EQ(strevalv(&bad, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevalv with an invalid index -1\n" + why);
    EXPECT_EQ(strevalvd(&bad, &one, &x, &result), 0);
    EXPECT_EQ(capture.takeErr(), "Call to strevalvd with an invalid index -1\n" + why);
}

} // namespace
