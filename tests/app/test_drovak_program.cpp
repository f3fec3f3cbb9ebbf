// The built drovak program under the terminal backend: the command-line contract, the window's
// texts, the countdown and the exit status, with updates served from a loopback server.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using test_support::command_result;

// Counts matches that may overlap, since each search restarts one character after the last match:
// "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Each test runs the built program in fresh working and TEMP folders, with the terminal backend
// chosen through the environment.
class drovak_program : public ::testing::Test {
  protected:
    // The program path goes first as argv[0]; `input` is what the program reads as keystrokes, and
    // a run past `timeout_seconds` is cut off.
    command_result start(const std::vector<std::string>& arguments, const std::string& input,
                         int timeout_seconds = 60) {
        std::vector<std::string> argv{DROVAK_BIN};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return test_support::run(argv, input,
                                 {"DROVAK_HOST=terminal", "TEMP=" + temp.path().string()},
                                 work.path(), timeout_seconds);
    }
    // The loopback port comes from unused_port, so a download from this address is expected to
    // fail, which brings up the no-connection box.
    static std::string dead_address() {
        return "http://127.0.0.1:" + std::to_string(http_test::unused_port()) + "/update.zip";
    }

    test_support::temp_dir work;  // the working folder: where updates land
    test_support::temp_dir temp;  // TEMP: where the archive is saved
};

// Both no argument and one empty argument count as an empty command line.
TEST_F(drovak_program, an_empty_command_line_shows_only_the_input_error) {
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        const auto result = start(arguments, "\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "[Aviso] Zorlumo Input Error\n");
        EXPECT_EQ(result.out, "");  // the window never opened
    }
}

// One blank is not empty: the window opens, and the update fails because there is no address to
// download from.
TEST_F(drovak_program, a_blank_command_line_opens_the_window) {
    const auto result = start({" "}, "\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("Versión Actual"), std::string::npos) << result.out;
    // No address: the download fails like a dead server.
    EXPECT_EQ(count_of(result.err, "[Error Actualizando. Sin Conexión al Servidor."), 1u)
        << result.err;
}

// Separate argv entries become one command line, so the trailing "beta" becomes part of the
// current version's text.
TEST_F(drovak_program, arguments_are_joined_by_single_blanks) {
    const auto result = start({dead_address(), "-n:2.5", "-v:2.4", "beta"}, "\n");
    EXPECT_NE(result.out.find("Versión Actual  2.4 beta\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Versión Nueva  2.5\n"), std::string::npos);
    EXPECT_NE(result.out.find("[Actualizar]"), std::string::npos);
}

// Three Enters start only one update: exactly one error box is expected, and no countdown line
// appears because the first Enter comes before the first tick.
TEST_F(drovak_program, enter_starts_the_update_once_and_a_failure_ends_with_1) {
    const auto result = start({dead_address() + " -n:2.5 -v:2.4"}, "\n\n\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("Actualizando. Por Favor Espere \n"), std::string::npos);
    EXPECT_EQ(count_of(result.err, "[Error Actualizando. Sin Conexión al Servidor."), 1u);
    EXPECT_EQ(count_of(result.out, "Seg.]"), 0u);  // clicked before the first tick
}

// The archive holds a compressed entry and one inside a folder, so the test covers both inflation
// and how folders are handled.
TEST_F(drovak_program, a_served_update_lands_in_the_working_folder_and_ends_with_0) {
    test_support::temp_dir site;
    const auto made =
        test_support::run({"python3", "-c",
                           "import zipfile,sys\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    z.writestr('programa.txt', 'version 2.5\\n' * 100)\n"
                           "    z.writestr('docs/leame.txt', 'hola')\n",
                           (site / "update.zip").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    http_test::fixture_server server({site.path()});
    const auto result = start({server.url("/update.zip") + " -n:2.5 -v:2.4"}, "\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The expected text is rebuilt with the same 100 repetitions that the Python script wrote.
    EXPECT_EQ(test_support::read_file(work / "programa.txt"), [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "version 2.5\n";
        return s;
    }());
    // Entries land flat in the working folder, so the archive's "docs" folder is never created.
    EXPECT_EQ(test_support::read_file(work / "leame.txt"), "hola");  // flat, no folders
    EXPECT_FALSE(std::filesystem::exists(work / "docs"));
    EXPECT_TRUE(
        std::regex_search(result.out, std::regex("\nBytes Bajados: [0-9]+ en [0-9.,]+ Seg.\n")))
        << result.out;
    EXPECT_EQ(result.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
    // A finished update leaves no archive behind in TEMP.
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

// Real time: the whole 60-second countdown, then the update it starts by itself.
TEST_F(drovak_program, the_countdown_starts_the_update_at_zero) {
    // No input means no Enter, so only the countdown can start the update; the 120-second timeout
    // leaves room for the full 60 seconds.
    const auto result = start({dead_address() + " -n:2.5 -v:2.4"}, "", 120);
    EXPECT_EQ(result.exit_code, 1);
    std::string expected;
    // Each tick from 59 down to 0 prints its own line, and the updating line follows directly
    // after the tick for 0.
    for (int left = 59; left >= 0; --left)
        expected += "[Actualizar (" + std::to_string(left) + ") Seg.]\n";
    expected += "Actualizando. Por Favor Espere \n";
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.err, "[Error Actualizando. Sin Conexión al Servidor."), 1u);
}

}  // namespace
