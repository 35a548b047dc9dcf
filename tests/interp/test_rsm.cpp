// Response surfaces: the file format, the quadratic-form and polynomial models against their
// closed forms, and the refusals of bad files, handles, responses and axes.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// What rsmread hands out, released at the end of the test.
struct ReadSurface {
    // The starting values are ones the tests never expect from a read. In particular -9 differs
    // from the type -1 that a file without a type line gives, so a test can tell that rsmread
    // wrote the slot itself.
    int result = -1, factors = -1, responses = -1, type = -9;
    char** factorNames = nullptr;
    char** responseNames = nullptr;
    double*** matrices = nullptr;
    char** unusedNames = nullptr;
    char** unusedValues = nullptr;

    ReadSurface() = default;
    // The destructor frees raw arrays, so a copy would free the same memory a second time; tests
    // pass a ReadSurface by reference for that reason.
    ReadSurface(const ReadSurface&) = delete;
    ReadSurface& operator=(const ReadSurface&) = delete;
    // The factor and response names are freed by their counts, the unused inputs up to their null
    // slot, and the matrices through rsmfreemats, which is given the type and both counts. A test
    // must therefore leave these fields as rsmread set them. With nothing read, the name pointers
    // are still null and the helpers return at once.
    ~ReadSurface() {
        freeNames(factorNames, factors);
        freeNames(responseNames, responses);
        freeNullEnded(unusedNames);
        freeNullEnded(unusedValues);
        rsmfreemats(&type, &factors, &responses, matrices);
    }
    static void freeNames(char** names, int count) {
        if (!names) return;
        for (int i = 0; i < count; ++i) std::free(names[i]);
        std::free(names);
    }
    static void freeNullEnded(char** names) {
        if (!names) return;
        // No count is kept for the unused inputs, so the walk relies on the null pointer after the
        // last text, which the test on unused inputs checks.
        for (char** p = names; *p; ++p) std::free(*p);
        std::free(names);
    }
    // Copies the texts before the null slot, so that tests can compare whole vectors; a null array
    // gives an empty vector.
    std::vector<std::string> unused(char** texts) const {
        std::vector<std::string> out;
        for (char** p = texts; p && *p; ++p) out.emplace_back(*p);
        return out;
    }
};

class ResponseSurfaces : public kvntest::RuntimeTest {
  protected:
    // Messages quote the file's name, so the expected texts in the tests hold the default
    // surface.rsm. A second read in the same test overwrites the file of the first.
    void read(const std::string& text, ReadSurface& out, const std::string& name = "surface.rsm") {
        folder.write(name, text);
        readFile(name, out);
    }
    void readFile(const std::string& name, ReadSurface& out) {
        out.result = rsmread(name.c_str(), &out.factors, &out.responses, &out.factorNames,
                             &out.responseNames, &out.matrices, &out.unusedNames, &out.unusedValues,
                             &out.type);
    }
    // Returns the handle that rsminit gives, or -1 when it refuses the surface. The names and
    // matrices remain the property of the ReadSurface.
    int init(ReadSurface& in) {
        return rsminit(&in.type, &in.factors, &in.responses, in.matrices, in.factorNames,
                       in.responseNames);
    }
    // The handle of the surface of the file text; fails the test when it does not read.
    int surfaceOf(const std::string& text) {
        ReadSurface in;
        read(text, in);
        // A fatal assertion returns from its function without a value, which does not compile in
        // one that returns int. So this check records the failure, and the -1 below lets the
        // caller stop on its own assertion.
        EXPECT_EQ(in.result, 1) << capture.err();
        // The arrays read are freed as this function returns, while the handle goes on being
        // evaluated by the tests. They therefore depend on rsminit keeping its own copy of what it
        // is given.
        return in.result == 1 ? init(in) : -1;
    }

    // The order of these members matters: inFolder is built from the path of folder, so folder
    // must be declared first. Members are destroyed in reverse, so inFolder ends while the folder
    // object still exists.
    kvntest::TempFolder folder;
    kvntest::InFolder inFolder{folder.path()};
    kvntest::MessageCapture capture;
};

// Rows and columns stand for 1, x1 and x2. The 1 in the first row is the product of 1 and x1, the
// one in the last row that of x2 with itself, so y = x1 + x2^2. The matrix is not symmetric, so a
// derivative that took the row without the column would show.
const char kQuadratic[] = "Type of RSM: Second Order Response Surface\n"
                          "2 factor(s):\n"
                          "x1\n"
                          "x2\n"
                          "1 response variable(s):\n"
                          "y\n"
                          "START\n"
                          "0; 1; 0\n"
                          "0; 0; 0\n"
                          "0; 0; 1\n";

// One factor at order 3 has four coefficients, for 1, x, x^2 and x^3 in that order, so this is y =
// x^3.
const char kCubic[] = "Type of RSM: order : 3\n"
                      "1 factor(s):\n"
                      "x\n"
                      "1 response variable(s):\n"
                      "y\n"
                      "START\n"
                      "0\n0\n0\n1\n";

TEST_F(ResponseSurfaces, QuadraticFormOfTwoFactors) {
    ReadSurface in;
    read(kQuadratic, in);
    ASSERT_EQ(in.result, 1) << capture.err();
    EXPECT_EQ(capture.out(),
              "\nData read from file surface.rsm : 2 factor(s) and 1 response(s).\n");
    EXPECT_EQ(in.type, 2);
    EXPECT_EQ(in.factors, 2);
    EXPECT_EQ(in.responses, 1);
    EXPECT_STREQ(in.factorNames[1], "x2");
    EXPECT_STREQ(in.responseNames[0], "y");
    // The indexes are response, row and column, from 0, unlike the 1-based responses and axes of
    // the evaluation calls. This entry is the coefficient of x2^2.
    EXPECT_EQ(in.matrices[0][2][2], 1.0);
    int handle = init(in);
    // The first surface gets handle 0, so the test counts on a registry with no surface in it when
    // it starts.
    ASSERT_EQ(handle, 0);
    const double point[] = {3, 2};
    // Axis 2 is x2. At the point (3, 2) the value is 3 + 2^2 = 7, the slope along x2 is 2 * 2 = 4
    // and the second derivative is 2, whatever the point.
    int response = 1, axis = 2, axes[] = {2, 2};
    double value = 0, slope = 0, curvature = 0;
    EXPECT_EQ(rsmeval(&handle, &response, point, &value), 1);
    EXPECT_EQ(rsmevald(&handle, &response, &axis, point, &slope), 1);
    EXPECT_EQ(rsmevald2(&handle, &response, axes, point, &curvature), 1);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(slope, 4.0);
    EXPECT_EQ(curvature, 2.0);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(ResponseSurfaces, CubicOfOneFactor) {
    int handle = surfaceOf(kCubic);
    ASSERT_GE(handle, 0);
    // With one factor the point is a single number, so the address of x serves as the array of
    // coordinates. The results are 2^3 = 8, 3 * 2^2 = 12 and 6 * 2 = 12.
    const double x = 2;
    int response = 1, axis = 1, axes[] = {1, 1};
    double value = 0, slope = 0, curvature = 0;
    EXPECT_EQ(rsmeval(&handle, &response, &x, &value), 1);
    EXPECT_EQ(rsmevald(&handle, &response, &axis, &x, &slope), 1);
    EXPECT_EQ(rsmevald2(&handle, &response, axes, &x, &curvature), 1);
    EXPECT_EQ(value, 8.0);
    EXPECT_EQ(slope, 12.0);
    EXPECT_EQ(curvature, 12.0);
}

TEST_F(ResponseSurfaces, NumberOfNonConstantTerms) {
    // The count is the binomial of factors + order over order, less one for the constant: 2
    // factors at order 2 give 6 - 1 = 5, and 3 at order 3 give 20 - 1 = 19. No factors or order 0
    // leave just the constant, so 0. A negative argument gives -1, and so does a count too large
    // for an int, as for 1000 and 1000, while 2^30 terms still fit.
    struct Case {
        int factors, order, terms;
    } cases[] = {{2, 2, 5},       {3, 3, 19},  {1, 3, 3},   {0, 4, 0},
                 {4, 0, 0},       {-1, 2, -1}, {2, -1, -1}, {1, 1 << 30, 1 << 30},
                 {1000, 1000, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(rsmnterms(c.factors, c.order), c.terms) << c.factors << " " << c.order;
}

// ---------------------------------------------------------------------------------------
// Polynomials of order N in n factors against their analytic derivatives.

// Exponent vectors of the monomials of degree at most order, in the file's order: the
// non-decreasing factor sequences of length order (0 for none) in lexicographic order.
std::vector<std::vector<int>> monomials(int n, int order) {
    std::vector<std::vector<int>> sequences;
    std::vector<int> sequence;
    // The lambda calls itself, so it is held in a std::function that it captures by reference. It
    // extends one shared sequence and takes the last entry off again after each branch.
    std::function<void(int)> grow = [&](int lowest) {
        if (static_cast<int>(sequence.size()) == order) {
            sequences.push_back(sequence);
            return;
        }
        // Starting at the previous entry keeps a sequence non-decreasing, so a product of factors
        // appears once: 1,2 is built but 2,1 is not. For n = 2 and order 2 the sequences are 00,
        // 01, 02, 11, 12, 22, which stand for 1, x1, x2, x1^2, x1*x2 and x2^2.
        for (int k = lowest; k <= n; ++k) {
            sequence.push_back(k);
            grow(k);
            sequence.pop_back();
        }
    };
    grow(0);
    std::vector<std::vector<int>> exponents;
    for (const auto& s : sequences) {
        // The zeros of a sequence pad monomials of lower degree and are not counted; the sequence
        // 0,1,1 for two factors becomes the exponents (2, 0).
        std::vector<int> e(static_cast<size_t>(n), 0);
        for (int k : s)
            if (k > 0) ++e[static_cast<size_t>(k - 1)];
        exponents.push_back(e);
    }
    return exponents;
}

// d^(da + db) / dx_a^da dx_b^db of the polynomial, axes 0-based (db 0 when b is unused).
double analytic(const std::vector<std::vector<int>>& exponents, const std::vector<double>& c,
                const std::vector<double>& x, int a, int da, int b, int db) {
    double sum = 0;
    for (size_t t = 0; t < exponents.size(); ++t) {
        // A copy, because differentiating lowers the exponents and the caller uses the same table
        // for many points and axes.
        std::vector<int> e = exponents[t];
        double term = c[t];
        for (auto [axis, times] : {std::pair{a, da}, std::pair{b, db}}) {
            // One differentiation multiplies by the exponent and then lowers it: x^3 taken twice
            // gives the factors 3 and 2 and leaves x^1. Where the exponent is already 0 the term
            // becomes 0, and the negative power that follows leaves it 0 as long as that
            // coordinate is not zero.
            for (int k = 0; k < times; ++k) term *= e[static_cast<size_t>(axis)]--;
        }
        for (size_t i = 0; i < x.size(); ++i) term *= std::pow(x[i], e[i]);
        sum += term;
    }
    return sum;
}

// Writes one START block for each response, with a coefficient a line in the order of monomials.
// Seventeen significant digits bring a double back exactly, so the surface read has the same
// coefficients as the expected values are computed from.
std::string polynomialFile(int n, int order, const std::vector<std::vector<double>>& c) {
    std::string text = "Type of RSM: order : " + std::to_string(order) + "\n";
    text += std::to_string(n) + " factor(s):\n";
    for (int i = 0; i < n; ++i) text += "x" + std::to_string(i + 1) + "\n";
    text += std::to_string(c.size()) + " response variable(s):\n";
    for (size_t r = 0; r < c.size(); ++r) text += "y" + std::to_string(r + 1) + "\n";
    for (const auto& block : c) {
        text += "START\n";
        for (double v : block) text += kvn::format("%.17g\n", v);
    }
    return text;
}

// The margin is absolute near zero and relative for large values: 1e-11 for an expected 0, and
// 1e-9 for an expected 99. It allows for the different order in which the two sides add their
// terms.
void expectNear(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 1e-11 * (1.0 + std::fabs(want))) << what;
}

TEST_F(ResponseSurfaces, PolynomialsMatchAnalyticDerivatives) {
    // The seed is fixed, so a failure comes back with the same coefficients and points on the next
    // run.
    std::mt19937 random(20);
    std::uniform_real_distribution<double> spread(-1.5, 1.5);
    // The orders start at 3, as the quadratic forms up to second order have a test of their own.
    // Shapes with two responses show whether the blocks of the second one are found at the right
    // place.
    struct Shape {
        int n, order, responses;
    } shapes[] = {{1, 3, 1}, {2, 3, 2}, {3, 3, 1}, {2, 4, 1}, {3, 5, 2}, {4, 4, 1}, {1, 7, 1}};
    for (const Shape& shape : shapes) {
        auto exponents = monomials(shape.n, shape.order);
        // The list of monomials includes the constant, which rsmnterms leaves out.
        ASSERT_EQ(static_cast<int>(exponents.size()) - 1, rsmnterms(shape.n, shape.order));
        std::vector<std::vector<double>> c(static_cast<size_t>(shape.responses));
        for (auto& block : c)
            for (size_t t = 0; t < exponents.size(); ++t) block.push_back(spread(random));
        int handle = surfaceOf(polynomialFile(shape.n, shape.order, c));
        ASSERT_GE(handle, 0);
        // Response -1 asks for all responses in one call, with the results of one response after
        // those of another.
        int n = shape.n, all = -1;
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<double> x(static_cast<size_t>(n));
            for (double& v : x) v = spread(random);
            // For each response the gradient takes n slots and the second derivatives n * (n + 1)
            // / 2, one for each unordered pair of axes: 6 for three factors. The arrays must be
            // this large before the calls below, which get no size.
            std::vector<double> values(c.size()), grads(c.size() * n),
                hessians(c.size() * n * (n + 1) / 2);
            ASSERT_EQ(rsmeval(&handle, &all, x.data(), values.data()), 1);
            ASSERT_EQ(rsmevalalld(&handle, &all, x.data(), grads.data()), 1);
            ASSERT_EQ(rsmevalalld2(&handle, &all, x.data(), hessians.data()), 1);
            for (int r = 0; r < shape.responses; ++r) {
                const auto& cr = c[static_cast<size_t>(r)];
                std::string where = "n " + std::to_string(n) + " order " +
                                    std::to_string(shape.order) + " response " +
                                    std::to_string(r + 1);
                int response = r + 1;
                double single;
                ASSERT_EQ(rsmeval(&handle, &response, x.data(), &single), 1);
                // Equality is exact here, because asking for one response or for all of them must
                // give the same number to the last bit.
                EXPECT_EQ(single, values[static_cast<size_t>(r)]);
                expectNear(single, analytic(exponents, cr, x, 0, 0, 0, 0), where);
                // The first slot of this response's second derivatives. For n = 3 the second
                // response starts at 1 * 3 * 4 / 2 = 6; k then advances in step with the two axis
                // loops.
                size_t k = static_cast<size_t>(r) * n * (n + 1) / 2;
                for (int a = 0; a < n; ++a) {
                    int axis = a + 1;
                    ASSERT_EQ(rsmevald(&handle, &response, &axis, x.data(), &single), 1);
                    double want = analytic(exponents, cr, x, a, 1, 0, 0);
                    expectNear(single, want, where + " d" + std::to_string(axis));
                    EXPECT_EQ(grads[static_cast<size_t>(r * n + a)], single);
                    // Starting at a walks the upper triangle row by row, which is the order of the
                    // packed array: 11, 12, 13, 22, 23, 33 for three factors.
                    for (int b = a; b < n; ++b) {
                        int axes[] = {axis, b + 1}, swapped[] = {b + 1, axis};
                        want = a == b ? analytic(exponents, cr, x, a, 2, 0, 0)
                                      : analytic(exponents, cr, x, a, 1, b, 1);
                        ASSERT_EQ(rsmevald2(&handle, &response, axes, x.data(), &single), 1);
                        expectNear(single, want, where + " d2 " + std::to_string(b + 1));
                        EXPECT_EQ(hessians[k++], single);
                        double other;
                        ASSERT_EQ(rsmevald2(&handle, &response, swapped, x.data(), &other), 1);
                        // Swapping the two axes must not change even the last bit of a mixed
                        // derivative.
                        EXPECT_EQ(other, single);
                    }
                }
            }
        }
    }
}

// Up to second order every type is the quadratic form of the augmented point p: value
// p'Cp, gradient (C + C')p without its constant row, Hessian C + C'.
TEST_F(ResponseSurfaces, QuadraticFormsOfEveryType) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-2, 2);
    // Type -1 is a file without a type line, which is read as a quadratic form too.
    for (int type : {-1, 0, 1, 2}) {
        const int n = 3;
        std::vector<std::vector<double>> C(n + 1, std::vector<double>(n + 1));
        std::string text = type == 0   ? "Type of RSM: First Order Response Surface\n"
                           : type == 1 ? "Type of RSM: First Order Mix response Surface\n"
                           : type == 2 ? "Type of RSM: Second Order Response Surface\n"
                                       : "";
        text += "3 factor(s):\na\nb\nc\n1 response variable(s):\nr\nSTART\n";
        for (auto& row : C) {
            for (int j = 0; j <= n; ++j) {
                // The entries are drawn independently, so C is not symmetric and both C and its
                // transpose have to enter the derivatives.
                row[static_cast<size_t>(j)] = spread(random);
                text += kvn::format("%s%.17g", j ? " ; " : "", row[static_cast<size_t>(j)]);
            }
            text += "\n";
        }
        ReadSurface in;
        read(text, in);
        ASSERT_EQ(in.result, 1) << capture.err();
        EXPECT_EQ(in.type, type);
        int handle = init(in);
        const double x[] = {0.5, -1.25, 2.0};
        // The leading 1 is the constant's place, so factor a of the 1-based axes is also index a
        // of p and of C, without a shift.
        const double p[] = {1, x[0], x[1], x[2]};
        int response = 1;
        double value, want = 0;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) want += p[i] * C[i][j] * p[j];
        ASSERT_EQ(rsmeval(&handle, &response, x, &value), 1);
        expectNear(value, want, "value of type " + std::to_string(type));
        for (int a = 1; a <= n; ++a) {
            double slope, wantSlope = 0;
            for (int i = 0; i <= n; ++i) wantSlope += (C[a][i] + C[i][a]) * p[i];
            ASSERT_EQ(rsmevald(&handle, &response, &a, x, &slope), 1);
            expectNear(slope, wantSlope, "slope");
            for (int b = 1; b <= n; ++b) {
                int axes[] = {a, b};
                double curvature;
                ASSERT_EQ(rsmevald2(&handle, &response, axes, x, &curvature), 1);
                // The second derivative is one sum of two entries and does not depend on x, so
                // exact equality holds for either order of the axes.
                EXPECT_EQ(curvature, C[a][b] + C[b][a]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The file.

TEST_F(ResponseSurfaces, UnusedInputsEndWithAnEmptySlot) {
    ReadSurface in;
    // Three inputs are announced but one of the lines is no assignment, so two pairs remain and a
    // null slot ends them. The text also holds a comment line, a count with spaces around it, a
    // blank line before a name, words after a name, which are dropped, and separators with and
    // without spaces.
    read("Comment line\n"
         "Type of RSM: Second Order Response Surface\n"
         "3 unused input(s):\n"
         "speed = 12.5\n"
         "a line that is no assignment\n"
         "gear = 3\n"
         "  1   factor(s):\n"
         "\n"
         "   torque   extra words\n"
         "1 response variable(s):\n"
         "efficiency\n"
         "START\n"
         "1;2\n"
         "3 ; 4\n",
         in);
    ASSERT_EQ(in.result, 1) << capture.err();
    EXPECT_EQ(in.unused(in.unusedNames), (std::vector<std::string>{"speed", "gear"}));
    EXPECT_EQ(in.unused(in.unusedValues), (std::vector<std::string>{"12.5", "3"}));
    EXPECT_STREQ(in.factorNames[0], "torque");
    EXPECT_STREQ(in.responseNames[0], "efficiency");
    EXPECT_EQ(in.matrices[0][1][0], 3.0);
}

TEST_F(ResponseSurfaces, CarriageReturnsEndLines) {
    std::string text = kQuadratic;
    // The insertion moves the line feed to at + 1, so the search goes on at at + 2; a step of one
    // would find the same line feed again without end.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, "\r");
    int handle = surfaceOf(text);
    const double point[] = {3, 2};
    // All responses are asked for, but the surface has one, so a single double has room for the
    // result.
    int response = -1;
    double value = 0;
    ASSERT_EQ(rsmeval(&handle, &response, point, &value), 1);
    EXPECT_EQ(value, 7.0);
}

// A byte-order mark at the start of the file is read as nothing: the type line that follows
// it begins the file.
TEST_F(ResponseSurfaces, AByteOrderMarkAtTheStartIsReadAsNothing) {
    ReadSurface in;
    read("\xEF\xBB\xBF" + std::string(kQuadratic), in);
    ASSERT_EQ(in.result, 1) << capture.err();
    EXPECT_EQ(in.type, 2);
    EXPECT_EQ(GetTableFormat("surface.rsm"), KVN_TABLE_RSM);
}

TEST_F(ResponseSurfaces, NameIsExpandedAsForTables) {
    folder.write("surface.rsm", kQuadratic);
    setenv("KVN_RSM_FOLDER", folder.path().c_str(), 1);
    ReadSurface in;
    // The name has both a variable and a backslash, so the file opens only if the variable is
    // replaced and the backslash is read as a slash.
    readFile("$KVN_RSM_FOLDER\\surface.rsm", in);
    // Taken out before the checks, so that the variable does not reach later tests in the same
    // process.
    unsetenv("KVN_RSM_FOLDER");
    EXPECT_EQ(in.result, 1) << capture.err();
    EXPECT_EQ(GetTableFormat("surface.rsm"), KVN_TABLE_RSM);
}

TEST_F(ResponseSurfaces, TypeLinesOfNoKnownFormLeaveTheTypeAlone) {
    ReadSurface in;
    // The cubic file is appended without its first line, so the type can come from these three
    // lines alone. The first sets order 3; the second has no known form and the third begins with
    // '#', and neither may change it.
    read(std::string("Type of RSM: order : 3\nType of RSM: Third Order\n# Type of RSM: "
                     "Second Order Response Surface\n") +
             (kCubic + std::string(kCubic).find('\n') + 1),
         in);
    ASSERT_EQ(in.result, 1) << capture.err();
    EXPECT_EQ(in.type, 3);
}

TEST_F(ResponseSurfaces, BadFilesAreRefused) {
    // The pieces build files for one factor, whose matrix has two rows of two numbers. The variant
    // with two responses therefore needs exactly two blocks: three are too many, and one is too
    // few.
    const std::string head = "Type of RSM: Second Order Response Surface\n1 factor(s):\nx\n";
    const std::string one = head + "1 response variable(s):\ny\n";
    const std::string two = head + "2 response variable(s):\ny\nz\n";
    const std::string block = "START\n1;2\n3;4\n";
    // The last two cases, a file without a matrix and an empty one, are refused without any
    // message. The order 2000000000 is a valid number by itself, but with two factors it means
    // about 2e18 coefficients, so it is the count of terms that is refused.
    struct Case {
        std::string text, err;
    } cases[] = {
        {two + block + block + block, "\nResponses undefined or more matrices than responses.\n"},
        {head + block, "\nResponses undefined or more matrices than responses.\n"},
        {"1 response variable(s):\ny\n" + block,
         "\nFactors undefined before a quadratic matrix in 'surface.rsm'.\n"},
        {two + block, "\nOnly 1 matrices for 2 responses in 'surface.rsm'.\n"},
        {one + "START\n1;2\n", "\nAn error occurs while reading quadratic matrix in "
                               "'surface.rsm'.\n"},
        {one + "START\n1;2\n3 4\n", "Bad number format for quadratic matrix\n"},
        {one + "START\n1;2\n3;\n", "Bad number format for quadratic matrix\n"},
        {one + "START\n1;2\nnan;4\n", "Bad number format for quadratic matrix\n"},
        {one + "START\n1;inf\n3;4\n", "Bad number format for quadratic matrix\n"},
        {one + "2 levels:\n" + block, "\nread_error\n"},
        {one + block + "1 response variable(s):\ny\n", "Multi definition of Responses"},
        {one + "1 factor(s):\nx\n" + block, "Multi definition of Factors"},
        {one + block + "Type of RSM: order : 3\n",
         "\nType of RSM given after a quadratic matrix in 'surface.rsm'.\n"},
        {"Type of RSM: order : -3\n",
         "\nInvalid order in line 'Type of RSM: order : -3' of 'surface.rsm'.\n"},
        {"-1 factor(s):\n", "\nInvalid count in line '-1 factor(s):' of 'surface.rsm'.\n"},
        {"99999999999999999999 response variable(s):\n",
         "\nInvalid count in line '99999999999999999999 response variable(s):' of "
         "'surface.rsm'.\n"},
        {"Type of RSM: order : 2000000000\n2 factor(s):\na\nb\n1 response variable(s):\ny\n"
         "START\n1\n",
         "\nToo many coefficients for 2 factor(s) and order 2000000000 in 'surface.rsm'.\n"},
        {"3 factor(s):\na\n\nb\n", "\nError occured while reading factor names.\n"},
        {head + "2 response variable(s):\ny\n", "\nError occured while reading response names.\n"},
        {"2 unused input(s):\na = 1\n", "\nError occured while reading unused input names.\n"},
        {one, ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        ReadSurface in;
        read(c.text, in);
        EXPECT_EQ(in.result, 0) << c.text;
        // The messages are taken in each round, so a case is compared with its own text and not
        // with what earlier ones left.
        EXPECT_EQ(capture.takeErr(), c.err) << c.text;
        // A refused read hands out no arrays, even when the fault comes after names or a whole
        // matrix were read, so a caller has nothing to free.
        EXPECT_EQ(in.matrices, nullptr);
        EXPECT_EQ(in.factorNames, nullptr);
        EXPECT_EQ(in.unusedNames, nullptr);
    }
    // The line that sums up the data read belongs to successful reads, so none of the cases may
    // have printed it.
    EXPECT_EQ(capture.out(), "");
}

TEST_F(ResponseSurfaces, MissingFile) {
    ReadSurface in;
    readFile("nowhere.rsm", in);
    EXPECT_EQ(in.result, 0);
    EXPECT_EQ(capture.err(), "\nUnable to open 'nowhere.rsm'.\n");
}

// ---------------------------------------------------------------------------------------
// The registry.

TEST_F(ResponseSurfaces, BadHandlesResponsesAndAxesAreRefused) {
    int handle = surfaceOf(kQuadratic);
    ASSERT_EQ(handle, 0);
    // Drops what the setup may have printed, so that the first case compares its own message
    // alone.
    capture.takeErr();
    const double point[] = {1, 1};
    double result[6];
    // The surface has two factors and one response, so the valid responses are 1 and -1 for all,
    // and the valid axes 1 and 2. Each case breaks one argument and keeps the others valid, so the
    // message shows which check refused it.
    int bad = 7, negative = -1, one = 1, zero = 0, two = 2, three = 3, all = -1;
    int axesBadFirst[] = {0, 1}, axesBadSecond[] = {1, 3}, axes[] = {1, 2};
    struct Case {
        // The calls are stored and run later in the loop; they capture by reference, so the
        // handles and arrays above must outlive the table.
        std::function<int()> call;
        std::string err;
    } cases[] = {
        {[&] { return rsmeval(&bad, &one, point, result); },
         "\n\nCall to rsmeval with invalid index 7\n"},
        {[&] { return rsmevald(&negative, &one, &one, point, result); },
         "\n\nCall to rsmevald with invalid index -1\n"},
        {[&] { return rsmevald2(&bad, &one, axes, point, result); },
         "\n\nCall to rsmevald2 with invalid index 7\n"},
        {[&] { return rsmevalalld(&bad, &one, point, result); },
         "\n\nCall to rsmevalalld with invalid index 7\n"},
        {[&] { return rsmevalalld2(&bad, &one, point, result); },
         "\n\nCall to rsmevalalld2 with invalid index 7\n"},
        {[&] { return rsmeval(&handle, &zero, point, result); },
         "\n\nCall to rsmeval with invalid response index 0\n"},
        {[&] { return rsmevald(&handle, &two, &one, point, result); },
         "\n\nCall to rsmevald with invalid response index 2\n"},
        {[&] { return rsmevald2(&handle, &zero, axes, point, result); },
         "\n\nCall to rsmevald2 with invalid response index 0\n"},
        {[&] { return rsmevalalld(&handle, &zero, point, result); },
         "\n\nCall to rsmevalalld with invalid response index 0\n"},
        {[&] { return rsmevalalld2(&handle, &two, point, result); },
         "\n\nCall to rsmevalalld2 with invalid response index 2\n"},
        {[&] { return rsmevald(&handle, &all, &zero, point, result); },
         "\n\nCall to rsmevald with invalid axis direction 0\n"},
        {[&] { return rsmevald(&handle, &one, &three, point, result); },
         "\n\nCall to rsmevald with invalid axis direction 3\n"},
        {[&] { return rsmevald2(&handle, &one, axesBadFirst, point, result); },
         "\n\nCall to rsmevald2 with invalid first axis direction 0\n"},
        {[&] { return rsmevald2(&handle, &one, axesBadSecond, point, result); },
         "\n\nCall to rsmevald2 with invalid second axis direction 3\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.err;
        EXPECT_EQ(capture.takeErr(), c.err);
    }
}

TEST_F(ResponseSurfaces, FreedRecordsAreRefusedAndReused) {
    // The two surfaces take handles 0 and 1. Freeing the first must leave the second usable under
    // its old handle.
    int first = surfaceOf(kQuadratic);
    int second = surfaceOf(kCubic);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    rsmfree(&first);
    capture.takeErr();
    const double point[] = {3, 2};
    int one = 1;
    double value;
    EXPECT_EQ(rsmeval(&first, &one, point, &value), 0);
    // Freeing a handle again is refused with a message, as evaluating it is; the expected text
    // below holds both messages in the order of the calls.
    rsmfree(&first);
    EXPECT_EQ(capture.takeErr(), "\n\nCall to rsmeval with invalid index 0\n"
                                 "\n\nCall to rsmfree with invalid index 0\n");
    // The next surface takes the freed place, so an old copy of handle 0 would now reach this new
    // surface.
    EXPECT_EQ(surfaceOf(kQuadratic), 0);
    // The cubic has one factor, so the point starts at the second coordinate, 2, and the value is
    // 2^3 = 8.
    EXPECT_EQ(rsmeval(&second, &one, point + 1, &value), 1);
    EXPECT_EQ(value, 8.0);
}

TEST_F(ResponseSurfaces, InitRefusesMatricesThatAreNotThere) {
    // One factor at type 2 needs a matrix of two rows by two columns. The refused calls leave out
    // the matrices, leave out a row, give no responses or give the type -2.
    int type = 2, factors = 1, responses = 1, none = 0, badType = -2;
    double row0[] = {0, 1}, row1[] = {0, 0};
    double* rows[] = {row0, row1};
    double* missingRow[] = {row0, nullptr};
    double** blocks[] = {rows};
    double** partial[] = {missingRow};
    EXPECT_EQ(rsminit(&type, &factors, &responses, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(rsminit(&type, &factors, &responses, partial, nullptr, nullptr), -1);
    EXPECT_EQ(rsminit(&type, &factors, &none, blocks, nullptr, nullptr), -1);
    EXPECT_EQ(rsminit(&badType, &factors, &responses, blocks, nullptr, nullptr), -1);
    std::string once = "\nUnable to initialize response surface.\n";
    EXPECT_EQ(capture.err(), once + once + once + once);
    // The names may be null, as this call succeeds without them. Its handle is 0, so the four
    // refused calls have taken no place in the registry.
    EXPECT_EQ(rsminit(&type, &factors, &responses, blocks, nullptr, nullptr), 0);
}

} // namespace
