// The update engine driven step by step, with no window: an update of a folder from a served
// archive, and a claim that cannot be had, after which every later step is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "host/table.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"
#include "update/update_session.h"

namespace {

using archive_test::u;
using files = std::vector<std::pair<std::string, std::string>>;

class UpdateSession : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& made : {folder, temp, site}) std::filesystem::create_directories(made);
        test_support::write_file(folder / "a.txt", "old a");
        archive_test::python_zip(site / "update.zip", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    }
    update::update_session session() const {
        return update::update_session(u(folder), u(temp), u(server.url("/update.zip")), u"2.5");
    }
    // Fetches and trusts the update, ready to install.
    static void fetch_and_trust(update::update_session& update) {
        std::atomic<bool> stop{false};
        EXPECT_EQ(update.claim(), update::claim_outcome::ready);
        EXPECT_EQ(update.prepare(), update::prepare_outcome::ready);
        EXPECT_EQ(update.fetch([](std::uint64_t, std::optional<std::uint64_t>) {}, stop).outcome,
                  update::fetch_result::end::fetched);
        EXPECT_EQ(update.trust(stop), update::trust_verdict::good);
    }
    // Every file of the folder with its content and the time it was last written.
    std::vector<std::pair<files::value_type, std::filesystem::file_time_type>> looks() const {
        std::vector<std::pair<files::value_type, std::filesystem::file_time_type>> seen;
        for (const auto& file : archive_test::snapshot(folder))
            seen.emplace_back(file, std::filesystem::last_write_time(folder / file.first));
        return seen;
    }
    archive::n_zlib zlib;
    host::table rows{&archive::d_zipdirectory()};
    test_support::temp_dir dir;
    std::filesystem::path folder = dir / "install", temp = dir / "temp", site = dir / "site";
    http_test::fixture_server server{{site}};
};

TEST_F(UpdateSession, UpdatesAFolderStepByStep) {
    update::update_session update = session();
    ASSERT_EQ(update.claim(), update::claim_outcome::ready);
    ASSERT_EQ(update.prepare(), update::prepare_outcome::ready);
    std::atomic<bool> stop{false};
    std::uint64_t reported = 0;
    const update::fetch_result fetched = update.fetch(
        [&](std::uint64_t received, std::optional<std::uint64_t>) { reported = received; }, stop);
    ASSERT_EQ(fetched.outcome, update::fetch_result::end::fetched)
        << host::to_utf8(fetched.error_text);
    EXPECT_EQ(fetched.bytes, std::filesystem::file_size(site / "update.zip"));
    EXPECT_EQ(reported, fetched.bytes);
    ASSERT_EQ(update.trust(stop), update::trust_verdict::good);
    ASSERT_EQ(update.install(zlib, rows), update::install_outcome::installed);
    update.finish();
    EXPECT_EQ(archive_test::snapshot(folder), (files{{"a.txt", "new a"}, {"b.txt", "new b"}}));
    // The archive's file is gone from the temporary folder; its lock stays.
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

TEST_F(UpdateSession, AnUnfinishedClaimRefusesEveryLaterStep) {
    test_support::write_file(folder / ".drovak.journal", "drovak journal 2\nnot an entry\n");
    const auto before = archive_test::snapshot(folder);
    update::update_session update = session();
    EXPECT_EQ(update.claim(), update::claim_outcome::unfinished);
    EXPECT_NE(update.prepare(), update::prepare_outcome::ready);
    std::atomic<bool> stop{false};
    EXPECT_EQ(update.fetch([](std::uint64_t, std::optional<std::uint64_t>) {}, stop).outcome,
              update::fetch_result::end::failed);
    EXPECT_NE(update.trust(stop), update::trust_verdict::good);
    EXPECT_NE(update.install(zlib, rows), update::install_outcome::installed);
    EXPECT_EQ(archive_test::snapshot(folder), before);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// An update whose files are all installed already writes none of them, and still succeeds.
TEST_F(UpdateSession, OfFilesInstalledAlreadyWritesNone) {
    for (const auto& [name, content] : files{{"a.txt", "new a"}, {"b.txt", "new b"}}) {
        test_support::write_file(folder / name, content);
        std::filesystem::last_write_time(
            folder / name, std::filesystem::last_write_time(folder / name) - std::chrono::hours(1));
    }
    const auto before = looks();
    update::update_session update = session();
    fetch_and_trust(update);
    ASSERT_EQ(update.install(zlib, rows), update::install_outcome::installed);
    EXPECT_EQ(looks(), before);
    EXPECT_EQ(rows.row_count(), 2u);
}

// A cancel stops the install before anything is written: the folder stays as it was, with no
// hidden file.
TEST_F(UpdateSession, CancelledInstallChangesNothing) {
    const auto before = looks();
    update::update_session update = session();
    fetch_and_trust(update);
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(update.install(zlib, rows, &cancel), update::install_outcome::cancelled);
    EXPECT_EQ(looks(), before);
}

}  // namespace
