// What drovak-tool answers before any command runs: the usage asked for or given as a
// correction, its version, and a command it does not know.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

enum class stream { out, err };

struct front_door_case {
    std::vector<std::string> args;
    int exit_code;
    stream answer_on;  // the other stream stays empty
    const char* answer_start;
};

void PrintTo(const front_door_case& c, std::ostream* out) {
    *out << "drovak-tool";
    for (const auto& arg : c.args) *out << " " << arg;
}

class ToolFrontDoor : public ::testing::TestWithParam<front_door_case> {};

TEST_P(ToolFrontDoor, AnswersOnTheRightStreamWithTheRightStatus) {
    const auto& c = GetParam();
    std::vector<std::string> argv{DROVAK_TOOL_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = test_support::run(argv);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const std::string& answer = c.answer_on == stream::out ? result.out : result.err;
    const std::string& other = c.answer_on == stream::out ? result.err : result.out;
    EXPECT_EQ(answer.rfind(c.answer_start, 0), 0u) << answer;
    EXPECT_EQ(other, "");
}

INSTANTIATE_TEST_SUITE_P(
    cases, ToolFrontDoor,
    ::testing::Values(
        front_door_case{{}, 2, stream::err, "usage: drovak-tool COMMAND"},
        front_door_case{{"--help"}, 0, stream::out, "usage: drovak-tool COMMAND"},
        front_door_case{{"-h"}, 0, stream::out, "usage: drovak-tool COMMAND"},
        front_door_case{{"--version"}, 0, stream::out, "drovak-tool " DROVAK_PROJECT_VERSION "\n"},
        front_door_case{
            {"--versions"}, 2, stream::err, "drovak-tool: unknown command '--versions'"},
        front_door_case{{"help"}, 2, stream::err, "drovak-tool: unknown command 'help'"}));

TEST(ToolUsage, AskedForItListsEveryCommandAsTheCorrectionDoes) {
    const auto asked = test_support::run({DROVAK_TOOL_BIN, "--help"});
    const auto corrected = test_support::run({DROVAK_TOOL_BIN});
    EXPECT_EQ(asked.out, corrected.err);
    for (const char* command : {"\n  get URL", "\n  zip ARCHIVE", "\n  verify ARCHIVE", "\n  run "})
        EXPECT_NE(asked.out.find(command), std::string::npos) << command;
}

}  // namespace
