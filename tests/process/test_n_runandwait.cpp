// n_runandwait: options, running and waiting, results, and the enumeration overloads.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "process/n_runandwait.h"
#include "process/process_probe.h"
#include "support/test_support.h"

namespace {

using process::n_runandwait;
using process::trigevent;
using process::windowstate;

// Converts UTF-8 test text to the host string type, so the cases can be written as plain
// std::string.
host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}

// Wraps text in double quotes so that a path with blanks stays one word. Quotes inside the text
// are not escaped.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A command line that starts the test child with `words` (see tests/programs/test_child.cpp).
host::ustring child(const std::string& words) {
    // The child's path is quoted and the words follow one blank. For example, child("exit 3")
    // gives "\"<child path>\" exit 3", and child("") leaves a trailing blank.
    return u(quoted(DROVAK_TEST_CHILD) + " " + words);
}

// Pins each constant to a fixed number, so callers that pass raw numbers keep working, such as the
// 1 used below for a normal window. wait_object_0 and wait_complete are both 0, and
// startf_usestdhandles and realtime_priority_class are both 0x100, so these pairs cannot be told
// apart by value.
TEST(n_runandwait, constants_have_their_windows_values) {
    EXPECT_EQ(n_runandwait::infinite, -1);
    EXPECT_EQ(n_runandwait::wait_object_0, 0);
    EXPECT_EQ(n_runandwait::wait_complete, 0);
    EXPECT_EQ(n_runandwait::wait_timeout, 258);
    EXPECT_EQ(n_runandwait::wait_abandoned, 128);
    EXPECT_EQ(n_runandwait::sw_hide, 0);
    EXPECT_EQ(n_runandwait::sw_shownormal, 1);
    EXPECT_EQ(n_runandwait::sw_showminimized, 2);
    EXPECT_EQ(n_runandwait::sw_showmaximized, 3);
    EXPECT_EQ(n_runandwait::sw_restore, 9);
    EXPECT_EQ(n_runandwait::sw_max, 11);
    EXPECT_EQ(n_runandwait::startf_useshowwindow, 1);
    EXPECT_EQ(n_runandwait::startf_usestdhandles, 0x100);
    EXPECT_EQ(n_runandwait::create_new_console, 16);
    EXPECT_EQ(n_runandwait::normal_priority_class, 32);
    EXPECT_EQ(n_runandwait::create_no_window, 0x08000000);
    EXPECT_EQ(n_runandwait::realtime_priority_class, 0x100);
}

// One row: the seconds handed to of_set_options, and the il_millsecs expected afterwards. nullopt
// on either side means no value.
struct options_case {
    std::optional<double> seconds;
    std::optional<std::int32_t> millsecs;
};

// Seconds are rounded to the nearest millisecond: 0.0014 s is 1.4 ms and gives 1, while 0.0015 s
// gives 2. A positive value that would round to 0, such as 0.1 ms, becomes 1. Values beyond the
// int32 range clamp, so 1e12 s gives INT32_MAX. NaN gives no value, the same as nullopt.
TEST(n_runandwait, options_turn_seconds_into_milliseconds) {
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    for (const auto& [seconds, millsecs] : std::initializer_list<options_case>{
             {2.5, 2500},
             {0, 0},
             {-3, -3000},
             {0.0014, 1},
             {0.0015, 2},  // nearest millisecond
             {0.0001, 1},  // a tiny limit is still a limit, never "no limit"
             {1e12, max},
             {-1e12, min},
             {std::nullopt, std::nullopt},
             {std::numeric_limits<double>::quiet_NaN(), std::nullopt}}) {
        // A fresh launcher for each row, so no state carries over from the previous row.
        n_runandwait launcher;
        launcher.of_set_options(true, seconds);
        EXPECT_TRUE(launcher.ib_terminate);
        // The streamed value labels a failing row, and -999 marks the nullopt row.
        EXPECT_EQ(launcher.il_millsecs, millsecs) << (seconds ? *seconds : -999);
    }
    // A launcher that was never configured does not terminate and has a limit of 0.
    n_runandwait launcher;
    EXPECT_FALSE(launcher.ib_terminate);
    EXPECT_EQ(launcher.il_millsecs, 0);
}

// of_run returns the child's exit code. It returns -1 when nothing can be started, for a path that
// does not exist or for an empty command line.
TEST(n_runandwait, run_returns_the_exit_code_or_minus_one) {
    test_support::temp_dir dir;
    n_runandwait launcher;
    EXPECT_EQ(launcher.of_run(child("exit 3"), n_runandwait::sw_shownormal), 3);
    EXPECT_EQ(launcher.of_run(child(""), n_runandwait::sw_hide), 0);
    // The fresh temp folder guarantees that this path names no file.
    EXPECT_EQ(
        launcher.of_run(u(quoted((dir / "no-such-program").string())), n_runandwait::sw_shownormal),
        -1);
    EXPECT_EQ(launcher.of_run(u"", n_runandwait::sw_shownormal), -1);
    // A ten-second limit without termination. The child exits at once, so its own code 7 comes
    // back instead of a timeout code. The 1 passed below is the same as sw_shownormal.
    launcher.of_set_options(false, 10);
    EXPECT_EQ(launcher.of_run(child("exit 7"), 1), 7);  // ends within the limit
    // Checks through process_probe that no started child is left behind.
    EXPECT_TRUE(process_probe::no_children_within(5));
}

TEST(n_runandwait, unlimited_wait_blocks_until_the_program_ends) {
    n_runandwait launcher;
    launcher.of_set_options(true, -1);  // negative: no limit, so no termination either
    // The child sleeps 400 ms, so at least 390 ms must pass for of_run to have truly waited. The
    // 10 ms gap is slack for clock granularity.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher.of_run(child("sleep 400 exit 5"), 1), 5);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(390));
}

// There is a 0.5 s limit with termination, and the child would sleep 60 s. A result of 258
// (wait_timeout) and a dead pid show the timeout path ends it. Because the child ignores SIGTERM,
// this ending cannot rest on SIGTERM alone.
TEST(n_runandwait, timed_out_wait_with_termination_returns_258_and_ends_the_program) {
    test_support::temp_dir dir;
    const auto pid_file = (dir / "pid").string();
    n_runandwait launcher;
    launcher.of_set_options(true, 0.5);
    EXPECT_EQ(launcher.of_run(child("pid " + quoted(pid_file) + " ignore-term sleep 60000"), 1),
              258);
    // Reads the pid that the child wrote before it began sleeping.
    const int pid = std::stoi(process_probe::wait_for_file(pid_file, 5));
    EXPECT_TRUE(process_probe::no_children_within(5));
    EXPECT_FALSE(process_probe::alive(pid));
}

// Without termination, a timeout returns 259, which differs from wait_timeout's 258. The child
// keeps running.
TEST(n_runandwait, timed_out_wait_without_termination_returns_259_and_leaves_it_running) {
    test_support::temp_dir dir;
    const auto pid_file = (dir / "pid").string();
    const auto marker = (dir / "finished").string();
    n_runandwait launcher;
    launcher.of_set_options(false, 0.3);
    EXPECT_EQ(
        launcher.of_run(
            child("pid " + quoted(pid_file) + " sleep 1000 append " + quoted(marker) + " yes"), 1),
        259);
    const int pid = std::stoi(process_probe::wait_for_file(pid_file, 5));
    EXPECT_TRUE(process_probe::alive(pid));
    // It finishes its work and is reaped although nobody holds a handle any more.
    EXPECT_EQ(process_probe::wait_for_file(marker, 10), "yes\n");
    EXPECT_TRUE(process_probe::no_children_within(5));
}

// Each of the four accepted enumerators runs the child once, which leaves four "x" lines.
// Enumerator values that are not translated, and empty optionals, start nothing. The windowstate
// overloads then return 0, and the trigevent ones return nullopt.
TEST(n_runandwait, enumeration_overloads_translate_or_start_nothing) {
    test_support::temp_dir dir;
    const auto marker = dir / "ran";
    const host::ustring touch = child("append " + quoted(marker.string()) + " x exit 6");
    n_runandwait launcher;
    EXPECT_EQ(launcher.of_run(touch, windowstate::normal), 6);
    EXPECT_EQ(launcher.of_run(touch, windowstate::minimized), 6);
    EXPECT_EQ(launcher.of_run(touch, windowstate::maximized), 6);
    // The trigevent overload returns an optional, so 6 is compared as an optional.
    EXPECT_EQ(launcher.of_run(touch, trigevent::hide), std::optional<std::int32_t>(6));
    EXPECT_EQ(test_support::read_file(marker), "x\nx\nx\nx\n");

    EXPECT_EQ(launcher.of_run(touch, static_cast<windowstate>(3)), 0);
    EXPECT_EQ(launcher.of_run(touch, std::optional<windowstate>()), 0);
    EXPECT_EQ(launcher.of_run(touch, static_cast<trigevent>(29)), std::nullopt);
    EXPECT_EQ(launcher.of_run(touch, std::optional<trigevent>()), std::nullopt);
    EXPECT_EQ(launcher.of_shellrun(touch, u"", static_cast<windowstate>(-1)), 0);
    EXPECT_EQ(launcher.of_shellrun(touch, u"", static_cast<trigevent>(31)), std::nullopt);
    EXPECT_EQ(test_support::read_file(marker), "x\nx\nx\nx\n");  // nothing more ran
}

}  // namespace
