// The data-file order of a generated model, read back: the model is set up from its example's
// files with some lines changed, so that every block a test names holds values of its own and
// every value that follows the blocks a distinct number; then each named instance's check must
// have received the lines where its block begins, and each state, store slot and discrete
// variable must hold the value of its line, as read (before any check changes it). A test
// linked with kvn_recorded_checks derives its fixture from this one.
#ifndef KVN_DATAFILETEST_H
#define KVN_DATAFILETEST_H

#include "columnharness.h"
#include "exampleinput.h"
#include "recordedchecks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace recordedchecks {

// A block of the data file: the instance and the line (from 1) where its reals begin, then
// its integers and texts.
struct BlockAt {
    const char* instance;
    int line, reals, integers, texts;
};

enum class Into { State, Slot, Discrete };

// A value that follows the blocks: its line and where it goes.
struct ValueAt {
    int line;
    Into into;
    int index;
};

using LineChanges = std::vector<std::pair<int, std::string>>;

class DataFileTest : public kvntest::ModelFolderTest {
  protected:
    DataLines file{""};
    std::vector<double> states, store, discrete;

    // Reads the example of program with the lines changed, every value of values set to a
    // number of its own, and makes the checks.
    void start(const std::string& program, const LineChanges& changes,
               const std::vector<ValueAt>& values) {
        kvntest::copyExample(program, folder.path());
        file = DataLines(kvntest::readFile(folder.path() / (program + ".data")));
        for (const auto& [line, value] : changes) file.set(line, value);
        for (size_t k = 0; k < values.size(); ++k)
            file.set(values[k].line, std::to_string(1.0 + static_cast<double>(k + 1) / 64.0));
        forget();
        const std::string data = file.text();
        kvntest::readGeneratedModel(folder.path(), program,
                                    kvntest::readFile(folder.path() / (program + ".sim")),
                                    data.c_str());
        const KvnGeneratedModel& m = kvnGeneratedModel;
        states.assign(m.y, m.y + m.nstates);
        store.assign(m.vars, m.vars + m.nvars);
        discrete.assign(m.discrete, m.discrete + m.ndiscrete);
        kvntest::initGeneratedModel();
    }

    // The store after an initialising and a normal evaluation at the states the checks left
    // (the implicit form with zero derivatives).
    const double* evaluate(double t) {
        const KvnGeneratedModel& m = kvnGeneratedModel;
        std::vector<double> y(m.y, m.y + m.nstates), derivatives(states.size(), 0.0);
        for (int flag : {0, 1}) {
#ifdef KVN_EXPLICIT_MODEL
            model_equations(derivatives.data(), y.data(), t, &flag);
#else
            std::vector<double> yp(states.size(), 0.0);
            model_equations(t, y.data(), yp.data(), derivatives.data(), &flag);
#endif
        }
        return m.vars;
    }

    // A statement whose slot only the results record, with what its formula gives and the
    // slots it reads that must not be 0 for the formula to show.
    struct Recorded {
        int slot;
        double expected;
        std::vector<int> operands;
    };

    static void expectRecorded(const double* s, const std::vector<Recorded>& statements) {
        for (const Recorded& r : statements) {
            SCOPED_TRACE("slot " + std::to_string(r.slot));
            for (int operand : r.operands) EXPECT_NE(s[operand], 0.0) << operand;
            EXPECT_DOUBLE_EQ(s[r.slot], r.expected);
        }
    }

    Blocks blocksAt(const BlockAt& b) const {
        return file.blocks(b.line, b.reals, b.integers, b.texts);
    }

    // Every instance received its own lines, and no two blocks of one shape hold the same
    // values (else a swap of the two would not show).
    void expectBlocks(const std::vector<BlockAt>& blocks) const {
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(blocks[i].instance);
            EXPECT_EQ(received(blocks[i].instance), blocksAt(blocks[i]));
            for (size_t j = 0; j < i; ++j) {
                const Blocks a = blocksAt(blocks[i]), b = blocksAt(blocks[j]);
                const bool sameShape = a.reals.size() == b.reals.size() &&
                                       a.integers.size() == b.integers.size() &&
                                       a.texts.size() == b.texts.size();
                if (sameShape) {
                    EXPECT_NE(a, b) << "same values as " << blocks[j].instance;
                }
            }
        }
    }

    void expectValues(const std::vector<ValueAt>& values) const {
        for (const ValueAt& v : values) {
            SCOPED_TRACE("line " + std::to_string(v.line));
            const std::vector<double>& into = v.into == Into::State  ? states
                                              : v.into == Into::Slot ? store
                                                                     : discrete;
            ASSERT_LT(static_cast<size_t>(v.index), into.size());
            EXPECT_EQ(into[static_cast<size_t>(v.index)], file.real(v.line));
        }
    }
};

} // namespace recordedchecks

#endif
