// A server that never ends the signature: drovak reads no more of it than a signature file can
// hold, and its memory stays small whatever the server sends or announces.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "support/archive_builders.h"
#include "support/minisign_keys.h"
#include "ui/signed_update.h"

namespace {

using update_test::files;
using update_test::SignedUpdate;

class EndlessSignature : public SignedUpdate, public ::testing::WithParamInterface<const char*> {
  protected:
    // Updates from `path` under /usr/bin/time: the outcome, and the peak resident memory in KiB.
    std::pair<test_support::command_result, long> measured_update(const std::string& path) {
        const auto measured = root / "peak";
        auto result = update(path, {"/usr/bin/time", "-f", "%M", "-o", measured.string()});
        // The last line: time puts "Command exited with non-zero status 1" before it.
        std::string report = test_support::read_file(measured);
        while (!report.empty() && report.back() == '\n') report.pop_back();
        return {result, std::stol(report.substr(report.rfind('\n') + 1))};
    }
};

// Compared with a signature that is as plainly no signature but short: what the program and its
// libraries take is the same in both, and whatever more the endless one takes is its cost.
TEST_P(EndlessSignature, IsRefusedInLittleMemory) {
    if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time is not installed";
    const auto signer = signing_test::make_key_pair(keys, "signer");
    std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    archive_test::python_zip(site / "update.zip", {{"programa.exe", "version 2.5"}});
    test_support::write_file(site / "update.zip.minisig", "no signature\n");
    const auto [short_one, short_kib] = measured_update("/update.zip");
    const auto [result, peak_kib] =
        measured_update(std::string("/_/endless_signature/") + GetParam() + "/update.zip");
    const std::string refused =
        "[Aviso] Error Actualizando. La Actualización no está Firmada. Intente mas Tarde\n";
    EXPECT_EQ(short_one.err, refused);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, refused);
    EXPECT_EQ(archive_test::snapshot(work), (files{{"programa.exe", "version 2.4"}}));
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
    std::printf("peak resident memory: %ld KiB, with a short signature %ld KiB\n", peak_kib,
                short_kib);
    EXPECT_LT(peak_kib, short_kib + 8 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EndlessSignature, ::testing::Values("announced", "unannounced"),
                         [](const auto& each) { return std::string(each.param); });

}  // namespace
