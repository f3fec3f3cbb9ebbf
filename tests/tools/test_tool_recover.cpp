// An extraction into a folder is one transaction: whichever call of the file service fails, or
// wherever the program dies, the next recovery leaves the folder byte for byte as it was or
// as the archive makes it, with no hidden file of ours but the lock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/folder_transaction.h"
#include "host/file.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

class ToolRecover : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<archive_test::entry> entries;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "kept" + std::to_string(i) + ".dat";
            old_files.emplace_back(name, "old " + name);
            entries.push_back({"sub/" + name, "new " + name});
        }
        for (int i = 0; i < 10; ++i) {
            const std::string name = "added" + std::to_string(i) + ".txt";
            entries.push_back({name, "new " + name});
        }
        old_files.emplace_back("untouched.ini", "the user's");
        old_files.emplace_back("solo-lectura.cfg", "old read-only");
        entries.push_back({"solo-lectura.cfg", "new read-only"});
        // Two entries of one name: the later one wins.
        entries.push_back({"a/twice.txt", "first"});
        entries.push_back({"b/twice.txt", "second"});
        archive_test::python_zip(dir / "update.zip", entries);
        new_files = old_files;
        for (const auto& item : entries) {
            const std::string name = item.name.substr(item.name.rfind('/') + 1);
            bool replaced = false;
            for (auto& [existing, content] : new_files)
                if (existing == name) content = item.content, replaced = true;
            if (!replaced) new_files.emplace_back(name, item.content);
        }
        std::sort(old_files.begin(), old_files.end());
        std::sort(new_files.begin(), new_files.end());
    }
    void install_old() {
        // Windows deletes no read-only file.
        std::error_code none;
        for (const auto& item : std::filesystem::directory_iterator(folder, none))
            std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, none);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [name, content] : old_files)
            test_support::write_file(folder / name, content);
        std::filesystem::permissions(folder / "solo-lectura.cfg", std::filesystem::perms(0444));
    }
    test_support::command_result tool(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{DROVAK_TOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment{"DROVAK_HOST=terminal"};
        environment.insert(environment.end(), env.begin(), env.end());
        return test_support::run(argv, "", environment);
    }
    test_support::command_result extract(const std::vector<std::string>& env = {}) {
        return tool({"extract", (dir / "update.zip").string(), folder.string()}, env);
    }
    test_support::temp_dir dir;
    std::filesystem::path folder = dir / "install";
    files old_files, new_files;
};

enum class failure_mode { fail, crash };
// The points are walked in shards that run side by side: shard k takes every point whose
// number leaves k when divided by shards.
constexpr int shards = 4;
struct failure_walk {
    failure_mode mode;
    int shard;
};

class FailurePoints : public ToolRecover, public ::testing::WithParamInterface<failure_walk> {};

TEST_P(FailurePoints, EveryPointLeavesTheOldFolderOrTheNewOne) {
#ifndef DROVAK_FAILURE_POINTS
    GTEST_SKIP() << "this build has no failure points (configure with DROVAK_FAILURE_POINTS=ON)";
#endif
    const bool crash = GetParam().mode == failure_mode::crash;
    int olds = 0, news = 0;
    bool new_seen = false;
    for (int point = 1 + GetParam().shard;; point += shards) {
        SCOPED_TRACE("failure point " + std::to_string(point));
        install_old();
        const auto run = extract(
            {"DROVAK_FAILURE_POINT=" + std::to_string(point) + (crash ? ":crash" : ":fail")});
        if (run.err.find("drovak failure point " + std::to_string(point) + "\n") ==
            std::string::npos) {
            // Past the last call of the extraction: it ran whole.
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(archive_test::snapshot(folder), new_files);
            EXPECT_GT(point, 50 + shards);
            break;
        }
        if (crash) {
            EXPECT_EQ(run.exit_code, 86) << run.err;
        } else if (run.exit_code == 0) {
            // A failure reported as a success must have left the new folder already (a
            // replaced file or a journal that could not be deleted may stay hidden until the
            // recovery).
            auto seen = archive_test::snapshot(folder);
            std::erase_if(seen, [](const auto& file) { return file.first.starts_with(".drovak"); });
            EXPECT_EQ(seen, new_files);
        }
        // Where the failing disk let the change be neither finished nor undone, the tool
        // says so, and the recovery decides.
        const bool undecided = run.err.find("neither finished nor undone") != std::string::npos;
        const auto recovered = tool({"recover", folder.string()});
        ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
        const auto after = archive_test::snapshot(folder);
        if (after == new_files) {
            ++news;
            new_seen = true;
            if (!crash && !undecided) {
                EXPECT_EQ(run.exit_code, 0) << "a failed change is in place";
            }
        } else {
            ++olds;
            EXPECT_EQ(after, old_files);
            if (crash) {
                // Once committed, a crash is always finished forward.
                EXPECT_FALSE(new_seen) << "the old folder came back after a commit";
            } else {
                EXPECT_EQ(run.exit_code, 1);
            }
        }
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

std::vector<failure_walk> every_walk() {
    std::vector<failure_walk> walks;
    for (const failure_mode mode : {failure_mode::fail, failure_mode::crash})
        for (int shard = 0; shard < shards; ++shard) walks.push_back({mode, shard});
    return walks;
}

INSTANTIATE_TEST_SUITE_P(Modes, FailurePoints, ::testing::ValuesIn(every_walk()),
                         [](const ::testing::TestParamInfo<failure_walk>& walk) {
                             return std::string(walk.param.mode == failure_mode::fail
                                                    ? "disk_error_"
                                                    : "crash_") +
                                    std::to_string(walk.param.shard);
                         });

// Another update holds the folder: nothing of it is touched, its journal included.
TEST_F(ToolRecover, AFolderLockedByAnotherUpdateIsLeftAlone) {
    install_old();
    const host::locked_file held =
        host::file_lock_exclusive(archive_test::u(folder / ".drovak.lock"));
    ASSERT_EQ(held.state, host::lock_state::held);
    test_support::write_file(folder / ".drovak.journal", "drovak journal 1\n");
    for (const auto& args :
         {std::vector<std::string>{"recover", folder.string()},
          std::vector<std::string>{"extract", (dir / "update.zip").string(), folder.string()}}) {
        const auto run = tool(args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("another update"), std::string::npos) << run.err;
    }
    host::file_close(held.file);
    auto expected = old_files;
    expected.emplace_back(".drovak.journal", "drovak journal 1\n");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(archive_test::snapshot(folder), expected);
    // Free again: the journal of a plan never finished goes, and the update runs.
    EXPECT_EQ(tool({"recover", folder.string()}).out,
              "undid the interrupted update of '" + folder.string() + "'\n");
    EXPECT_EQ(extract().exit_code, 0);
    EXPECT_EQ(archive_test::snapshot(folder), new_files);
}

}  // namespace
