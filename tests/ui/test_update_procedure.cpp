// The whole update with the built drovak under the terminal backend, against a loopback
// server: the files that land, the boxes the user sees, and an installation that is either
// fully updated or exactly as it was.

#include <gtest/gtest.h>

#include <filesystem>

#include "ui/update_procedure.h"

namespace update_test {
namespace {

// Runs the built program's whole update against a loopback server through the UpdateProcedure
// fixture. `serve` publishes an archive and returns its address, `update` runs the program against
// that address, and `archive_test::snapshot` reads the working folder so it can be compared before
// and after. Each test checks the exit code, the exact boxes written to stderr, and that the
// installation ends either fully updated or unchanged. RefusedArchive repeats that check for
// archives a Python fixture script makes malformed.
TEST_F(UpdateProcedure, SuccessReplacesFilesFlatAndRemovesTheArchive) {
    const auto url = serve(
        {{"bin/programa.exe", "version 2.5"}, {"docs/", "", 0x10}, {"docs/leame.txt", "hola"}});
    const auto result = update(url);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, success_box);
    // config.ini is not in the archive and stays as it was, while every entry lands at the top of
    // the working folder without its bin/ or docs/ prefix.
    EXPECT_EQ(archive_test::snapshot(work), (files{{"config.ini", "user settings"},
                                                   {"leame.txt", "hola"},
                                                   {"programa.exe", "version 2.5"}}));
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

TEST_F(UpdateProcedure, ErrorPageIsADamagedArchiveAndChangesNothing) {
    const auto before = archive_test::snapshot(work);
    // The 404 page is saved as the archive and fails to open as a zip, so the open error box comes
    // first and the damaged box follows.
    const auto result = update(server().url("/_/status/404"));
    EXPECT_EQ(result.exit_code, 1);
    const std::string open_box =
        "[ZLib Error in of_unzOpen] The zip file is invalid or can't be found!\n";
    EXPECT_EQ(result.err, open_box + damaged_box);
    EXPECT_EQ(archive_test::snapshot(work), before);
    // The saved page stays for the next run to delete.
    EXPECT_TRUE(std::filesystem::exists(temp / "actualizacion.zip"));
}

TEST_F(UpdateProcedure, DeadServerShowsTheErrorNumber) {
    // A leftover archive of an earlier run is deleted before the download.
    test_support::write_file(temp / "actualizacion.zip", "old");
    // No server listens on the unused port, so the download fails before any byte arrives.
    const auto result =
        update("http://127.0.0.1:" + std::to_string(http_test::unused_port()) + "/u.zip");
    EXPECT_EQ(result.exit_code, 1);
    const std::string title = "[Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #";
    ASSERT_EQ(result.err.rfind(title, 0), 0u) << result.err;
    // The character right after '#' must not be '0', so a real error number has to be reported.
    EXPECT_NE(result.err.substr(title.size(), 1), "0") << result.err;
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

TEST_F(UpdateProcedure, EmptyBodyIsAFailedDownload) {
    // A body with no bytes gets the same no-connection box as a dead server, and the installation
    // is left as it was.
    const auto result = update(server().url("/_/empty"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(
        result.err.rfind("[Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #", 0),
        0u)
        << result.err;
    EXPECT_EQ(archive_test::snapshot(work),
              (files{{"config.ini", "user settings"}, {"programa.exe", "version 2.4"}}));
}

TEST_F(UpdateProcedure, CorruptEntryInTheMiddleLeavesTheInstallationAsItWas) {
    entry damaged{"lib/datos.bin", "content that the transfer will damage"};
    // The entry is stored, not deflated, so its text lies in the archive as is and patch_bytes can
    // find and change it.
    damaged.deflate = false;
    const auto url = serve({{"programa.exe", "version 2.5"}, damaged, {"nuevo.txt", "new"}});
    // Exactly one occurrence must be changed, or the damage would not be limited to this one
    // entry.
    ASSERT_EQ(archive_test::patch_bytes(site / "update.zip", "will damage", "WILL DAMAGE"), 1);
    const auto before = archive_test::snapshot(work);
    const auto result = update(url);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              std::string("[ZLib Error in of_ExtractFile] Error extracting file 'lib/datos.bin' "
                          "within archive!\n") +
                  damaged_box);
    // Even though programa.exe comes before the damaged entry in the archive, it is not left
    // replaced.
    EXPECT_EQ(archive_test::snapshot(work), before);
}

// Archives that other zip readers would read differently are refused before anything changes.
class RefusedArchive : public UpdateProcedure, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedArchive, ChangesNothingAndSaysWhy) {
    // The script rewrites update.zip into the malformed kind named by the parameter, and a nonzero
    // exit stops the test.
    const auto made =
        test_support::run({"python3", std::string(DROVAK_FIXTURES) + "/zip_structure.py",
                           GetParam(), (site / "update.zip").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto before = archive_test::snapshot(work);
    const auto result = update(server().url("/update.zip"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("[ZLib Error in of_unzOpen] The zip file is invalid: "),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(damaged_box)) << result.err;
    EXPECT_EQ(archive_test::snapshot(work), before);
}

// Each name is passed as the malformation kind to zip_structure.py.
INSTANTIATE_TEST_SUITE_P(Kinds, RefusedArchive,
                         ::testing::Values("bad_central_signature", "count_lower",
                                           "local_name_differs"));

}  // namespace
}  // namespace update_test
