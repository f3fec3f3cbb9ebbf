// w_update::wf_ejecutar where POSIX has its own: a shell script started without waiting, and a
// user who cannot pass a folder.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"
#include "ui/wf_ejecutar_fixture.h"

namespace shell_test {
namespace {

// The script waits 0.5 s before it writes the marker. A return of 1 within 400 ms shows the call
// did not wait for it. The marker is then polled for up to 250 × 20 ms = 5 s to show the script
// did run.
TEST_F(wf_ejecutar, a_program_is_started_without_waiting_for_it) {
    const auto script = dir_ / "start.sh";
    const auto marker = dir_ / "started";
    test_support::write_file(script,
                             "#!/bin/sh\nsleep 0.5\necho yes > '" + marker.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(window_.wf_ejecutar(u(script)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_TRUE(boxes().empty());
    for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test_support::read_file(marker), "yes\n");
}

// "closed" is left with owner_all only, so another user cannot pass it. others_exec on `dir_` lets
// that user reach "closed" but go no further.
TEST_F(wf_ejecutar, a_file_behind_a_closed_folder_is_access_denied) {
    // Root passes every folder, so the call runs in a child that has become "nobody".
    std::filesystem::create_directory(dir_ / "closed");
    test_support::write_file(dir_ / "closed" / "inside", "x\n");
    std::filesystem::permissions(dir_ / "closed", std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change its group.
        // Exit 3 tells the parent the switch failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The child's copy of the boxes is cleared so that only_box sees this call's box alone.
        boxes().clear();
        const bool refused = window_.wf_ejecutar(u(dir_ / "closed" / "inside")) == -1;
        ::_exit(refused && only_box() == "Error...5|Acceso denegado" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 3 means the child could not switch user, so the check cannot run here. 0 means the refusal
    // and its "Acceso denegado" box were both seen.
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace shell_test
