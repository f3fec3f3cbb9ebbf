// f_error_local: one line per call appended to zorerror.log in the working folder, and a box.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "host/file.h"
#include "host/terminal/terminal_backend.h"
#include "log/f_error_local.h"
#include "support/test_support.h"

namespace {

auto& boxes() {
    return host::terminal::terminal_backend::recorded_boxes();
}

// Runs each test inside a fresh working folder.
class error_log : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        boxes().clear();
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::string log() const { return test_support::read_file(dir_ / "zorerror.log"); }

    test_support::temp_dir dir_;
    std::filesystem::path previous_;
};

// The host's default date-time text (a fraction of a second may follow).
const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?)";

TEST_F(error_log, lines_are_appended_in_call_order_and_only_the_subject_is_shown) {
    EXPECT_EQ(f_error_local(u"No se pudo leer", u"w_update", u"wf_actualizar"), 1);
    const std::string first = log();
    EXPECT_EQ(f_error_local(u"Segundo | error", u"n_zlib", u"of_unzopen"), 1);
    const std::string both = log();
    EXPECT_TRUE(std::regex_match(
        both, std::regex("DBERROR\\|0\\|No se pudo leer\\|w_update\\|wf_actualizar\\|\\|" + stamp +
                         "\r\n"
                         // A "|" in an argument is written as it is.
                         "DBERROR\\|0\\|Segundo \\| error\\|n_zlib\\|of_unzopen\\|\\|" +
                         stamp + "\r\n")))
        << both;
    EXPECT_EQ(both.substr(0, first.size()), first);  // the first line is never rewritten
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].title, u"ZORLumo Updater");
    EXPECT_EQ(boxes()[0].text, u"No se pudo leer");
    EXPECT_EQ(boxes()[0].kind, host::icon::exclamation);
    EXPECT_EQ(boxes()[1].text, u"Segundo | error");
}

TEST_F(error_log, empty_arguments_leave_empty_fields) {
    EXPECT_EQ(f_error_local(u"", u"", u""), 1);
    EXPECT_TRUE(std::regex_match(log(), std::regex("DBERROR\\|0\\|\\|\\|\\|\\|" + stamp + "\r\n")))
        << log();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"");
}

TEST_F(error_log, text_beyond_ascii_goes_to_the_file_in_the_code_page) {
    EXPECT_EQ(f_error_local(u"Asociación dañada", u"w_update", u"wf_ejecutar"), 1);
    EXPECT_EQ(log().substr(0, 39), host::to_codepage(u"DBERROR|0|Asociación dañada|w_update|"));
}

TEST_F(error_log, a_locked_log_is_left_alone_but_the_box_still_shows) {
    test_support::write_file(dir_ / "zorerror.log", "earlier line\r\n");
    // Another writer holds the log.
    const int holder = host::file_open(u"zorerror.log", host::file_mode::line,
                                       host::file_access::write, host::file_lock::lock_write);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(f_error_local(u"bloqueado", u"w", u"e"), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"bloqueado");
    // Readers are never locked out, not even while a writer holds the log.
    const int reader = host::file_open(u"zorerror.log", host::file_mode::line,
                                       host::file_access::read, host::file_lock::shared);
    EXPECT_GT(reader, 0);
    host::file_close(reader);
    host::file_close(holder);
    EXPECT_EQ(log(), "earlier line\r\n");
    // Once released, the next call writes again.
    EXPECT_EQ(f_error_local(u"libre", u"w", u"e"), 1);
    EXPECT_TRUE(log().starts_with("earlier line\r\nDBERROR|0|libre|w|e||"));
}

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
