// The mission-profile store: values count once set, names are the store's own copies, and
// reading what nobody stored ends the run with the value's message.
#include "endofrun.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "storedname.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using kvntest::runInChild;

// Fills the mission-profile store through its setters and reads it back through its getters, for
// plain numbers and for file names. Reads expected to succeed run in the test itself, while reads
// expected to end the run go through expectEnds, which compares exit code and error text. The
// store keeps its values between calls, so what a test sets before expectEnds also counts for the
// body run there, until runatend clears it.
class MissionProfileStore : public kvntest::RuntimeTest {};

std::string fatal(const std::string& message) {
    return kvntest::endedAbnormally(message + "Terminating the program.\n");
}

// The error text is compared whole, not searched, so an extra or missing line fails as surely as a
// wrong one. The message leaves out the closing "Terminating the program." line, because fatal
// appends it.
void expectEnds(const std::function<void()>& body, const std::string& message) {
    auto result = runInChild(body);
    EXPECT_EQ(result.exitCode, 1) << message;
    EXPECT_EQ(result.err, fatal(message));
}

const std::string kSketch = "\nAdd a mission profile icon on your sketch : ";
// The second prefix belongs to the load type, maximum speed, stops and load reads; the other reads
// in the table use the first.
const std::string kSketch2 = "\nAdd a DRVMP2B mission profile icon on your sketch : ";

// Spacing is part of each expected text: the speed message has two spaces before its newline and
// the velocity message two after "velocity". The slope value and the slope file name share one
// message, so the text alone does not tell which read failed.
TEST_F(MissionProfileStore, ReadingAValueNobodyStoredEndsTheRunWithItsMessage) {
    char* name = nullptr;
    struct Case {
        std::function<void()> read;
        std::string message;
    } cases[] = {
        {[] { getSpeed(); }, kSketch + "the speed isn't defined. Fatal error.  \n"},
        {[] { getWindSpeed(); }, kSketch + "the wind speed isn't defined. Fatal error.\n"},
        {[] { getRoadSlope(); }, kSketch + "the road slope isn't defined. Fatal error.\n"},
        {[] { getAirDensity(); }, kSketch + "the air density isn't defined. Fatal error.\n"},
        {[] { getAmbientTemperature(); },
         kSketch + "the ambient temperature isn't defined. Fatal error.\n"},
        {[] { getGearRatio(); }, kSketch + "the gear ratio isn't defined. Fatal error.\n"},
        {[] { getDataOutOfRangeMode(); },
         kSketch + "the data out of range mode isn't defined. Fatal error.\n"},
        {[] { getDiscontinuityHandling(); },
         kSketch + "the discontinuity handling option is not defined. Fatal error.\n"},
        {[] { getVehicleLoadType(); },
         kSketch2 + "the vehicle load type is not defined. Fatal error.\n"},
        {[&] { getSlopeFilename(&name); },
         kSketch + "the road slope isn't defined. Fatal error.\n"},
        {[&] { getGearRatioFilename(&name); },
         kSketch + "the gearbox ratio isn't defined. Fatal error.\n"},
        {[&] { getVelocityFilename(&name); },
         kSketch + "the velocity  isn't defined. Fatal error.\n"},
        {[&] { getMaxVelocityFilename(&name); },
         kSketch2 + "the maximum vehicle speed is not defined. Fatal error.\n"},
        {[&] { getStopsFilename(&name); }, kSketch2 + "the stops is not defined. Fatal error.\n"},
        {[&] { getLoadFilename(&name); }, kSketch2 + "the load is not defined. Fatal error.\n"},
    };
    // One run per case, since the first failing read ends its run and would hide the rest.
    for (const auto& c : cases) expectEnds(c.read, c.message);
}

TEST_F(MissionProfileStore, ValuesAreStoredAsGivenAndALaterWriteWins) {
    const double speed = 12.5, wind = -3.0, slope = 0.02, density = 1.2, temperature = -40.0,
                 ratio = 3.7;
    const int mode = 3, handling = 2, load = 1;
    setSpeed(&speed);
    setWindSpeed(&wind);
    setRoadSlope(&slope);
    setAirDensity(&density);
    setAmbientTemperature(&temperature);
    setGearRatio(&ratio);
    setDataOutOfRangeMode(&mode);
    setDiscontinuityHandling(&handling);
    setVehicleLoadType(&load);
    EXPECT_EQ(getSpeed(), 12.5);
    EXPECT_EQ(getWindSpeed(), -3.0);
    EXPECT_EQ(getRoadSlope(), 0.02);
    EXPECT_EQ(getAirDensity(), 1.2);
    EXPECT_EQ(getAmbientTemperature(), -40.0);
    EXPECT_EQ(getGearRatio(), 3.7);
    EXPECT_EQ(getDataOutOfRangeMode(), 3);
    EXPECT_EQ(getDiscontinuityHandling(), 2);
    EXPECT_EQ(getVehicleLoadType(), 1);
    // Zero is a stored value like any other: after this write the read must return 0.0, not end
    // the run as if the speed were undefined.
    const double later = 0.0;
    setSpeed(&later);
    EXPECT_EQ(getSpeed(), 0.0);
}

TEST_F(MissionProfileStore, NamesAreTheStoresOwnCopiesAndTheSecondNameReplacesTheFirst) {
    std::string caller = "cycles/cyc_NEDC.data";
    setVelocityFilename(caller.c_str());
    // Had the store kept the caller's pointer, the next read would give "Xycles/cyc_NEDC.data".
    caller[0] = 'X';
    EXPECT_EQ(kvntest::storedName(getVelocityFilename), "cycles/cyc_NEDC.data");
    // The second name is shorter, 12 characters after 20, so a tail left over from the first would
    // show in the comparison.
    setVelocityFilename("cyc_FTP.data");
    EXPECT_EQ(kvntest::storedName(getVelocityFilename), "cyc_FTP.data");
    // Every read hands out a fresh copy for the caller to free.
    char* first = nullptr;
    char* second = nullptr;
    getVelocityFilename(&first);
    getVelocityFilename(&second);
    EXPECT_NE(first, second);
    // Freed after the comparison: releasing the first copy before the second read could let the
    // allocator hand out the same address again, and the two would wrongly look shared.
    std::free(first);
    std::free(second);
    struct Case {
        void (*set)(const char*);
        void (*get)(char**);
    } cases[] = {{setSlopeFilename, getSlopeFilename},
                 {setGearRatioFilename, getGearRatioFilename},
                 {setMaxVelocityFilename, getMaxVelocityFilename},
                 {setStopsFilename, getStopsFilename},
                 {setLoadFilename, getLoadFilename}};
    for (const auto& c : cases) {
        c.set("first");
        c.set("second");
        EXPECT_EQ(kvntest::storedName(c.get), "second");
    }
}

TEST_F(MissionProfileStore, ANullNameLeavesTheNameUndefined) {
    expectEnds(
        [] {
            setGearRatioFilename("gear_NEDC.data");
            // A valid name goes in first, so the undefined name at the read can come only from the
            // null and not from a store that was empty anyway.
            setGearRatioFilename(nullptr);
            char* name = nullptr;
            getGearRatioFilename(&name);
        },
        kSketch + "the gearbox ratio isn't defined. Fatal error.\n");
}

TEST_F(MissionProfileStore, AReadWithoutAPlaceForTheCopyEndsTheRun) {
    // Without a stored name the read would end with the "isn't defined" message. With one it gets
    // as far as the copy, and two messages follow in order: the copy's complaint about its
    // destination, then the getter's own.
    setVelocityFilename("cyc_NEDC.data");
    expectEnds([] { getVelocityFilename(nullptr); },
               "CopyString error : destination string is NULL.\n"
               "\nFatal error : allocation failed when getting string for velocity filename. Out "
               "of memory.\n");
}

TEST_F(MissionProfileStore, TheEndOfARunForgetsEverything) {
    const double speed = 4.0;
    setSpeed(&speed);
    setLoadFilename("load.data");
    // Called in the test itself, so both later reads start from the cleared store. One number and
    // one name are checked, as a name also has a copy to give up.
    runatend(0);
    expectEnds([] { getSpeed(); }, kSketch + "the speed isn't defined. Fatal error.  \n");
    char* name = nullptr;
    expectEnds([&] { getLoadFilename(&name); },
               kSketch2 + "the load is not defined. Fatal error.\n");
}

} // namespace
