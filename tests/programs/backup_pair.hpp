#pragma once
// A save that keeps a backup, stopped at each of its steps: every file operation it makes failing
// in turn, and the run ending there as a kill ends it (nothing after it runs; the fault hook's
// PowerCut, which no code of the programs catches). After each, and after the next program has
// opened the file (which puts back a save that did not finish), the pair of file and backup is
// either (old file, older backup) or (new file, backup = exactly the old file); so it is at once
// after the run too, unless a kill left the save's journal for that next program. Shared by the
// VCONVERT and veld-table program tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "support/scripted.hpp"

namespace backup_pair {

using platform::FileOp;
using scripted::TestSystem;

struct Save {
    const char* file;     // "VELDINFO.DAT"
    const char* backup;   // "VELDINFO.BAK"
    const char* journal;  // "VELDINFO.JNL"
    std::string old_file, older_backup, new_file;
    std::function<void(TestSystem&)> run;   // the save, whatever it ends with
    std::function<void(TestSystem&)> open;  // the next program to open the file
};

// How many operations `op` a save makes that nothing stops.
inline int operations(const Save& save, FileOp op) {
    TestSystem t;
    t.write_file(save.file, save.old_file);
    t.write_file(save.backup, save.older_backup);
    int count = 0;
    for (int i = 0; i < 1000; ++i) t.faults.interrupt(op, [&count] { ++count; });
    save.run(t);
    EXPECT_EQ(t.read_file(save.file), save.new_file);
    EXPECT_EQ(t.read_file(save.backup), save.old_file);
    return count;
}

// What a file holds, in the words of the save: "old", "new", "older" (the older backup), "gone".
inline std::string what(const std::optional<std::string>& bytes, const Save& save) {
    if (!bytes) return "gone";
    if (*bytes == save.old_file) return "old";
    if (*bytes == save.new_file) return "new";
    if (*bytes == save.older_backup) return "older";
    return "mixed";
}

inline void expect_old_or_new(TestSystem& t, const Save& save) {
    const std::string pair = what(t.read_file(save.file), save) + ", " + what(t.read_file(save.backup), save);
    EXPECT_TRUE(pair == "old, older" || pair == "new, old") << "file, backup: " << pair;
}

inline void expect_every_stop_leaves_a_pair(const Save& save) {
    for (const FileOp op : {FileOp::Open, FileOp::Create, FileOp::Read, FileOp::Write, FileOp::Seek, FileOp::Truncate,
                            FileOp::Close, FileOp::Sync, FileOp::Rename}) {
        const int count = operations(save, op);
        for (int n = 0; n < count; ++n) {
            for (const bool killed : {false, true}) {
                SCOPED_TRACE(std::string(killed ? "killed at" : "failing") + " operation " +
                             std::to_string(static_cast<int>(op)) + " number " + std::to_string(n));
                TestSystem t;
                t.write_file(save.file, save.old_file);
                t.write_file(save.backup, save.older_backup);
                if (killed) {
                    for (int i = 0; i < n; ++i) t.faults.interrupt(op, [] {});
                    t.faults.interrupt(op, [] { throw platform::PowerCut{}; });
                    EXPECT_THROW(save.run(t), platform::PowerCut);
                    t.faults.clear();
                } else {
                    t.faults.fail(op, EIO, n);
                    save.run(t);
                }
                if (!killed || !t.exists(save.journal)) expect_old_or_new(t, save);
                save.open(t);
                expect_old_or_new(t, save);
                EXPECT_FALSE(t.exists(save.journal));
            }
        }
    }
}

}  // namespace backup_pair
