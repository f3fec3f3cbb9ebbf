// The output files of drovak-tool where POSIX gives them a form of their own: symbolic links,
// FIFOs and /dev/null.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/test_support.h"
#include "tools/tool_outputs.h"

namespace tool_outputs {
namespace {

namespace fs = std::filesystem;

class ToolOutputsPosix : public ToolOutputs {};

TEST_P(ToolOutputsPosix, ThroughALinkTheFileItLeadsToIsReplaced) {
    fs::create_directories(dir_ / "real");
    test_support::write_file(dir_ / "real" / "file", "old");
    fs::permissions(dir_ / "real" / "file", fs::perms(0600));
    fs::create_symlink("real/file", dir_ / "link");
    const auto linked = tool(GetParam().working, (dir_ / "link").string());
    ASSERT_EQ(linked.exit_code, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_TRUE(decoded(dir_ / "real" / "file") == content_);
    EXPECT_EQ(permissions(dir_ / "real" / "file"), 0600);
    EXPECT_EQ(names_in(dir_ / "real"), std::set<std::string>{"file"});
}

TEST_P(ToolOutputsPosix, AFifoIsWrittenInto) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(test_support::run({"mkfifo", fifo.string()}).exit_code, 0);
    std::string line = "timeout 60 cat '" + fifo.string() + "' > '" + (dir_ / "got").string() +
                       "' & TEMP='" + (dir_ / "temp").string() + "' DROVAK_HOST=terminal";
    for (const auto& arg : argv(GetParam().working, fifo.string())) line += " '" + arg + "'";
    const auto through_fifo = test_support::shell(line + "; s=$?; wait; exit $s", 90);
    ASSERT_EQ(through_fifo.exit_code, 0) << through_fifo.err;
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(decoded(dir_ / "got") == content_);
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

TEST_P(ToolOutputsPosix, DevNullIsWrittenIntoNotReplaced) {
    // /dev/null is bound over itself in a mount namespace of the run's own: a mount point
    // cannot be renamed over, so even a tool that tried would leave the machine's intact.
    const std::vector<std::string> isolate{
        "unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null && exec \"$@\"", "sh"};
    if (test_support::run({"unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null"})
            .exit_code != 0)
        GTEST_SKIP() << "no private mount namespace here to shield /dev/null";
    std::vector<std::string> line = isolate;
    for (const auto& arg : argv(GetParam().working, "/dev/null")) line.push_back(arg);
    const auto result =
        test_support::run(line, "", {"DROVAK_HOST=terminal", "TEMP=" + (dir_ / "temp").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutputsPosix, ::testing::ValuesIn(cases),
                         [](const auto& param_info) {
                             return std::string(param_info.param.command);
                         });

// A link to nothing is refused: creating the file it names would write where nobody asked to.
TEST(ToolOutputRefusals, DanglingLinks) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "data", "some data");
    fs::create_symlink("nowhere", dir / "dangling");
    const auto before = names_in(dir.path());
    const auto result = test_support::run(
        {DROVAK_TOOL_BIN, "compress", (dir / "data").string(), (dir / "dangling").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("is a symbolic link to nothing"), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace tool_outputs
