// f_error_local: one line per call appended to zorerror.log in the working folder, and a box.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "host/file.h"
#include "host/text.h"
#include "log/error_log_fixture.h"
#include "log/f_error_local.h"

namespace {

using log_test::boxes;
using log_test::error_log;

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
    const std::string start = host::to_codepage(u"DBERROR|0|Asociación dañada|w_update|");
    EXPECT_EQ(log().substr(0, start.size()), start);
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

// A log that cannot be opened for writing (here a folder holds its name) costs only the line.
TEST_F(error_log, a_log_that_cannot_be_written_still_gets_the_box_and_1) {
    std::filesystem::create_directory(dir_ / "zorerror.log");
    EXPECT_EQ(f_error_local(u"sin registro", u"w", u"e"), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"sin registro");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "zorerror.log"));
}

}  // namespace
