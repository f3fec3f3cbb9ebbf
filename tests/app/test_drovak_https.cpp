// The built drovak over HTTPS, end to end: a signed update downloaded, checked and extracted
// from a server whose certificate the system trusts; from a server it does not trust the
// update is refused before anything changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/minisign_keys.h"
#include "support/test_certificates.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct update_case {
    const char* name;
    bool trusted_server;
    const char* box;  // stderr: the box the update ends with
    const char* installed;
};

void PrintTo(const update_case& c, std::ostream* out) {
    *out << c.name;
}

class drovak_https_update : public ::testing::TestWithParam<update_case> {
  protected:
    void SetUp() override {
        if (!made.unavailable().empty()) GTEST_SKIP() << made.unavailable();
        for (const auto& folder : {work, temp, site, bin}) fs::create_directories(folder);
        test_support::write_file(work / "programa.exe", "version 2.4");
    }

    tls_test::certificates made;
    test_support::temp_dir root;
    fs::path work = root / "install", temp = root / "temp", site = root / "site",
             bin = root / "bin";
};

// The key beside a copy of the program, the archive signed: the whole road of a signed update.
TEST_P(drovak_https_update, IsSignedCheckedAndExtractedOnlyFromATrustedServer) {
    const auto& c = GetParam();
    archive_test::python_zip(site / "update.zip", {{"programa.exe", "version 2.5"}});
    const auto keys = signing_test::make_key_pair(root.path(), "signer");
    signing_test::sign(keys, site / "update.zip", "timestamp:1796724000 version:2.5");
    const fs::path program = bin / fs::path(DROVAK_BIN).filename();
    fs::copy_file(DROVAK_BIN, program);
    fs::copy_file(keys.public_file, bin / "drovak.pub");
    http_test::fixture_server server(c.trusted_server ? made.trusted_server(site)
                                                      : made.untrusted_server(site));
    std::vector<std::string> environment = made.trusting_environment();
    environment.insert(environment.end(), {"DROVAK_HOST=terminal", "TEMP=" + temp.string()});
    const auto result = test_support::run(
        {program.string(), server.url("/update.zip", "https", "localhost") + " -n:2.5 -v:2.4"},
        "\n", environment, work, 60);
    EXPECT_EQ(result.exit_code, c.trusted_server ? 0 : 1) << result.err;
    EXPECT_EQ(result.err.rfind(c.box, 0), 0u) << result.err;
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), c.installed);
    EXPECT_FALSE(fs::exists(temp / "actualizacion.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    servers, drovak_https_update,
    ::testing::Values(
        update_case{"trusted", true,
                    "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n",
                    "version 2.5"},
        update_case{"untrusted", false,
                    "[Error Actualizando. Sin Conexión al Servidor. Intente mas Tarde #",
                    "version 2.4"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
