// The output files of drovak-tool: made whole or not at all, wherever they go.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/archive_builders.h"
#include "support/test_support.h"
#include "tools/tool_outputs.h"

namespace tool_outputs {
namespace {

namespace fs = std::filesystem;

// A run of the failing form aimed at an existing output must leave its bytes, its mode and the
// folder's names untouched, and nothing in temp.
TEST_P(ToolOutputs, AFailedRunLeavesTheOutputAsItWas) {
    const fs::path out = dir_ / "out";
    test_support::write_file(out, "precious old bytes");
    // A mode of its own, 0640, so a file put in place with other bits would show.
    fs::permissions(out, fs::perms(0640));
    const int kept = permissions(out);
    const auto before = names_in(dir_.path());
    const auto result = tool(GetParam().failing, out.string());
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(test_support::read_file(out), "precious old bytes");
    EXPECT_EQ(permissions(out), kept);
    EXPECT_EQ(names_in(dir_.path()), before);  // no temporary file left behind
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

TEST_P(ToolOutputs, ASuccessfulRunReplacesTheOutputKeepingItsPermissions) {
    const fs::path out = dir_ / "out";
    test_support::write_file(out, "old");
    // 0604 gives the group nothing and others read, a mode that the replacement must carry over.
    fs::permissions(out, fs::perms(0604));
    const int kept = permissions(out);
    // The mode expected for an output that did not exist yet, worked out before any run.
    const int fresh_file = kept_of(dir_.path(), new_file_permissions());
    const auto before = names_in(dir_.path());
    const auto result = tool(GetParam().working, out.string());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(decoded(out) == content_);
    EXPECT_EQ(permissions(out), kept);
    // The replacement takes the old name, and no temporary or backup file remains beside it.
    EXPECT_EQ(names_in(dir_.path()), before);

    // A new output gets the permissions of any new file.
    const auto fresh = tool(GetParam().working, (dir_ / "fresh").string());
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_TRUE(decoded(dir_ / "fresh") == content_);
    // fresh is compared with that expected mode, not with the 0604 of out.
    EXPECT_EQ(permissions(dir_ / "fresh"), fresh_file);
}

TEST_P(ToolOutputs, StandardOutputIsWrittenInto) {
    // "-" as the output name sends the result to standard output; it is saved and decoded like a
    // file.
    const auto to_stdout = tool(GetParam().working, "-");
    ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    test_support::write_file(dir_ / "from-stdout", to_stdout.out);
    EXPECT_TRUE(decoded(dir_ / "from-stdout") == content_);
    // The stdout form leaves nothing in temp either.
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutputs, ::testing::ValuesIn(cases),
                         [](const auto& param_info) {
                             // Each instance is named after its command.
                             return std::string(param_info.param.command);
                         });

// Outputs that are refused before any work, each left as it was.
TEST(ToolOutputRefusals, FoldersAndReadOnlyFiles) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "data", "some data");
    fs::create_directories(dir / "folder");
    test_support::write_file(dir / "readonly", "keep");
    fs::permissions(dir / "readonly", fs::perms(0444));
    // A folder and a read-only file as outputs; each must be refused with its own message.
    const std::pair<const char*, const char*> refusals[] = {
        {"folder", "is a folder"},
        {"readonly", "is read-only"},
    };
    const auto before = names_in(dir.path());
    for (const auto& [name, message] : refusals) {
        const auto result = test_support::run(
            {DROVAK_TOOL_BIN, "compress", (dir / "data").string(), (dir / name).string()});
        EXPECT_EQ(result.exit_code, 1) << name;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    // No file was added beside them, and the read-only file kept its text.
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(test_support::read_file(dir / "readonly"), "keep");
    // Writable again, so that the folder of the test can be removed (Windows refuses otherwise).
    fs::permissions(dir / "readonly", fs::perms::owner_write, fs::perm_options::add);
}

// The archive replaced is not taken into its successor when its folder is added.
TEST(ToolOutputZip, TheOldArchiveIsNotAddedToTheNewOne) {
    test_support::temp_dir dir;
    fs::create_directories(dir / "tree");
    test_support::write_file(dir / "tree" / "a.txt", "a");
    // The archive lies inside the folder being zipped, so the second run finds the first run's
    // out.zip in tree.
    const auto archive = (dir / "tree" / "out.zip").string();
    for (int run = 0; run < 2; ++run) {
        const auto result =
            test_support::run({DROVAK_TOOL_BIN, "zip", archive, (dir / "tree").string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : archive_test::python_infolist(archive)) names.push_back(entry.name);
    // Stored names start with the folder's own name, tree/, and out.zip is not among them.
    EXPECT_EQ(names, std::vector<std::string>{"tree/a.txt"});
}

}  // namespace
}  // namespace tool_outputs
