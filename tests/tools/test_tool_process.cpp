// drovak-tool run and shellrun: the launcher's result on stdout. The programs started are the
// tests' own child program, built for the same system, and a script of the system's shell.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.h"
#include "tools/exiting_script.h"

namespace {

test_support::command_result tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DROVAK_TOOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run(argv, "", {}, {}, 30);
}

// A command line that starts the child program with `words`.
std::string child(const std::string& words) {
    return std::string("\"") + DROVAK_TEST_CHILD + "\" " + words;
}

struct tool_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
};

TEST(tool_process, run_prints_the_launcher_s_result) {
    for (const auto& [args, exit_code, out] : std::initializer_list<tool_case>{
             {{"run", child("exit 3")}, 0, "3\n"},
             {{"run", "--timeout", "10", child("exit 4")}, 0, "4\n"},
             {{"run", "--timeout", "0.2", "--terminate", child("sleep 5000")}, 0, "258\n"},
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
        {"run", "--timeout", "0.2", child("sleep 600 append \"" + marker.string() + "\" yes")});
    EXPECT_EQ(result.out, "259\n");
    // Not terminated: it finishes its work after the tool has ended.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(test_support::read_file(marker), "yes\n");
}

TEST(tool_process, shellrun_runs_a_script_and_reports_mistakes) {
    test_support::temp_dir dir;
    const auto script = tool_test::script_exiting_with(dir.path(), 12);
    EXPECT_EQ(tool({"shellrun", script.string()}).out, "12\n");
    EXPECT_EQ(tool({"shellrun", script.string(), "open", "--timeout", "5"}).out, "12\n");
    EXPECT_EQ(tool({"shellrun"}).exit_code, 2);
}

TEST(tool_process, shellrun_reports_a_file_it_cannot_start) {
    const char* display = std::getenv("DISPLAY");
    if (test_support::under_wine() && display && *display)
        GTEST_SKIP() << "a desktop is there, where Windows' shell tells of a missing file in a "
                        "dialog that waits for the user";
    test_support::temp_dir dir;
    const auto script = tool_test::script_exiting_with(dir.path(), 12);
    std::filesystem::remove(script);
    const auto missing = tool({"shellrun", script.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "-1\n");
}

}  // namespace
