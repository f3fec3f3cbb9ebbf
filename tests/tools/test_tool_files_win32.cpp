// The output files of drovak-tool on Windows' own kind of special file: the NUL device.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "tools/tool_outputs.h"

namespace tool_outputs {
namespace {

namespace fs = std::filesystem;

class ToolOutputsWin32 : public ToolOutputs {};

TEST_P(ToolOutputsWin32, TheNulDeviceIsWrittenIntoNotReplaced) {
    const auto before = names_in(dir_.path());
    const auto result = test_support::run(
        argv(GetParam().working, "NUL"), "",
        {"DROVAK_HOST=terminal", "TEMP=" + (dir_ / "temp").string()}, dir_.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(dir_.path()), before);  // no file of that name, nothing staged
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutputsWin32, ::testing::ValuesIn(cases),
                         [](const auto& param_info) {
                             return std::string(param_info.param.command);
                         });

}  // namespace
}  // namespace tool_outputs
