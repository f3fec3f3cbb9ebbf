// f_error_local and what only POSIX systems have: the umask, and a user who may not write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "log/error_log_fixture.h"
#include "log/f_error_local.h"

namespace {

using log_test::boxes;
using log_test::error_log;

TEST_F(error_log, a_new_log_is_readable_by_others) {
    const mode_t previous = ::umask(022);
    f_error_local(u"x", u"y", u"z");
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "zorerror.log").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IROTH, 0u);
}

TEST_F(error_log, a_folder_that_cannot_be_written_still_gets_the_box_and_1) {
    // Root writes anywhere, so the call runs in a child that has become "nobody".
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        boxes().clear();
        const bool ok = f_error_local(u"sin permiso", u"w", u"e") == 1 && boxes().size() == 1 &&
                        boxes()[0].text == u"sin permiso";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zorerror.log"));
}

}  // namespace
