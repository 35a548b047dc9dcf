/*
 * Holds one process-wide set of values and file names, written by setters and read back by getters
 * that may be called from elsewhere in the model. A getter ends the run with the slot's own
 * message if nothing was set, so a writer has to run before its readers. The first write of a run
 * also registers a clean-up for the end of the run, which frees the names and returns the whole
 * store to undefined. Nothing here locks the store.
 */
#include "globalvariables.h"

#include "submodel.h"

#include <cstdlib>

namespace {

// A plain aggregate, so that Store can give each slot its start value, its flag and its message in
// one braced list. The flag is separate because 0 is a valid value and cannot stand for \"not
// set\".
template <typename T> struct Value {
    T value{};
    int defined = 0;
    const char* undefined; // the message of a read before any write
};

// Needs no flag: a null text is what marks the name as undefined. The slot owns the text on the
// heap but has no destructor, so setName and forgetAll must free it.
struct Name {
    char* text = nullptr;
    const char* undefined;
    const char* setFailed;
    const char* getFailed;
};

// These are string literals, joined at compile time to the message that follows them; they are
// undefined again after Store.
#define KVN_SKETCH "\nAdd a mission profile icon on your sketch : "
#define KVN_SKETCH_MP2 "\nAdd a DRVMP2B mission profile icon on your sketch : "

// The messages are default member initialisers, so a fresh Store() has them all in place with each
// slot unset.
struct Store {
    Value<double> speed{0.0, 0, KVN_SKETCH "the speed isn't defined. Fatal error.  \n"};
    Value<double> windSpeed{0.0, 0, KVN_SKETCH "the wind speed isn't defined. Fatal error.\n"};
    Value<double> roadSlope{0.0, 0, KVN_SKETCH "the road slope isn't defined. Fatal error.\n"};
    Value<double> airDensity{0.0, 0, KVN_SKETCH "the air density isn't defined. Fatal error.\n"};
    Value<double> ambientTemperature{
        0.0, 0, KVN_SKETCH "the ambient temperature isn't defined. Fatal error.\n"};
    Value<double> gearRatio{0.0, 0, KVN_SKETCH "the gear ratio isn't defined. Fatal error.\n"};
    Value<int> outOfRangeMode{
        0, 0, KVN_SKETCH "the data out of range mode isn't defined. Fatal error.\n"};
    Value<int> discontinuityHandling{
        0, 0, KVN_SKETCH "the discontinuity handling option is not defined. Fatal error.\n"};
    Value<int> vehicleLoadType{
        0, 0, KVN_SKETCH_MP2 "the vehicle load type is not defined. Fatal error.\n"};
    // Separate from roadSlope: setting the value does not define the file name, or the other way
    // round, yet both report the same text when read too early.
    Name slope{nullptr, KVN_SKETCH "the road slope isn't defined. Fatal error.\n",
               "\nsetSlopeFilename error : check mission profile DRVMP0A parameters.\n",
               "\nFatal error : allocation failed when getting string for road slope filename. "
               "Out of memory.\n"};
    Name gearRatioFile{nullptr, KVN_SKETCH "the gearbox ratio isn't defined. Fatal error.\n",
                       "\nsetGearRatioFilename error : check gearbox ratio filename, mission "
                       "profile DRVMP0A parameters, or out of memory.\n",
                       "\nFatal error : allocation failed when getting string for gearbox ratio "
                       "filename. Out of memory.\n"};
    Name velocity{nullptr, KVN_SKETCH "the velocity  isn't defined. Fatal error.\n",
                  "\nFatal error : null string for velocity filename (check mission profile "
                  "DRVMPA parameters) or out of memory.\n",
                  "\nFatal error : allocation failed when getting string for velocity filename. "
                  "Out of memory.\n"};
    Name maxVelocity{nullptr,
                     KVN_SKETCH_MP2 "the maximum vehicle speed is not defined. Fatal error.\n",
                     "\nsetMaxVelocityFilename error : check DRVMP2B mission profile parameters.\n",
                     "\nFatal error : allocation failed when getting string for maximum vehicle "
                     "speed filename. Out of memory.\n"};
    Name stops{nullptr, KVN_SKETCH_MP2 "the stops is not defined. Fatal error.\n",
               "\nsetStopsFilename error : check DRVMP2B mission profile parameters.\n",
               "\nFatal error : allocation failed when getting string for stops filename. Out of "
               "memory.\n"};
    Name load{nullptr, KVN_SKETCH_MP2 "the load is not defined. Fatal error.\n",
              "\nsetLoadFilename error : check DRVMP2B mission profile parameters.\n",
              "\nFatal error : allocation failed when getting string for load filename. Out of "
              "memory.\n"};
};

#undef KVN_SKETCH
#undef KVN_SKETCH_MP2

// The single instance behind all the functions below.
Store store;
bool cleanupRegistered = false;

// The run is over: the next one (a test in the same process) starts with nothing defined.
void forgetAll(int, void*) {
    // The names must be freed before the store is overwritten, as the assignment replaces the
    // pointers without releasing them. A new Name member of Store has to be added to this list
    // too. Freeing a name that was never set is harmless, since free accepts null.
    for (Name* name : {&store.slope, &store.gearRatioFile, &store.velocity, &store.maxVelocity,
                       &store.stops, &store.load})
        std::free(name->text);
    store = Store();
    // Without this the next run would not register its clean-up, and its values would outlive it.
    cleanupRegistered = false;
}

// Called by each write, but registers forgetAll just once per run; a second registration would be
// redundant.
void registerCleanup() {
    if (cleanupRegistered) return;
    cleanupRegistered = true;
    KvncallAtEnd(forgetAll, nullptr);
}

// Copies the value out of the pointer, so the caller's variable may change or vanish afterwards. A
// later write replaces the earlier one.
template <typename T> void set(Value<T>& slot, const T* value) {
    registerCleanup();
    slot.value = *value;
    slot.defined = 1;
}

template <typename T> T get(const Value<T>& slot) {
    // The message goes through \"%s\" so that its text is never read as a format.
    if (slot.defined != 1) kvn::submodelFatal("%s", slot.undefined);
    return slot.value;
}

void setName(Name& slot, const char* name) {
    registerCleanup();
    std::free(slot.text);
    // Cleared before the copy, so that a failed copy leaves the name undefined and not pointing at
    // freed memory.
    slot.text = nullptr;
    if (!CopyString(&slot.text, name)) kvn::submodelFatal("%s", slot.setFailed);
}

// Hands out a copy and not the stored pointer, so a later setName or the clean-up cannot pull the
// text away from the reader.
void getName(const Name& slot, char** name) {
    if (!slot.text) kvn::submodelFatal("%s", slot.undefined);
    if (!CopyString(name, slot.text)) kvn::submodelFatal("%s", slot.getFailed);
}

} // namespace

extern "C" {

// The setters only choose the slot; registration and the defined flag are handled in set.
void setSpeed(const double* value) {
    set(store.speed, value);
}
void setWindSpeed(const double* value) {
    set(store.windSpeed, value);
}
void setRoadSlope(const double* value) {
    set(store.roadSlope, value);
}
void setAirDensity(const double* value) {
    set(store.airDensity, value);
}
void setAmbientTemperature(const double* value) {
    set(store.ambientTemperature, value);
}
void setGearRatio(const double* value) {
    set(store.gearRatio, value);
}
// The integer options share the same templates, with T deduced as int from the pointer and the
// slot.
void setDataOutOfRangeMode(const int* value) {
    set(store.outOfRangeMode, value);
}
void setDiscontinuityHandling(const int* value) {
    set(store.discontinuityHandling, value);
}
void setVehicleLoadType(const int* value) {
    set(store.vehicleLoadType, value);
}

// Readers get the last value written in this run, and a read before any write ends in
// submodelFatal.
double getSpeed(void) {
    return get(store.speed);
}
double getWindSpeed(void) {
    return get(store.windSpeed);
}
double getRoadSlope(void) {
    return get(store.roadSlope);
}
double getAirDensity(void) {
    return get(store.airDensity);
}
double getAmbientTemperature(void) {
    return get(store.ambientTemperature);
}
double getGearRatio(void) {
    return get(store.gearRatio);
}
int getDataOutOfRangeMode(void) {
    return get(store.outOfRangeMode);
}
int getDiscontinuityHandling(void) {
    return get(store.discontinuityHandling);
}
int getVehicleLoadType(void) {
    return get(store.vehicleLoadType);
}

// Setting a name again frees the old copy first, so repeated calls do not leak.
void setSlopeFilename(const char* name) {
    setName(store.slope, name);
}
void setGearRatioFilename(const char* name) {
    setName(store.gearRatioFile, name);
}
void setVelocityFilename(const char* name) {
    setName(store.velocity, name);
}
void setMaxVelocityFilename(const char* name) {
    setName(store.maxVelocity, name);
}
void setStopsFilename(const char* name) {
    setName(store.stops, name);
}
void setLoadFilename(const char* name) {
    setName(store.load, name);
}

// Each call makes a new copy, so a caller that asks twice has two texts to free.
void getSlopeFilename(char** name) {
    getName(store.slope, name);
}
void getGearRatioFilename(char** name) {
    getName(store.gearRatioFile, name);
}
void getVelocityFilename(char** name) {
    getName(store.velocity, name);
}
void getMaxVelocityFilename(char** name) {
    getName(store.maxVelocity, name);
}
void getStopsFilename(char** name) {
    getName(store.stops, name);
}
void getLoadFilename(char** name) {
    getName(store.load, name);
}

} // extern "C"
