/*
 * Seven check functions are replaced at link time by wrappers that append a label to one shared
 * list, then forward the same pointer to the real check; a test collects the list afterwards.
 */
#include "checkrecorder.h"

#include <string>
#include <utility>

extern "C" {
// With the linker's wrap option, each __real_ name resolves to the original function, so none is
// defined here.
void __real_ebvs01_check(const int* instance);
void __real_eb3n03_check(const int* instance);
void __real_splt0_check(const int* instance);
void __real_emddpt01_check(const int* instance);
void __real_emdrpt01_check(const int* instance);
void __real_eb4n04_check(const int* instance);
void __real_jun3m_check(const int* instance);
}

namespace {

std::vector<std::string> recorded;

// Dereferences the pointer, so it must not be null; type "SPLT0" with instance 2 gives "SPLT0 #2".
void record(const char* type, const int* instance) {
    recorded.push_back(std::string(type) + " #" + std::to_string(*instance));
}

} // namespace

extern "C" {
void __wrap_ebvs01_check(const int* instance) {
    record("EBVS01", instance);
    __real_ebvs01_check(instance);
}
void __wrap_eb3n03_check(const int* instance) {
    record("EB3N03", instance);
    __real_eb3n03_check(instance);
}
void __wrap_splt0_check(const int* instance) {
    record("SPLT0", instance);
    __real_splt0_check(instance);
}
void __wrap_emddpt01_check(const int* instance) {
    record("EMDDPT01", instance);
    __real_emddpt01_check(instance);
}
void __wrap_emdrpt01_check(const int* instance) {
    record("EMDRPT01", instance);
    __real_emdrpt01_check(instance);
}
void __wrap_eb4n04_check(const int* instance) {
    record("EB4N04", instance);
    __real_eb4n04_check(instance);
}
void __wrap_jun3m_check(const int* instance) {
    record("JUN3M", instance);
    __real_jun3m_check(instance);
}
}

namespace edrivetest {

// The exchange leaves the list empty, so calling this before a model's setup discards earlier
// entries.
std::vector<std::string> takeRecordedChecks() {
    return std::exchange(recorded, {});
}

} // namespace edrivetest
