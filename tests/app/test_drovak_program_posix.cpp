// The built drovak where POSIX has something of its own: a working folder removed under it
// (Windows refuses to remove a folder some process works in), and the display that DISPLAY or
// WAYLAND_DISPLAY names (Windows has one desktop, no variable that names it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

TEST(drovak_program_posix, a_removed_working_folder_takes_no_update) {
    // Its name cannot be had; the update must fail rather than land in "/".
    test_support::temp_dir work, temp, site;
    const std::string probe = "drovak-probe-" + std::to_string(getpid()) + ".txt";
    const auto made = test_support::run(
        {"python3", "-c",
         "import zipfile,sys\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr(sys.argv[2], 'x')\n",
         (site / "update.zip").string(), probe});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    http_test::fixture_server server({site.path()});
    const auto gone = work / "gone";
    std::filesystem::create_directory(gone);
    const auto result =
        test_support::run({"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"", "sh",
                           gone.string(), DROVAK_BIN, server.url("/update.zip") + " -n:2.5 -v:2.4"},
                          "\n", {"DROVAK_HOST=terminal", "TEMP=" + temp.path().string()}, {}, 60,
                          test_support::input_end::at_exit);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists("/" + probe));
    EXPECT_EQ(result.err.find("[Felicitaciones]"), std::string::npos) << result.err;
    // Found before the download: a folder that takes no new file.
    EXPECT_EQ(result.err,
              "[Aviso] Error Actualizando. No se Puede Escribir en la Carpeta del Sistema. Intente "
              "mas Tarde\n");
    std::filesystem::remove("/" + probe);
}

TEST(drovak_program_posix, an_unreachable_display_falls_back_to_the_terminal) {
    test_support::temp_dir work, temp;
    // Chosen because DISPLAY is set, or asked for: either way no abort, the terminal serves.
    for (const std::string host : {"", "qt"}) {
        std::vector<std::string> argv{
            DROVAK_BIN, "http://127.0.0.1:" + std::to_string(http_test::unused_port()) +
                            "/update.zip -n:2.5 -v:2.4"};
        const auto result = test_support::run(
            argv, "\n",
            {"DROVAK_HOST=" + host, "DISPLAY=:4242",
             "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "TEMP=" + temp.path().string()},
            work.path(), 60, test_support::input_end::at_exit);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_NE(result.out.find("Versión Nueva  2.5"), std::string::npos) << result.out;
        const std::string box = "[Error Actualizando. Sin Conexión al Servidor.";
        EXPECT_NE(result.err.find(box), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(box), result.err.rfind(box)) << result.err;  // once
    }
}

}  // namespace
