// Signed updates with the built drovak under the terminal backend: the key is drovak.pub beside
// a copy of the program, the archive and its .minisig come from a loopback server, and minisign
// signs at test time. Only a good signature lets the update through; every refusal leaves the
// installation as it was and keeps nothing of the archive.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

class SignedUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& folder : {work, temp, site, bin, keys})
            std::filesystem::create_directories(folder);
        test_support::write_file(work / "programa.exe", "version 2.4");
        std::filesystem::copy_file(DROVAK_BIN, program);
    }
    // The copy of drovak updates the installation from `path` of the site as version 2.5.
    test_support::command_result update(const std::string& path) {
        if (!server_)
            server_ = std::make_unique<http_test::fixture_server>(http_test::server_options{site});
        return test_support::run({program.string(), server_->url(path) + " -n:2.5 -v:2.4"}, "\n",
                                 {"DROVAK_HOST=terminal", "TEMP=" + temp.string()}, work, 60,
                                 test_support::input_end::at_exit);
    }

    test_support::temp_dir root;
    std::filesystem::path work = root / "install", temp = root / "temp", site = root / "site",
                          bin = root / "bin", keys = root / "keys";
    // The copy keeps the built program's name, which on Windows ends in ".exe".
    std::filesystem::path program = bin / std::filesystem::path(DROVAK_BIN).filename();
    std::unique_ptr<http_test::fixture_server> server_;
};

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

class UpdateSignature : public SignedUpdate,
                        public ::testing::WithParamInterface<signature_case> {};

// The archive is larger than the first request for its end and served with byte ranges, so
// that its entries are staged while it arrives: a refusal takes them away again.
TEST_P(UpdateSignature, OnlyAGoodSignatureLetsTheUpdateThrough) {
    const auto& c = GetParam();
    const auto archive = site / "update.zip";
    const archive_test::entry data{"datos.bin", archive_test::noise(200 * 1024)};
    archive_test::python_zip(archive, {{"programa.exe", "version 2.5"}, data});
    const auto signer = signing_test::make_key_pair(keys, "signer");
    if (c.signer != signed_by::nobody) {
        const auto other = signing_test::make_key_pair(keys, "other");
        signing_test::sign(c.signer == signed_by::signer ? signer : other, archive,
                           "timestamp:1796724000 version:2.5");
    }
    if (c.change == altered::archive)
        archive_test::python_zip(archive, {{"programa.exe", "version 6.6"}, data});
    if (c.change == altered::trusted_comment) {
        ASSERT_EQ(
            archive_test::patch_bytes(site / "update.zip.minisig", "version:2.5", "version:6.6"),
            1);
    }
    if (c.key == key_file::signer)
        std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    if (c.key == key_file::garbage) test_support::write_file(bin / "drovak.pub", "not a key\n");

    const auto result = update("/_/ranges/update.zip");

    if (!c.box) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
        EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
        EXPECT_EQ(test_support::read_file(work / "datos.bin"), data.content);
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

// What a good signature vouches for, read from its trusted comment: the signed timestamp never
// goes back from the newest one the installation had, and a signed version is the one the
// window shows. Every signature is made by minisign; the installation first takes an update
// signed as `installed` says (none when null), then the one signed with `comment`.
struct trusted_comment_case {
    const char* name;
    const char* installed;
    const char* comment;  // "" for minisign's own (a timestamp of now and the file's name)
    const char* box;      // the refusal's text; null when the update goes through
};

class TrustedComment : public SignedUpdate,
                       public ::testing::WithParamInterface<trusted_comment_case> {
  protected:
    void SetUp() override {
        SignedUpdate::SetUp();
        signer = signing_test::make_key_pair(keys, "signer");
        std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    }
    // Serves the archive holding `programa` signed with `comment`; its signed timestamp.
    std::string serve(const std::string& programa, const std::string& comment) {
        archive_test::python_zip(site / "update.zip", {{"programa.exe", programa}});
        signing_test::sign(signer, site / "update.zip", comment);
        const std::string signature = test_support::read_file(site / "update.zip.minisig");
        const auto at = signature.find("timestamp:");
        return at == std::string::npos
                   ? ""
                   : signature.substr(at + 10, signature.find_first_of(" \t\n", at) - at - 10);
    }
    signing_test::key_pair signer;
};

TEST_P(TrustedComment, AnUpdateNeverTakesTheInstallationBack) {
    const auto& c = GetParam();
    files before{{"programa.exe", "version 2.4"}};
    if (c.installed) {
        const std::string stamp = serve("version 2.4b", c.installed);
        ASSERT_EQ(update("/update.zip").exit_code, 0);
        before = {{".drovak.state", "drovak state 1\ntimestamp " + stamp + "\n"},
                  {"programa.exe", "version 2.4b"}};
        ASSERT_EQ(archive_test::snapshot(work), before);
    }
    const std::string stamp = serve("version 2.5", c.comment);
    const auto result = update("/update.zip");
    if (!c.box) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
        EXPECT_EQ(archive_test::snapshot(work),
                  (files{{".drovak.state", "drovak state 1\ntimestamp " + stamp + "\n"},
                         {"programa.exe", "version 2.5"}}));
        return;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              std::string("[Aviso] Error Actualizando. ") + c.box + ". Intente mas Tarde\n");
    EXPECT_EQ(archive_test::snapshot(work), before);
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

constexpr const char* older = "La Actualización es Anterior a la Instalada";
constexpr const char* undated = "La Actualización no tiene Fecha Firmada";
constexpr const char* other_version = "La Actualización Firmada es de otra Versión";

INSTANTIATE_TEST_SUITE_P(
    cases, TrustedComment,
    ::testing::Values(trusted_comment_case{"minisigns_own_comment", nullptr, "", nullptr},
                      trusted_comment_case{"with_the_shown_version", nullptr,
                                           "timestamp:1796724000\tversion:2.5", nullptr},
                      trusted_comment_case{"without_timestamp", nullptr, "ZORLumo 2.5", undated},
                      trusted_comment_case{"of_another_version", nullptr,
                                           "timestamp:1796724000 version:2.6", other_version},
                      trusted_comment_case{"newer_than_installed", "timestamp:1796724000",
                                           "timestamp:1796724001", nullptr},
                      trusted_comment_case{"same_as_installed", "timestamp:1796724000 version:2.5",
                                           "timestamp:1796724000 version:2.5", nullptr},
                      // "ZORLumo 1.0", signed long ago by the publisher himself, served for 2.5.
                      trusted_comment_case{"older_than_installed", "timestamp:1796724000",
                                           "timestamp:1700000000 version:2.5", older},
                      trusted_comment_case{"older_without_version", "", "timestamp:1700000000",
                                           older}),
    [](const auto& test) { return test.param.name; });

// A record of the installation's updates that is there but damaged is never taken for none:
// every signed update is refused, before anything is downloaded.
TEST_F(SignedUpdate, ADamagedStateRefusesEverySignedUpdate) {
    const auto signer = signing_test::make_key_pair(keys, "signer");
    std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    archive_test::python_zip(site / "update.zip", {{"programa.exe", "version 2.5"}});
    signing_test::sign(signer, site / "update.zip", "");
    test_support::write_file(work / ".drovak.state", "drovak state 1\ntimestamp 17x\n");
    const auto before = archive_test::snapshot(work);
    const auto result = update("/update.zip");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "[Aviso] Error Actualizando. El Estado de la Instalación está Dañado. Intente mas "
              "Tarde\n");
    EXPECT_EQ(result.out.find("Bytes Bajados"), std::string::npos);
    EXPECT_EQ(archive_test::snapshot(work), before);
}

}  // namespace
