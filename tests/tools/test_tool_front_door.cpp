// What drovak-tool answers before any command runs: the usage asked for or given as a
// correction, its version, and a command it does not know.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct front_door_case {
    std::vector<std::string> args;
    int exit_code;
    const char* out;  // how stdout and stderr begin ("": empty)
    const char* err;
};

void PrintTo(const front_door_case& c, std::ostream* out) {
    *out << "drovak-tool";
    for (const std::string& arg : c.args) *out << ' ' << arg;
}

class ToolFrontDoor : public ::testing::TestWithParam<front_door_case> {};

TEST_P(ToolFrontDoor, AnswersOnTheRightStreamWithTheRightStatus) {
    const auto& c = GetParam();
    std::vector<std::string> argv{DROVAK_TOOL_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = test_support::run(argv);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const auto begins = [](const std::string& stream, const char* start) {
        EXPECT_EQ(*start ? stream.rfind(start, 0) : stream.size(), 0u) << stream;
        // The usage lists the commands.
        if (std::string(start).starts_with("usage:")) {
            EXPECT_NE(stream.find("\n  get URL"), std::string::npos) << stream;
        }
    };
    begins(result.out, c.out);
    begins(result.err, c.err);
}

constexpr const char* usage = "usage: drovak-tool COMMAND";
INSTANTIATE_TEST_SUITE_P(
    cases, ToolFrontDoor,
    ::testing::Values(
        front_door_case{{}, 2, "", usage}, front_door_case{{"--help"}, 0, usage, ""},
        front_door_case{{"-h"}, 0, usage, ""},
        front_door_case{{"--version"}, 0, "drovak-tool " DROVAK_PROJECT_VERSION "\n", ""},
        front_door_case{{"--versions"}, 2, "", "drovak-tool: unknown command '--versions'"},
        front_door_case{{"help"}, 2, "", "drovak-tool: unknown command 'help'"}));

}  // namespace
