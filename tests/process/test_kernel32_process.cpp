// The process stand-ins: starting, waiting, exit codes, termination and handle lifetime.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/kernel32.h"
#include "process/process_probe.h"
#include "support/test_support.h"

namespace {

using namespace platform;

// Starts `command_line`; the test fails when the start does.
process_information start(const std::string& command_line) {
    host::ustring line = host::from_utf8(command_line);
    startupinfo startup;
    startup.cb = sizeof startup;
    process_information info;
    // On failure, info is still returned, with its handles left 0.
    EXPECT_EQ(CreateProcessW(nullptr, &line, 0, 0, 0, 48, 0, nullptr, startup, info), 1)
        << command_line << ": error " << GetLastError();
    return info;
}

// Both handles must be closed, and each close succeeds only once.
void close_both(const process_information& info) {
    EXPECT_EQ(CloseHandle(info.hprocess), 1);
    EXPECT_EQ(CloseHandle(info.hthread), 1);
}

// Waits without a limit, so a child that never ends hangs the test. The code starts at 12345, so a
// query that changes nothing shows up as a wrong value.
dword exit_code_of(const std::string& command_line) {
    const auto info = start(command_line);
    EXPECT_EQ(WaitForSingleObject(info.hprocess, infinite), wait_object_0);
    dword code = 12345;
    EXPECT_EQ(GetExitCodeProcess(info.hprocess, code), 1);
    close_both(info);
    return code;
}

TEST(create_process, exit_codes_come_back_as_the_program_gives_them) {
    EXPECT_EQ(exit_code_of("/bin/sh -c 'exit 3'"), 3u);
    EXPECT_EQ(exit_code_of("/bin/sh -c 'exit 255'"), 255u);
    EXPECT_EQ(exit_code_of("true"), 0u);  // found on PATH
    // Killed by a signal: 128 + the signal's number, as shells report it.
    EXPECT_EQ(exit_code_of("/bin/sh -c 'kill -TERM $$'"), 128u + 15u);
}

TEST(create_process, arguments_reach_the_program_unchanged_and_no_shell_runs) {
    test_support::temp_dir dir;
    const auto out = (dir / "args").string();
    // Single quotes keep "a b" whole, the backslash keeps the inner quote, and $HOME, * and ;
    // arrive literally. The line is split without a shell. sh takes the word "sh" as $0 and the
    // rest as "$@".
    exit_code_of("/bin/sh -c 'printf \"[%s]\" \"$@\" > " + out +
                 "' sh 'a b' \"c\\\"d\" '$HOME' '*' ';'");
    EXPECT_EQ(test_support::read_file(out), "[a b][c\"d][$HOME][*][;]");
}

TEST(create_process, failures_start_nothing_and_say_why) {
    struct failure {
        const char* line;
        dword error;
    };
    test_support::temp_dir dir;
    test_support::write_file(dir / "not-a-program", "just text\n");
    // owner_all includes the execute bit, so the failure comes from the file's content and not
    // from its permissions.
    std::filesystem::permissions(dir / "not-a-program", std::filesystem::perms::owner_all);
    const std::string garbage = (dir / "not-a-program").string();
    // An empty line counts as a missing program, while an unclosed quote is a malformed line.
    for (const auto& [line, error] :
         std::initializer_list<failure>{{"/no/such/program", error_file_not_found},
                                        {"drovak-no-such-program-on-path", error_file_not_found},
                                        {"", error_file_not_found},
                                        {"/bin/sh -c 'unclosed", error_invalid_parameter},
                                        {garbage.c_str(), error_bad_exe_format}}) {
        host::ustring text = host::from_utf8(line);
        startupinfo startup;
        process_information info;
        SetLastError(0);
        EXPECT_EQ(CreateProcessW(nullptr, &text, 0, 0, 0, 48, 0, nullptr, startup, info), 0)
            << line;
        EXPECT_EQ(GetLastError(), error) << line;
        EXPECT_EQ(info.hprocess, 0u);
        EXPECT_EQ(info.hthread, 0u);
    }
    // None of the failed starts may leave a child behind.
    EXPECT_TRUE(process_probe::children().empty());
}

TEST(create_process, application_name_and_directory_are_honoured) {
    test_support::temp_dir dir;
    const host::ustring program = u"/bin/sh";
    host::ustring line = u"ignored-name -c 'pwd > where'";
    const host::ustring folder = host::from_utf8(dir.path().string());
    startupinfo startup;
    process_information info;
    // The program comes from the application name. The line's first word, "ignored-name", only
    // fills the program's own name. The relative "where" lands in the given directory.
    ASSERT_EQ(CreateProcessW(&program, &line, 0, 0, 0, 48, 0, &folder, startup, info), 1);
    WaitForSingleObject(info.hprocess, infinite);
    close_both(info);
    EXPECT_EQ(test_support::read_file(dir / "where"), dir.path().string() + "\n");
}

TEST(create_process, the_caller_s_descriptors_are_not_inherited) {
    test_support::temp_dir dir;
    // A descriptor without close-on-exec, as careless code elsewhere in a program leaves them.
    const int opened = ::open("/dev/null", O_RDONLY);
    const int stray = ::dup2(opened, 77);
    ::close(opened);
    ASSERT_EQ(stray, 77);
    const auto listing = (dir / "fds").string();
    exit_code_of("/bin/sh -c 'ls /proc/self/fd > " + listing + "'");
    ::close(stray);
    // The leading newline lets each entry be matched whole, so 77 cannot match inside 177.
    const std::string names = "\n" + test_support::read_file(listing);
    EXPECT_NE(names.find("\n2\n"), std::string::npos) << names;  // the standard ones stay
    EXPECT_EQ(names.find("\n77\n"), std::string::npos) << names;
}

TEST(wait, a_limited_wait_times_out_and_the_process_keeps_running) {
    const auto info = start("sleep 5");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(info.hprocess, 200), wait_timeout);
    // A 10 ms margin under the 200 ms timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(190));
    dword code = 0;
    EXPECT_EQ(GetExitCodeProcess(info.hprocess, code), 1);
    EXPECT_EQ(code, still_active);
    // Waiting on the thread handle waits for the process too.
    EXPECT_EQ(WaitForSingleObject(info.hthread, 0), wait_timeout);
    EXPECT_EQ(TerminateProcess(info.hprocess, 9), 1);
    // The thread handle becomes signalled once the terminated process ends.
    EXPECT_EQ(WaitForSingleObject(info.hthread, 5000), wait_object_0);
    close_both(info);
}

// An exit status carries only 8 bits, so codes such as 0xFFFFFFFF and 258 can only come back if
// the given code itself is reported.
TEST(terminate, the_given_code_is_what_the_exit_code_query_reports) {
    // The program ignores SIGTERM; termination must not depend on its cooperation.
    for (const dword given : {0xFFFFFFFFu, 0x80000001u, 0u, 258u}) {
        // trap "" TERM makes the shell ignore SIGTERM.
        const auto info = start("/bin/sh -c 'trap \"\" TERM; while :; do sleep 0.05; done'");
        // Confirms the program is still running before it is terminated.
        EXPECT_EQ(WaitForSingleObject(info.hprocess, 100), wait_timeout);
        EXPECT_EQ(TerminateProcess(info.hprocess, given), 1);
        dword code = 12345;
        EXPECT_EQ(GetExitCodeProcess(info.hprocess, code), 1);
        EXPECT_EQ(code, given);
        // Right after TerminateProcess returns, the process already counts as ended.
        EXPECT_EQ(WaitForSingleObject(info.hprocess, 0), wait_object_0);
        close_both(info);
    }
    // Codes above 2^31 read as negative 32-bit numbers, as callers store them.
    EXPECT_EQ(static_cast<std::int32_t>(0xFFFFFFFFu), -1);
}

// Terminating a process that has ended fails with access denied, and its own exit code 4 stays.
TEST(terminate, an_ended_process_cannot_be_terminated_and_keeps_its_code) {
    const auto info = start("/bin/sh -c 'exit 4'");
    WaitForSingleObject(info.hprocess, infinite);
    SetLastError(0);
    EXPECT_EQ(TerminateProcess(info.hprocess, 99), 0);
    EXPECT_EQ(GetLastError(), error_access_denied);
    dword code = 0;
    GetExitCodeProcess(info.hprocess, code);
    EXPECT_EQ(code, 4u);
    close_both(info);
}

// Covers handle 0, handles that were just closed, and an arbitrary value. Every call fails, and
// GetExitCodeProcess leaves its output untouched.
TEST(handles, unknown_and_closed_handles_fail_without_touching_the_result) {
    const auto info = start("true");
    close_both(info);
    for (const handle stale : {0u, info.hprocess, info.hthread, 0xDEADBEEFu}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(stale, 10), wait_failed);
        EXPECT_EQ(GetLastError(), error_invalid_handle);
        dword code = 777;
        EXPECT_EQ(GetExitCodeProcess(stale, code), 0);
        EXPECT_EQ(code, 777u);  // left as it was
        EXPECT_EQ(TerminateProcess(stale, 1), 0);
        EXPECT_EQ(CloseHandle(stale), 0);
    }
}

// Closing the handles neither kills the child nor leaves it a zombie. It writes its marker after
// 0.3 s and is reaped afterwards.
TEST(handles, a_process_closed_while_running_keeps_running_and_is_reaped) {
    test_support::temp_dir dir;
    const auto marker = (dir / "done").string();
    const auto info = start("/bin/sh -c 'sleep 0.3; echo done > " + marker + "'");
    close_both(info);
    EXPECT_EQ(process_probe::wait_for_file(marker, 10), "done\n");
    EXPECT_TRUE(process_probe::no_children_within(5));
}

TEST(handles, a_thousand_runs_leave_no_zombie_and_no_descriptor) {
    // Warm up with a child closed while it runs, so that the lasting helpers exist before the
    // count: the reaper and its wake-up descriptor come with the first such child.
    const auto warm_up = start("sleep 1");
    ASSERT_EQ(WaitForSingleObject(warm_up.hprocess, 0), wait_timeout);
    close_both(warm_up);
    ASSERT_TRUE(process_probe::no_children_within(5));
    // Counted after the warm-up, so the lasting helper descriptor is already part of the baseline.
    const int descriptors = process_probe::open_descriptors();
    for (int i = 0; i < 1000; ++i) {
        // Every tenth run (i = 0, 10, 20, ...) sleeps 50 ms, long enough to still be running when
        // its handles are closed.
        const auto info = start(i % 10 == 0 ? "sleep 0.05" : "true");
        if (i % 10 == 0) {
            // Every tenth one is closed while it still runs.
            EXPECT_EQ(WaitForSingleObject(info.hprocess, 1), wait_timeout);
        } else {
            EXPECT_EQ(WaitForSingleObject(info.hprocess, infinite), wait_object_0);
        }
        close_both(info);
    }
    // The children closed while running must all be reaped within 10 s.
    EXPECT_TRUE(process_probe::no_children_within(10));
    // The reaper closes a child's pidfd just after reaping it.
    EXPECT_TRUE(process_probe::descriptors_within(descriptors, 10))
        << process_probe::open_descriptors() << " descriptors open, " << descriptors << " before";
}

struct expand_case {
    const char16_t* source;
    const char16_t* expected;
};

// Each expected count is the length of the result plus one for the terminator: "alpha" needs 6.
TEST(expand_environment, known_names_are_replaced_and_the_rest_stays) {
    test_support::set_environment("DROVAK_A", "alpha");
    test_support::set_environment("DROVAK_EMPTY", "");
    test_support::set_environment("DROVAK_NONE", std::nullopt);
    for (const auto& [source, expected] : std::initializer_list<expand_case>{
             {u"", u""},
             {u"plain", u"plain"},
             {u"%DROVAK_A%", u"alpha"},
             {u"x%DROVAK_A%y%DROVAK_A%z", u"xalphayalphaz"},
             {u"%DROVAK_NONE%", u"%DROVAK_NONE%"},
             {u"%DROVAK_EMPTY%|", u"|"},
             {u"100%", u"100%"},
             {u"%%", u"%%"},
             {u"\"%1\" %DROVAK_A%", u"\"%1\" alpha"},  // an unknown name does not eat the next
             {u"%DROVAK_NONE%DROVAK_A%", u"%DROVAK_NONEalpha"},
         }) {
        host::ustring out = u"unchanged";
        const dword needed = ExpandEnvironmentStringsW(source, out, 100);
        EXPECT_EQ(out, expected) << host::to_utf8(source);
        EXPECT_EQ(needed, host::ustring_view(expected).size() + 1);
    }
}

TEST(expand_environment, a_small_buffer_is_left_alone_and_the_size_is_told) {
    test_support::set_environment("DROVAK_LONG", std::string(600, 'x'));
    host::ustring out = u"before";
    const dword needed = ExpandEnvironmentStringsW(u"[%DROVAK_LONG%]", out, 500);
    // 603 = 1 for "[" + 600 for the value + 1 for "]" + 1 for the terminator. The 500-character
    // buffer is too small.
    EXPECT_EQ(needed, 603u);
    EXPECT_EQ(out, u"before");
    // A buffer of exactly the reported size is enough.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"[%DROVAK_LONG%]", out, needed), needed);
    EXPECT_EQ(out, u"[" + host::ustring(600, u'x') + u"]");
}

}  // namespace
