// DRVMP1A real parameters: wind speed, air density, ambient temperature; ip[0] the driving
// cycle (1 the user's files, 2..9 a standard cycle), ip[1] the data out of range mode of the
// files (1 extend, 2 hold, 3 cyclic); tp[0] the road-slope file, tp[1] and tp[2] the user's
// speed and gearbox-ratio files, tp[3] the folder of the standard cycles. is[0] the handle of
// the speed spline.
#include "drvmp1a.h"

#include "globalvariables.h"
#include "submodel.h"

#include <string>
#include <vector>

namespace {

constexpr int kUserFiles = 1;

// The file stems of driving cycles 2 to 9.
const char* const kCycleNames[] = {"ECE_EUDC", "NEDC",  "1015", "UDDS",
                                   "FTP",      "HWFET", "SC03", "US06"};

std::string textOf(const char* text) {
    return text ? text : "";
}

// A standard cycle's file of the given kind ("cyc" or "gear"); with no folder the file is
// looked for in the current one.
std::string cycleFile(const char* folder, const char* kind, int cycle) {
    std::string name = textOf(folder);
    if (!name.empty()) name += "/";
    return name + kind + "_" + kCycleNames[cycle - 2] + ".data";
}

// The speed spline of the file, or -1 after the readers' messages.
int readSpeedSpline(kvn::SubmodelCheck& check, const std::string& file, int mode) {
    std::vector<double> x, y;
    if (!kvn::readTable1d(check, file.c_str(), x, y)) return -1;
    const int n = static_cast<int>(x.size());
    int handle = lsplinit_(&n, x.data(), y.data(), &mode, &mode);
    if (handle < 0) {
        check.fail("\nError during speed control data file reading.\n");
        return -1;
    }
    return handle;
}

} // namespace

extern "C" void drvmp1a_check(const int* instance, double* rp, int* ip, char** tp, int* is) {
    checkvalue(static_cast<double>(*instance), 0.0, 1.0, "DRVMP1A", *instance,
               "\nThere are several mission profile icons on the sketch. You must use only one "
               "mission profile icon.\n",
               1);
    checkvalue(rp[0], -150.0, 150.0, "DRVMP1A", *instance, "\nwind speed unsuitable.\n", 1);
    checkvalue(rp[1], 0.0, 2000.0, "DRVMP1A", *instance, "\nair density unsuitable.\n", 1);
    checkvalue(rp[2], -100.0, 100.0, "DRVMP1A", *instance, "\nambient temperature unsuitable.\n",
               1);
    checkvalue(static_cast<double>(ip[1]), 1.0, 3.0, "DRVMP1A", *instance,
               "\ndata out of range mode for speed data file unsuitable.\n", 1);
    kvn::SubmodelCheck check("DRVMP1A", *instance);
    check.range(ip[0], 1, 9, "driving cycle");
    // A cycle that does not exist names no file: nothing is stored or read.
    if (check.level() == 2) check.finish();
    const int cycle = ip[0];
    const int mode = ip[1];
    setSlopeFilename(tp[0]);
    setWindSpeed(&rp[0]);
    setAirDensity(&rp[1]);
    setAmbientTemperature(&rp[2]);
    setDataOutOfRangeMode(&mode);
    const std::string speedFile =
        cycle == kUserFiles ? textOf(tp[1]) : cycleFile(tp[3], "cyc", cycle);
    const std::string gearFile =
        cycle == kUserFiles ? textOf(tp[2]) : cycleFile(tp[3], "gear", cycle);
    is[0] = readSpeedSpline(check, speedFile, mode);
    setVelocityFilename(speedFile.c_str());
    setGearRatioFilename(gearFile.c_str());
    check.finish();
}

extern "C" void drvmp1a_calc(const int*, double* speed, double*, int*, char**, int* is,
                             const double* t) {
    const int watched = 1;
    *speed = getlspl_(&is[0], t, &watched);
    setSpeed(speed);
}
