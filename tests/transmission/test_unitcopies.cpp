// Every type whose calculation works in SI units on ports and states that the store holds in
// user units (rev/min, degree, mm): it computes on copies, so after any number of calls each
// input and state slot holds, bit for bit, what it held before. A slot converted in place and
// back would drift in its last bit for about one value in five (0.37 rev/min becomes
// 0.37000000000000005), and a slot called a million times would wander.
#include "drvcue0a.h"
#include "drvelmt0a.h"
#include "drvms0a.h"
#include "emdblm01.h"
#include "emddcpe01.h"
#include "emddpt01.h"
#include "emdrpt01.h"
#include "emdsmpetcc01.h"
#include "fr1r000.h"
#include "gearbox.h"
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "rl04.h"
#include "rsd00.h"
#include "rspr3.h"
#include "trsy0a.h"
#include "trsy0b.h"
#include "trty01c.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using geartest::GearPair;
using geartest::Idle;
using geartest::IdleGear;
using geartest::Teeth;

// The calculation and check functions take the instance number by pointer. At namespace scope it
// has one address for the whole run, so the lambdas can use &kInstance without capturing it.
const int kInstance = 1;
// Marks an input that the test must not write. NaN equals nothing, itself included, so the test
// loop looks for it with std::isnan and not with ==.
constexpr double kFixed = std::numeric_limits<double>::quiet_NaN();

// One input argument of a calculation: a port or state slot moved about its base value before
// each call, or left as it is (kFixed); span slots from it for a port that reads a block.
struct Input {
    // Points into the object that Converter::owner keeps alive and owns nothing itself. That
    // object must therefore stay where it is on the heap once the list is built.
    double* slot;
    // The movement is a factor, not an offset: base 600 gives values between 594 and 606. A base
    // of 0 would stay 0 in every call, so give a new input a value other than zero.
    double base;
    // Number of doubles compared after a call. The test writes slot[0] alone, and only if base is
    // not kFixed, so a block with a span above 1 is compared whole but not varied whole.
    int span = 1;
};

// A checked instance: its inputs and one calculation with the evaluation's flag and time.
struct Converter {
    // The number of entries must equal what declaredInputs finds for the type. A block such as
    // gearData is one entry here whatever its span.
    std::vector<Input> inputs;
    // The test passes the evaluation phase as flag. Calculations that take neither flag nor time
    // leave these parameters unnamed.
    std::function<void(int flag, double t)> calc;
    // A shared_ptr<void> still destroys the object as the type it was made with, so fixtures of
    // unrelated types, local structs included, fit in one member.
    std::shared_ptr<void> owner; // what the slots and blocks live in
};

// The blocks and the ports of a type of the library, the ports in the calculation's argument
// order.
struct Blocks {
    // Zeroed, so a case sets only the entries it needs. TRTY01C writes rp[31], so this array can't
    // be made shorter.
    double rp[32] = {};
    int ip[16] = {};
    double rs[32] = {};
    int is[32] = {};
    // Owns the characters that tp points to. A short string may keep them inside the string
    // object, so copying or moving a Blocks would leave the pointers in tp on the old object; the
    // cases hold it by shared_ptr and never copy it.
    std::string texts[4];
    char* tp[4] = {};
    // The ports and states. The index is the position in the calculation's argument list after the
    // instance number, so v[3] is the fourth of them.
    double v[32] = {};
    // k must be 0 to 3 and isn't checked. The pointer is taken after the assignment, because
    // assigning can move the string's buffer; entries of tp that are never set stay null.
    void text(int k, const char* value) {
        texts[k] = value;
        tp[k] = texts[k].data();
    }
};

// Deduces the fixture's type from the first argument and erases it in Converter::owner. The caller
// passes its shared_ptr by copy, so the addresses already taken for the input list still point
// into the same object.
template <class Fixture>
Converter made(std::shared_ptr<Fixture> fixture, std::vector<Input> in,
               std::function<void(int, double)> calc) {
    return Converter{std::move(in), std::move(calc), std::move(fixture)};
}

// The input arguments that the type's calculation (or, for "TYPE outputs", its output
// function) declares in the model descriptions' type library: the kind 'in'.
int declaredInputs(const std::string& name) {
    // "TRGT00C outputs" is split into type "TRGT00C" and the line key "  outputs "; a plain
    // "TRGT00C" is searched with "  calc ". The size test comes first because size() is unsigned
    // and the subtraction would wrap for a name shorter than the suffix.
    const std::string suffix = " outputs";
    const bool outputs = name.size() > suffix.size() &&
                         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string type = outputs ? name.substr(0, name.size() - suffix.size()) : name;
    const std::string key = outputs ? "  outputs " : "  calc ";
    // KVN_SOURCE_DIR has to be a string literal, as it is joined to the path at compile time. If
    // the file doesn't open, the loop never runs and the result is -1.
    std::ifstream library(KVN_SOURCE_DIR "/models/library.kvn");
    std::string line;
    bool found = false;
    while (std::getline(library, line)) {
        // The header must be the name alone or the name followed by a space, so a longer type name
        // that begins with the same letters doesn't match. rfind(text, 0) == 0 tests for a prefix.
        if (line == "type " + type || line.rfind("type " + type + " ", 0) == 0) {
            found = true;
        } else if (found && line.rfind("type ", 0) == 0) {
            // The next type's header ends the search. Without this stop, a type that lacks the
            // wanted line would be given the count of a later type.
            break;
        } else if (found && line.rfind(key, 0) == 0) {
            // Splits the rest of the line at commas. "in, out, in*3" gives 1 + 0 + 3 = 4.
            std::stringstream kinds(line.substr(key.size()));
            std::string kind;
            int count = 0;
            while (std::getline(kinds, kind, ',')) {
                // A blank after a comma would make the comparisons below fail, so leading blanks
                // go first. Trailing blanks are kept, and "in " would not count.
                kind.erase(0, kind.find_first_not_of(' '));
                // The whole word must match, so a kind such as "inout" adds nothing here, nor in
                // the next test, which wants the asterisk.
                if (kind == "in") ++count;
                // "in*3" stands for three arguments: the text after the third character is the
                // number. std::stoi throws if no digits follow the asterisk.
                if (kind.rfind("in*", 0) == 0) count += std::stoi(kind.substr(3));
            }
            return count;
        }
    }
    // Reached if the type or its line isn't found. No list has a size of -1, so the test's
    // assertion fails instead of passing with nothing compared.
    return -1;
}

// Builds the calculation case for a gear pair, with 8 inputs, or 9 when second is true. The
// partner's gearData enters as one fixed block of 7 values: it is compared after the call but not
// varied.
Converter gearPair(bool second) {
    struct Fixture {
        explicit Fixture(bool second) : pair(second) {}
        Teeth partner;
        GearPair pair;
        // These values are what check receives. The first call then replaces them with values near
        // the bases in the list below, such as 610 in place of 600 for y[1].
        double y[3] = {0.01, 600.0, 30.0}, d[3] = {};
    };
    auto f = std::make_shared<Fixture>(second);
    f->partner.check();
    f->pair.ip[0] = 2; // compliant: the mesh states are read
    f->pair.check(f->y);
    GearPair& p = f->pair;
    std::vector<Input> in = {{&p.v, 2.7},           {f->partner.gearData, kFixed, 7},
                             {&p.portSpeed, 600.0}, {&p.torqueA, 10.3},
                             {&p.torqueB, -4.1},    {&f->y[0], 0.013},
                             {&f->y[1], 610.0},     {&f->y[2], 37.0}};
    // Goes last because the list follows the argument order of the calculation. Only the variant
    // built with second == true has this input, and adding it to the other would break the count
    // against the library.
    if (second) in.push_back({&p.secondForce, 52.0});
    return made(f, in, [f](int, double) { f->pair.calc(f->partner.gearData, f->y, f->d); });
}

// Tests the output function alone. It isn't given gearData, so no partner is built, and it has two
// inputs: y goes in whole, but only y[1] is varied and compared.
Converter gearPairOutputs(bool second) {
    struct Fixture {
        explicit Fixture(bool second) : pair(second) {}
        GearPair pair;
        double y[3] = {0.01, 600.0, 30.0};
    };
    auto f = std::make_shared<Fixture>(second);
    f->pair.ip[0] = 2;
    f->pair.check(f->y);
    return made(f, {{&f->pair.v, 2.7}, {&f->y[1], 610.0}},
                [f](int, double) { f->pair.outputs(f->y); });
}

// Same scheme as gearPair for the idle gears: 9 inputs, or 10 for kind D. The compliant setting is
// at ip[2] here, whereas the gear pair has it at ip[0].
Converter idleGear(Idle kind) {
    struct Fixture {
        explicit Fixture(Idle kind) : gear(kind) {}
        Teeth partner;
        IdleGear gear;
        double y[3] = {0.01, 600.0, 30.0}, d[3] = {};
    };
    auto f = std::make_shared<Fixture>(kind);
    f->partner.check();
    f->gear.ip[2] = 2; // compliant
    f->gear.check(f->y);
    IdleGear& g = f->gear;
    std::vector<Input> in = {{&g.v, 2.7},
                             {f->partner.gearData, kFixed, 7},
                             {&g.portSpeed, -610.0},
                             {&g.shaftSpeed, 370.0},
                             {&g.shaftTorqueIn, 8.3},
                             {&g.gearTorque, 11.9},
                             {&f->y[0], 0.013},
                             {&f->y[1], 610.0},
                             {&f->y[2], 37.0}};
    // Only kind D has the second force; for A and B the entry would make the list one longer than
    // the 9 listed above.
    if (kind == Idle::D) in.push_back({&g.secondForce, 52.0});
    return made(f, in, [f](int flag, double) {
        // IdleGear::calc has no flag parameter, so the phase has to be stored in the fixture
        // before the call. Without this line the phase chosen by the test would never get to it.
        f->gear.flag = flag;
        f->gear.calc(f->partner.gearData, f->y, f->d);
    });
}

// type is both the label in failure messages and the name looked up in the library. make delays
// the construction until the test reaches the case, when the table files have already been
// written.
struct Case {
    const char* type;
    std::function<Converter()> make;
};

// The cases with a check share one order: fill the parameter blocks, run check, list the inputs,
// then wrap the calculation. Indices of v missing from a list are arguments not watched as inputs;
// in RSD00 those are v[0] and v[4] to v[6]. The blocks live as long as the case, so whatever a
// calculation keeps in rs and is carries over to its next call.
std::vector<Case> cases() {
    return {
        {"RSD00",
         [] {
             auto b = std::make_shared<Blocks>();
             b->rp[0] = 2.0;
             b->rp[1] = 0.05;
             rsd00_check(&kInstance, b->rp, b->is, &b->v[3]);
             // A raw pointer used only to build the list. The lambda captures the shared_ptr and
             // takes its own pointer from it, so the blocks can't go away while the calculation
             // can still be called.
             double* v = b->v;
             return made(b, {{&v[1], 370.0}, {&v[2], -123.4}, {&v[3], 12.7}}, [b](int, double) {
                 double* v = b->v;
                 rsd00_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], b->rp,
                            b->is);
             });
         }},
        {"RL04",
         [] {
             auto b = std::make_shared<Blocks>();
             // offset (degree), inertia, viscous (per rev/min), Coulomb and stiction torques
             const double rp[] = {10.0, 0.5, 0.001, 2.0, 3.0};
             // Overwrites the first five entries; the other entries of rp stay 0.
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 2;
             rl04_check(&kInstance, b->rp, b->ip, b->rs, b->is, &b->v[1], &b->v[3]);
             double* v = b->v;
             return made(b, {{&v[0], 15.3}, {&v[1], 370.0}, {&v[3], 47.3}, {&v[5], 4.1}},
                         [b](int, double) {
                             double* v = b->v;
                             rl04_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                       &v[7], &v[8], &v[9], &v[10], b->rp, b->ip, b->rs, b->is);
                         });
         }},
        {"FR1R000",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {20.0, 0.3, 100.0, 5.0};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 1;
             b->ip[1] = 1;
             fr1r000_check(&kInstance, b->rp, b->ip, b->rs, b->is);
             double* v = b->v;
             return made(b, {{&v[1], 3.7}, {&v[2], 0.63}}, [b](int, double) {
                 double* v = b->v;
                 fr1r000_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], b->rp, b->ip, b->rs, b->is);
             });
         }},
        {"EMDBLM01",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {20.0, 0.1, 0.004, 2e-3};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 4;
             b->ip[1] = 1;
             b->ip[2] = 1;
             // The text is a number here and not the name of one of the tables that the test
             // writes.
             b->text(0, "0.05");
             double* v = b->v;
             // check receives v[8], v[11] and v[17], the same slots as the last three entries of
             // the list. They are still 0 at this point and get their values near the bases in the
             // first call.
             emdblm01_check(&kInstance, b->rp, b->ip, b->tp, b->is, &v[8], &v[11], &v[17]);
             return made(b,
                         {{&v[0], 11.3},
                          {&v[1], -4.7},
                          {&v[2], 2.9},
                          {&v[4], 1370.0},
                          {&v[5], 37.0},
                          {&v[6], -12.3},
                          {&v[8], 3.7},
                          {&v[11], -1.9},
                          {&v[17], 1.3}},
                         [b](int, double) {
                             double* v = b->v;
                             emdblm01_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                           &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                           &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19],
                                           &v[20], &v[21], &v[22], &v[23], &v[24], b->rp, b->ip,
                                           b->tp, b->is);
                         });
         }},
        {"EMDSMPETCC01",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {100.0, 0.05, 0.5e-3, 0.3e-3, 0.8e-3, 0.05, 1e-3, 1e-3};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 1;
             b->ip[1] = 4;
             double* v = b->v;
             emdsmpetcc01_check(&kInstance, b->rp, b->ip, b->rs, b->is, &v[11], &v[14]);
             return made(b,
                         {{&v[0], 1.3},
                          {&v[1], 20.7},
                          {&v[2], 1370.0},
                          {&v[5], 100.0},
                          {&v[6], 12.0},
                          {&v[11], 0.3},
                          {&v[14], 1.7}},
                         [b](int flag, double) {
                             double* v = b->v;
                             // The function takes the flag by pointer. &flag is the lambda's own
                             // copy, so a write through it would not change the phase the test
                             // uses.
                             emdsmpetcc01_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                               &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                               &v[13], &v[14], &v[15], &v[16], b->rp, b->ip, b->rs,
                                               b->is, &flag);
                         });
         }},
        {"DRVCUE0A",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {1.0, 500.0, 2.0, 0.25};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 1;
             // These two texts name table files that the test writes into its temporary folder, so
             // the names here and there must stay the same.
             b->text(0, "maximum");
             b->text(1, "minimum");
             drvcue0a_check(&kInstance, b->rp, b->ip, b->tp, b->rs, b->is);
             double* v = b->v;
             return made(
                 b, {{&v[2], 0.4}, {&v[3], 0.2}, {&v[4], 1370.0}, {&v[6], 300.0}, {&v[7], -5.3}},
                 [b](int flag, double t) {
                     double* v = b->v;
                     // Takes both flag and time by pointer. The time is the same t that the test
                     // gives to the phase script before the call.
                     drvcue0a_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                   &v[7], b->rp, b->ip, b->tp, b->rs, b->is, &flag, &t);
                 });
         }},
        {"DRVMG2A",
         [] {
             // Uses the Gearbox fixture with its own named ports and blocks instead of Blocks. Its
             // check runs before the input list is built.
             auto box = std::make_shared<kvntest::Gearbox>();
             box->check();
             // -300 * 4 * 2.1 is -2520, so primary has its base at -2517, 3 away from it. The
             // inputs move independently, primary by up to about 25 either way, so the distance of
             // 3 holds for the bases and not in the calls.
             const double locked = -300.0 * 4.0 * 2.1;
             return made(box,
                         {{&box->command, 2.0},
                          {&box->axleSpeed, 300.0},
                          {&box->inputTorque, 30.0},
                          {&box->gearboxTorque, 50.0},
                          {&box->primary, locked + 3.0}},
                         [box](int flag, double) {
                             kvntest::Gearbox& g = *box;
                             drvmg2a_calc(&kInstance, &g.command, &g.axleTorque, &g.axleSpeed,
                                          &g.inputTorque, &g.lostPower, &g.gearboxTorque,
                                          &g.primary, &g.primaryDerivative, &g.outputSpeed,
                                          &g.couplingTorque, &g.gearboxEfficiency, g.rp, g.ip, g.tp,
                                          g.is, &flag);
                         });
         }},
        {"EMDDPT01",
         [] {
             auto b = std::make_shared<Blocks>();
             // This type and EMDRPT01 take nothing but the seven slots v[0] to v[6], so there are
             // no parameters to fill and no check to run.
             double* v = b->v;
             return made(
                 b, {{&v[0], 37.3}, {&v[4], 3.1}, {&v[5], -1.2}, {&v[6], -1.9}}, [b](int, double) {
                     double* v = b->v;
                     emddpt01_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
                 });
         }},
        {"EMDRPT01",
         [] {
             auto b = std::make_shared<Blocks>();
             double* v = b->v;
             return made(
                 b, {{&v[0], 37.3}, {&v[4], 3.1}, {&v[5], -1.2}, {&v[6], 0.7}}, [b](int, double) {
                     double* v = b->v;
                     emdrpt01_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
                 });
         }},
        {"DRVELMT0A",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {0.05, 60000.0, 250.0, 0.9, 9000.0};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 2;
             b->ip[1] = 1;
             b->ip[2] = 2;
             double* v = b->v;
             // No text is set in this case, so tp goes in as null pointers, both here and in the
             // calculation.
             drvelmt0a_check(&kInstance, b->rp, b->ip, b->tp, b->is, &v[2]);
             return made(b,
                         {{&v[1], 7.7},
                          {&v[2], 37.0},
                          {&v[4], 1370.0},
                          {&v[5], 41.0},
                          {&v[7], 300.0},
                          {&v[8], -3.3}},
                         [b](int flag, double) {
                             double* v = b->v;
                             drvelmt0a_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                            &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                            b->rp, b->ip, b->tp, b->is, &flag);
                         });
         }},
        {"DRVMS0A",
         [] {
             auto b = std::make_shared<Blocks>();
             double* v = b->v;
             const double masses[] = {2.3, 0.37, 0.51, 0.013};
             // The masses go into v[0], v[2], v[4] and v[6]; the odd slots between them are other
             // arguments. They are set before check, which is handed these four slots and would
             // otherwise be given zeros.
             for (int k = 0; k < 4; ++k) v[2 * k] = masses[k];
             drvms0a_check(&kInstance, &v[0], &v[2], &v[4], &v[6]);
             std::vector<Input> in;
             for (int k = 0; k < 4; ++k) in.push_back({&v[2 * k], masses[k]});
             const double exhaust[] = {42.7, 601.0, 0.37, 0.012, 0.083, 0.0015, 0.98};
             // Fills v[8] to v[14], the last seven arguments, which makes 11 inputs with the four
             // masses.
             for (int k = 0; k < 7; ++k) in.push_back({&v[8 + k], exhaust[k]});
             return made(b, in, [b](int, double) {
                 double* v = b->v;
                 drvms0a_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                              &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14]);
             });
         }},
        {"EMDDCPE01",
         [] {
             auto b = std::make_shared<Blocks>();
             const double rp[] = {20.0, 0.5, 0.004, 2e-3, 1.0, 0.08, 0.0, 0.0};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             b->ip[0] = 1;
             double* v = b->v;
             emddcpe01_check(&kInstance, b->rp, b->ip, b->is, &v[7]);
             return made(b,
                         {{&v[1], 1370.0},
                          {&v[2], 12.3},
                          {&v[3], -0.7},
                          {&v[4], 37.0},
                          {&v[5], -211.0},
                          {&v[7], 3.7}},
                         [b](int, double) {
                             double* v = b->v;
                             emddcpe01_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                            &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                            &v[13], &v[14], b->rp, b->ip, b->is);
                         });
         }},
        {"RSPR3",
         [] {
             auto b = std::make_shared<Blocks>();
             b->rp[0] = 2.0;
             b->ip[0] = 0;
             // Names the one-dimensional table that the test writes under the same name.
             b->text(0, "spring");
             double* v = b->v;
             rspr3_check(&kInstance, b->rp, b->ip, b->tp, b->is, &v[1]);
             return made(b, {{&v[0], 370.0}, {&v[1], 7.3}, {&v[3], -123.4}}, [b](int, double) {
                 double* v = b->v;
                 rspr3_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], b->rp, b->ip, b->tp,
                            b->is);
             });
         }},
        {"TRSY0A",
         [] {
             auto b = std::make_shared<Blocks>();
             // friction coefficient, threshold (rev/min), radius (mm), half angle (degree)
             const double rp[] = {0.1, 5.0, 50.0, 30.0};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             trsy0a_check(&kInstance, b->rp, b->is);
             double* v = b->v;
             return made(b, {{&v[0], 370.0}, {&v[2], 37.0}, {&v[3], -12.3}, {&v[4], 4.1}},
                         [b](int, double) {
                             double* v = b->v;
                             trsy0a_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                         b->rp, b->is);
                         });
         }},
        {"TRSY0B",
         [] {
             auto b = std::make_shared<Blocks>();
             // friction coefficient, radius (mm), threshold (rev/min), half angle (degree)
             const double rp[] = {0.1, 50.0, 5.0, 30.0};
             std::copy(std::begin(rp), std::end(rp), b->rp);
             trsy0b_check(&kInstance, b->rp, b->is);
             double* v = b->v;
             // The same four base values as in TRSY0A, but in other slots: 4.1 is at v[1] here and
             // at v[4] there, -12.3 at v[4] here and at v[3] there. Neither the list nor the
             // parameters can be copied from one case to the other.
             return made(b, {{&v[0], 370.0}, {&v[1], 4.1}, {&v[2], 37.0}, {&v[4], -12.3}},
                         [b](int, double) {
                             double* v = b->v;
                             trsy0b_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                         b->rp, b->is);
                         });
         }},
        {"TRTY01C",
         [] {
             auto b = std::make_shared<Blocks>();
             double* rp = b->rp;
             // Set by index because the entries used are far apart; those not named here stay 0.
             rp[0] = 1.2;     // inertia
             rp[1] = 0.3;     // radius
             rp[2] = 0.1;     // velocity threshold
             rp[16] = 0.5;    // relaxation length
             rp[20] = 1.0;    // reference speed
             rp[26] = 1000.0; // stick stiffness per degree
             rp[28] = 3600.0; // Fmax
             rp[29] = 5.0;    // s0
             rp[30] = 4000.0; // vertical load
             rp[31] = 0.01;   // margin
             const int ip[] = {1, 1, 1, 1};
             std::copy(std::begin(ip), std::end(ip), b->ip);
             double* v = b->v;
             // Beside the blocks, check receives v[0], v[8] and v[10], which are also varied as
             // inputs. The last moves by at most 1% about 0.037, that is between 0.03663 and
             // 0.03737.
             trty01c_check(&kInstance, b->rp, b->ip, b->rs, b->is, &v[0], &v[8], &v[10]);
             // A brake that holds: its deflection stays inside the stick threshold.
             return made(b,
                         {{&v[0], 600.0},
                          {&v[2], 50.3},
                          {&v[3], 100.0},
                          {&v[5], -18.5},
                          {&v[6], 210.0},
                          {&v[8], 1.3},
                          {&v[10], 0.037}},
                         [b](int flag, double) {
                             double* v = b->v;
                             trty01c_calc(&kInstance, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                          &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                          &v[13], &v[14], &v[15], b->rp, b->ip, b->rs, b->is,
                                          &flag);
                         });
         }},
        {"TRGT00A",
         [] {
             auto teeth = std::make_shared<Teeth>();
             teeth->check();
             auto v = std::make_shared<Blocks>();
             // A Converter has one owner, but this case needs two objects: the teeth with their
             // blocks, and a Blocks used for its ports alone. This struct holds both so that one
             // pointer keeps them alive.
             struct Fixture {
                 std::shared_ptr<Teeth> teeth;
                 std::shared_ptr<Blocks> ports;
             };
             auto f = std::make_shared<Fixture>(Fixture{teeth, v});
             double* s = v->v;
             return made(f, {{&s[0], 120.0}, {&s[2], 1370.0}, {&s[3], 4.3}}, [f](int, double) {
                 double* s = f->ports->v;
                 Teeth& t = *f->teeth;
                 // The ports come from Blocks, the parameter and work blocks from Teeth, whose
                 // check has run above. The blocks inside Blocks stay unused in this case.
                 trgt00a_calc(&kInstance, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7],
                              &s[8], &s[9], &s[10], &s[11], t.rp, t.ip, t.rs, t.is);
             });
         }},
        {"TRGT00C", [] { return gearPair(false); }},
        {"TRGT00C outputs", [] { return gearPairOutputs(false); }},
        {"TRGT00G", [] { return gearPair(true); }},
        {"TRGT00G outputs", [] { return gearPairOutputs(true); }},
        {"TRIG00A", [] { return idleGear(Idle::A); }},
        {"TRIG00B", [] { return idleGear(Idle::B); }},
        {"TRIG00D", [] { return idleGear(Idle::D); }},
    };
}

class UnitCopies : public kvntest::RuntimeTest {};

// For one call the test writes the inputs, records their bits, runs the calculation and compares.
// Inputs with a base are written anew before the next call, so a change must show within a single
// call; it can't build up over several.
TEST_F(UnitCopies, EveryInputAndStateSlotKeepsItsValueBitForBit) {
    kvntest::TempFolder folder;
    // Declared after folder so that it is destroyed first, as locals go in reverse order.
    kvntest::InFolder here(folder.path());
    // Written before the loop, because the cases are built inside it and two of them refer to
    // these files by bare name. The lines give two points on either axis, the axis values, then 2
    // x 2 = 4 table values.
    folder.write("maximum", "# Table format: 2D\n2 2\n-400 400\n0 6000\n160 240 40 120\n");
    folder.write("minimum", "# Table format: 2D\n2 2\n-400 400\n0 6000\n-130 -170 -70 -110\n");
    folder.write("spring", "# Table format: 1D\n-0.3 -100\n-0.1 -20\n0 0\n0.1 20\n0.3 100\n");
    // The phases take turns, so 2000 calls make 667 initialising, 667 normal and 666 check calls,
    // with the time running from 0 to 19.99.
    constexpr int kCalls = 2000;
    const int phases[] = {KVN_EVAL_INITIALISING, KVN_EVAL_NORMAL, KVN_EVAL_CHECK};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.type);
        Converter converter = c.make();
        // Catches an input that the library declares but the case forgot, which would otherwise go
        // unwatched. The cast keeps the comparison signed, as declaredInputs may return -1. A
        // mismatch leaves the whole test, so the types after it don't run.
        ASSERT_EQ(static_cast<int>(converter.inputs.size()), declaredInputs(c.type));
        // Made anew for each type, so no call history passes from one type to the next.
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // Ends the calls for this type after the first one that changed a slot, so that one fault
        // doesn't fill the log with up to 2000 reports. The remaining types are still tested.
        bool moved = false;
        for (int call = 0; call < kCalls && !moved; ++call) {
            std::vector<std::uint64_t> before;
            for (size_t k = 0; k < converter.inputs.size(); ++k) {
                // The term 1.3 * k shifts the inputs against each other so that they don't move in
                // step. In call 0 input 0 has exactly its base, while input 1 of RSD00 gets -123.4
                // * (1 + 0.01 * sin 1.3), about -124.589.
                const Input& input = converter.inputs[k];
                // Off the base by fractions whose products with the unit factors round.
                if (!std::isnan(input.base))
                    *input.slot = input.base * (1.0 + 0.01 * std::sin(0.7 * call + 1.3 * k));
                // Records the bits and not the double: == would take 0.0 and -0.0 as equal and
                // would report an untouched NaN as changed. Fixed blocks are recorded too.
                for (int j = 0; j < input.span; ++j)
                    before.push_back(std::bit_cast<std::uint64_t>(input.slot[j]));
            }
            const int phase = phases[call % 3];
            const double t = 0.01 * call;
            // The script gets the time before the call, and the calculation gets the same phase
            // and time as the script, so the two agree.
            script.setTime(t);
            script.call(phase, [&] { converter.calc(phase, t); });
            // Runs through before in the order in which it was filled: inputs in list order, then
            // the values of a span. Both loops must keep the same order and bounds.
            size_t at = 0;
            for (size_t k = 0; k < converter.inputs.size(); ++k) {
                const Input& input = converter.inputs[k];
                for (int j = 0; j < input.span; ++j, ++at) {
                    // The continue still advances at, because the increment is in the loop header;
                    // moved into the body, it would be skipped for unchanged values.
                    if (std::bit_cast<std::uint64_t>(input.slot[j]) == before[at]) continue;
                    ADD_FAILURE() << "input " << k << " moved in call " << call << " to "
                                  << input.slot[j];
                    // Doesn't leave the comparison at once, so if a call changes several slots
                    // they are all reported.
                    moved = true;
                }
            }
        }
    }
}

} // namespace
