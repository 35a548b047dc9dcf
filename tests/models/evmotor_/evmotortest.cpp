/*
 * Stages the example's input files in a caller's folder, runs a program there and reads back its
 * results, in which the record closest to a time can be looked up.
 */
#include "evmotortest.h"

#include <cmath>
#include <cstdlib>

namespace evmotortest {

void copyExample(const fs::path& folder, const std::string& sim, const std::string& program) {
    for (const auto& entry : fs::directory_iterator(examplesFolder() / "evmotor_")) {
        std::string name = entry.path().filename().string();
        // The eight characters dropped stop before the dot, so for evmotork_ the file
        // evmotor_.data becomes evmotork_.data.
        if (name.rfind("evmotor_.", 0) == 0) name = program + name.substr(8);
        fs::copy_file(entry.path(), folder / name, fs::copy_options::overwrite_existing);
    }
    fs::copy_file(examplesFolder() / "KVN.units", folder / "KVN.units",
                  fs::copy_options::overwrite_existing);
    // Copied last, so that it replaces the .sim file the loop put there; sim may also be a file
    // the caller wrote into folder beforehand.
    if (!sim.empty())
        fs::copy_file(folder / sim, folder / (program + ".sim"),
                      fs::copy_options::overwrite_existing);
}

kvnresults::ResultsFile runExample(const fs::path& folder, const std::string& sim,
                                   const std::string& program) {
    copyExample(folder, sim, program);
    // The driving cycle is read from the examples' cycle folder, as the example's run does.
    kvntest::ProgramRun run = kvntest::modelProgram(folder, program);
    run.environment.push_back({"KVN", examplesFolder().string()});
    run.timeoutSeconds = 1200;
    kvntest::ProcessResult result = kvntest::runProgram(run);
    // ASSERT_EQ needs a void function, so a failed run is recorded and reading still goes on.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return kvntest::readResults(folder, program + ".results", kVars);
}

// Needs at least one record; on a tie the earlier one wins. The reference points into results.
const std::vector<double>& recordNear(const kvnresults::ResultsFile& results, double t) {
    const std::vector<double>* best = &results.records.front();
    for (const auto& record : results.records)
        if (std::fabs(record[0] - t) < std::fabs((*best)[0] - t)) best = &record;
    return *best;
}

} // namespace evmotortest
