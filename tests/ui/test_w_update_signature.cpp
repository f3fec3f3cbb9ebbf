// Signed updates with the built drovak under the terminal backend: the key is drovak.pub beside
// a copy of the program, the archive and its .minisig come from a loopback server, and minisign
// signs at test time. Only a good signature lets the update through; every refusal leaves the
// installation as it was and keeps nothing of the archive.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

enum class key_file { signer, garbage, none };
enum class signed_by { signer, other, nobody };
enum class altered { nothing, archive, trusted_comment };

struct signature_case {
    const char* name;
    key_file key;
    signed_by signer;
    altered change;
    const char* box;  // the refusal's text; null when the update goes through
};

class UpdateSignature : public ::testing::TestWithParam<signature_case> {
  protected:
    void SetUp() override {
        for (const auto& folder : {work, temp, site, bin, keys})
            std::filesystem::create_directories(folder);
        test_support::write_file(work / "programa.exe", "version 2.4");
        std::filesystem::copy_file(DROVAK_BIN, program);
    }

    test_support::temp_dir root;
    std::filesystem::path work = root / "install", temp = root / "temp", site = root / "site",
                          bin = root / "bin", keys = root / "keys";
    // The copy keeps the built program's name, which on Windows ends in ".exe".
    std::filesystem::path program = bin / std::filesystem::path(DROVAK_BIN).filename();
};

TEST_P(UpdateSignature, OnlyAGoodSignatureLetsTheUpdateThrough) {
    const auto& c = GetParam();
    const auto archive = site / "update.zip";
    archive_test::python_zip(archive, {{"programa.exe", "version 2.5"}});
    const auto signer = signing_test::make_key_pair(keys, "signer");
    if (c.signer != signed_by::nobody) {
        const auto other = signing_test::make_key_pair(keys, "other");
        signing_test::sign(c.signer == signed_by::signer ? signer : other, archive, "ZORLumo 2.5");
    }
    if (c.change == altered::archive)
        archive_test::python_zip(archive, {{"programa.exe", "version 6.6"}});
    if (c.change == altered::trusted_comment) {
        ASSERT_EQ(
            archive_test::patch_bytes(site / "update.zip.minisig", "ZORLumo 2.5", "ZORLumo 6.6"),
            1);
    }
    if (c.key == key_file::signer)
        std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    if (c.key == key_file::garbage) test_support::write_file(bin / "drovak.pub", "not a key\n");

    http_test::fixture_server server({site});
    const auto result =
        test_support::run({program.string(), server.url("/update.zip") + " -n:2.5 -v:2.4"}, "\n",
                          {"DROVAK_HOST=terminal", "TEMP=" + temp.string()}, work, 60,
                          test_support::input_end::at_exit);

    if (!c.box) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
        EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
        return;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              std::string("[Aviso] Error Actualizando. ") + c.box + ". Intente mas Tarde\n");
    EXPECT_EQ(archive_test::snapshot(work), (files{{"programa.exe", "version 2.4"}}));
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, UpdateSignature,
    ::testing::Values(
        signature_case{"signed", key_file::signer, signed_by::signer, altered::nothing, nullptr},
        signature_case{"unsigned", key_file::signer, signed_by::nobody, altered::nothing,
                       "La Actualización no está Firmada"},
        signature_case{"signed_with_another_key", key_file::signer, signed_by::other,
                       altered::nothing, "La Actualización está Firmada con otra Clave"},
        signature_case{"archive_altered_after_signing", key_file::signer, signed_by::signer,
                       altered::archive, "La Firma de la Actualización no es Válida"},
        signature_case{"trusted_comment_altered", key_file::signer, signed_by::signer,
                       altered::trusted_comment,
                       "El Comentario Firmado de la Actualización fue Alterado"},
        // A key file that is there but no key refuses every update, before any download.
        signature_case{"malformed_key_file", key_file::garbage, signed_by::signer, altered::nothing,
                       "La Clave de Firma del Actualizador está Dañada"},
        // Without a key nothing is checked: not even a signature that would fail.
        signature_case{"no_key", key_file::none, signed_by::other, altered::nothing, nullptr}),
    [](const auto& test) { return test.param.name; });

}  // namespace
