// What else happens while an update runs: another program that keeps putting its own archive
// under the temporary archive's name, and a second run on the same installation with a
// temporary folder of its own. Only the publisher's update is ever installed, and nothing is
// lost.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/minisign_keys.h"
#include "ui/update_procedure.h"

namespace {

using update_test::files;
using update_test::UpdateProcedure;

// The publisher's archive is sent slowly (64 KiB every 0.1 s), so that the others have time to
// act; its signature is beside it, at the same address + ".minisig".
constexpr const char* slowly = "/_/slow/update.zip";

// The archive sent slowly whole, or with byte ranges, so that its entries are staged while it
// arrives.
class ArchiveSwap : public UpdateProcedure, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArchiveSwap, AnArchivePutUnderTheTemporaryNameIsNeverInstalled) {
    const auto bin = root / "bin", keys = root / "keys";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(keys);
    const auto program = bin / std::filesystem::path(DROVAK_BIN).filename();
    std::filesystem::copy_file(DROVAK_BIN, program);
    const auto signer = signing_test::make_key_pair(keys, "publisher");
    std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    archive_test::python_zip(site / "update.zip", {{"programa.exe", "version 2.5"},
                                                   {"datos.bin", archive_test::noise(1 << 20)}});
    signing_test::sign(signer, site / "update.zip", "");
    archive_test::python_zip(root / "evil.zip", {{"programa.exe", "evil"}});
    const std::string evil = test_support::read_file(root / "evil.zip");

    // The other program: once the download has made the archive, a fresh copy of its own
    // archive takes the name whenever it can, before the checks and after them.
    std::atomic<bool> running{true};
    int renamed = 0;
    std::thread other([&] {
        while (running && !std::filesystem::exists(temp / "actualizacion.zip")) {
        }
        for (int i = 0; running; ++i) {
            const auto copy = temp / ("evil-" + std::to_string(i % 8));
            test_support::write_file(copy, evil);
            std::error_code refused;  // Windows refuses while drovak holds the file
            std::filesystem::rename(copy, temp / "actualizacion.zip", refused);
            if (!refused) ++renamed;
        }
    });
    const auto result =
        test_support::run({program.string(), server().url(GetParam()) + " -n:2.5 -v:2.4"}, "\n",
                          environment(), work, 60, test_support::input_end::at_exit);
    running = false;
    other.join();
    if (!test_support::under_wine()) {
        EXPECT_GT(renamed, 0);
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, update_test::success_box);
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
}

INSTANTIATE_TEST_SUITE_P(Served, ArchiveSwap,
                         ::testing::Values(slowly, "/_/slow_ranges/update.zip"));

TEST_F(UpdateProcedure, ASecondRunOnTheInstallationRefusesWhateverItsTemporaryFolder) {
    serve({{"programa.exe", "version 2.5"}, {"datos.bin", archive_test::noise(1 << 20)}});
    const auto first_temp = root / "temp-first";
    std::filesystem::create_directories(first_temp);
    auto first = std::async(std::launch::async, [&] {
        return test_support::run(drovak(server().url(slowly)), "\n",
                                 {"DROVAK_HOST=terminal", "TEMP=" + first_temp.string()}, work, 60,
                                 test_support::input_end::at_exit);
    });
    // The first run holds the installation from its start; its download shows it is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(first_temp / "actualizacion.zip") &&
           first.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const auto second = update(server().url("/update.zip"));
    const auto first_result = first.get();
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err,
              "[Aviso] Error Actualizando. Otra Actualización está en Curso. Intente mas Tarde\n");
    EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
    EXPECT_EQ(archive_test::snapshot(work), (files{{"config.ini", "user settings"},
                                                   {"datos.bin", archive_test::noise(1 << 20)},
                                                   {"programa.exe", "version 2.5"}}));
}

// A journal that cannot be read (here a folder took its name) can be neither finished nor
// undone: the update says so and changes nothing, and the journal stays for a later start.
TEST_F(UpdateProcedure, AnUnfinishedEarlierUpdateStopsTheNextOne) {
    std::filesystem::create_directories(work / ".drovak.journal");
    const auto before = archive_test::snapshot(work);
    const auto result = update(serve({{"programa.exe", "version 2.5"}}));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "[Aviso] Error Actualizando. No se Pudo Terminar la Actualización Anterior. Cierre "
              "el Sistema e Intente mas Tarde\n");
    EXPECT_EQ(archive_test::snapshot(work), before);
}

}  // namespace
