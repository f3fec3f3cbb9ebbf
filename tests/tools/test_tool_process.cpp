// drovak-tool run and shellrun: the launcher's result on stdout.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

test_support::command_result tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DROVAK_TOOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run(argv, "", {}, {}, 30);
}

struct tool_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
};

TEST(tool_process, run_prints_the_launcher_s_result) {
    if (test_support::under_wine())
        GTEST_SKIP() << "the cases start host programs (sh, sleep), whose exit status Wine does "
                        "not report to Windows programs";
    for (const auto& [args, exit_code, out] : std::initializer_list<tool_case>{
             {{"run", "/bin/sh -c 'exit 3'"}, 0, "3\n"},
             {{"run", "--timeout", "10", "/bin/sh -c 'exit 4'"}, 0, "4\n"},
             {{"run", "--timeout", "0.2", "--terminate", "sleep 5"}, 0, "258\n"},
             {{"run", "/no/such/program"}, 1, "-1\n"},
             {{"run"}, 2, ""},
             {{"run", "sleep", "1"}, 2, ""},  // the command line is one argument
             {{"run", "--timeout", "soon", "true"}, 2, ""},
             {{"run", "--timeout"}, 2, ""},
         }) {
        const auto result = tool(args);
        EXPECT_EQ(result.exit_code, exit_code) << args.back();
        EXPECT_EQ(result.out, out) << args.back();
    }
}

TEST(tool_process, a_time_out_without_termination_leaves_the_program_running) {
    test_support::temp_dir dir;
    const auto marker = dir / "finished";
    const auto result = tool(
        {"run", "--timeout", "0.2", "/bin/sh -c 'sleep 0.6; echo yes > " + marker.string() + "'"});
    EXPECT_EQ(result.out, "259\n");
    // Not terminated: it finishes its work after the tool has ended.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        test_support::shell("sleep 0.05");
    EXPECT_EQ(test_support::read_file(marker), "yes\n");
}

TEST(tool_process, shellrun_runs_an_executable_and_reports_refusals) {
    test_support::temp_dir dir;
    const auto script = dir / "job.sh";
    test_support::write_file(script, "#!/bin/sh\nexit 12\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_EQ(tool({"shellrun", script.string()}).out, "12\n");
    EXPECT_EQ(tool({"shellrun", script.string(), "open", "--timeout", "5"}).out, "12\n");
    const auto missing = tool({"shellrun", (dir / "missing.sh").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "-1\n");
    EXPECT_EQ(tool({"shellrun"}).exit_code, 2);
}

}  // namespace
