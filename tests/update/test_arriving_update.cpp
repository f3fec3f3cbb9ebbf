// A whole update from a server of byte ranges: its entries staged while the archive arrives,
// and every way that update can fail on the way leaving the folder as it was.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/zip_catalog.h"
#include "host/table.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"
#include "update/update_session.h"

namespace {

using archive_test::u;
using files = std::vector<std::pair<std::string, std::string>>;

constexpr int changed_files = 8;

class ArrivingUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& made : {folder, temp, site}) std::filesystem::create_directories(made);
        std::vector<archive_test::entry> entries{{"kept.txt", "kept as it is"}};
        test_support::write_file(folder / "kept.txt", "kept as it is");
        for (int i = 0; i < changed_files; ++i) {
            const std::string name = "file" + std::to_string(i) + ".bin";
            test_support::write_file(folder / name, "old " + name);
            entries.push_back({"sub/" + name, archive_test::noise(400 * 1024, 7 + i)});
        }
        archive_test::python_zip(site / "update.zip", entries);
        old_folder = archive_test::snapshot(folder);
        for (const auto& entry : entries)
            new_folder.emplace_back(std::filesystem::path(entry.name).filename().string(),
                                    entry.content);
        std::sort(new_folder.begin(), new_folder.end());
    }
    archive::archive_catalog catalog() const {
        const std::string bytes = test_support::read_file(site / "update.zip");
        const auto read = [&](std::uint64_t at, std::size_t length, std::uint8_t* out) {
            if (at + length > bytes.size()) return false;
            std::copy_n(bytes.data() + at, length, out);
            return true;
        };
        return *archive::read_catalog(read, bytes.size());
    }
    // Bytes of the served archive replaced at `offset`.
    void patch(std::uint64_t offset, const std::string& bytes) const {
        std::fstream archive(site / "update.zip", std::ios::in | std::ios::out | std::ios::binary);
        archive.seekp(static_cast<std::streamoff>(offset));
        archive.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::size_t hidden_files() const {
        std::size_t count = 0;
        for (const auto& item : std::filesystem::directory_iterator(folder))
            count += item.path().filename().string().starts_with(".drovak-") ? 1 : 0;
        return count;
    }
    update::update_session session(const std::string& query = "") const {
        return update::update_session(u(folder), u(temp),
                                      u(server.url("/_/ranges/update.zip" + query)), u"2.5");
    }
    archive::n_zlib zlib;
    host::table rows{&archive::d_zipdirectory()};
    test_support::temp_dir dir;
    std::filesystem::path folder = dir / "install", temp = dir / "temp", site = dir / "site";
    files old_folder, new_folder;
    http_test::fixture_server server{{site}};
};

// The first time the bytes of some changed entries are in (a piece is at most 1 MiB, so most
// of the archive is still to come), exactly those are staged before any more of it is read:
// the download waits here, on its own thread, until they are.
TEST_F(ArrivingUpdate, StagesEachEntryOnceItsBytesAreIn) {
    const archive::archive_catalog listed = catalog();
    update::update_session update = session();
    ASSERT_EQ(update.claim(), update::claim_outcome::ready);
    ASSERT_EQ(update.prepare(), update::prepare_outcome::ready);
    std::atomic<bool> stop{false};
    std::size_t expected = 0, staged_meanwhile = 0;
    const auto fetched = update.fetch(
        [&](std::uint64_t received, std::optional<std::uint64_t>) {
            if (expected != 0) return;
            // The first entry is the file installed already.
            for (std::size_t i = 1; i < listed.entries.size(); ++i)
                expected += listed.data_offsets[i] + listed.entries[i].compressed_size <= received;
            if (expected == 0) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (hidden_files() < expected && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            staged_meanwhile = hidden_files();
        },
        stop);
    ASSERT_EQ(fetched.outcome, update::fetch_result::end::fetched);
    // Those entries and no other, under the journal of the change.
    EXPECT_LT(expected, changed_files);
    EXPECT_EQ(staged_meanwhile, expected);
    EXPECT_TRUE(std::filesystem::exists(folder / ".drovak.journal"));
    const auto kept_time = std::filesystem::last_write_time(folder / "kept.txt");
    ASSERT_EQ(update.trust(stop), update::trust_verdict::good);
    ASSERT_EQ(update.install(zlib, rows), update::install_outcome::installed);
    EXPECT_EQ(archive_test::snapshot(folder), new_folder);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "kept.txt"), kept_time);
    EXPECT_EQ(rows.row_count(), new_folder.size());
}

// A download that broke off for good is kept; the next run takes the end of that same archive
// first, resumes where the file stopped, and lands the update as a fresh one would.
TEST_F(ArrivingUpdate, AResumedDownloadLandsToo) {
    const std::uint64_t size = std::filesystem::file_size(site / "update.zip");
    test_support::write_file(site / "away", "");
    const std::string query = "?drop=" + std::to_string(size / 2) + "&down=away";
    std::atomic<bool> stop{false};
    const auto nothing = [](std::uint64_t, std::optional<std::uint64_t>) {};
    {
        update::update_session first = session(query);
        ASSERT_EQ(first.claim(), update::claim_outcome::ready);
        ASSERT_EQ(first.prepare(), update::prepare_outcome::ready);
        EXPECT_EQ(first.fetch(nothing, stop).outcome, update::fetch_result::end::failed);
    }
    EXPECT_EQ(std::filesystem::file_size(temp / "actualizacion.zip"), size / 2);
    std::filesystem::remove(site / "away");
    update::update_session second = session(query);
    ASSERT_EQ(second.claim(), update::claim_outcome::ready);
    ASSERT_EQ(second.prepare(), update::prepare_outcome::ready);
    ASSERT_EQ(second.fetch(nothing, stop).outcome, update::fetch_result::end::fetched);
    ASSERT_EQ(second.trust(stop), update::trust_verdict::good);
    ASSERT_EQ(second.install(zlib, rows), update::install_outcome::installed);
    EXPECT_EQ(archive_test::snapshot(folder), new_folder);
}

enum class spoiler { cancel_at_half, drop_for_good, local_header_differs, entry_crc_wrong };
struct failure_case {
    const char* label;
    spoiler by;
};

class ArrivingFailure : public ArrivingUpdate, public ::testing::WithParamInterface<failure_case> {};

TEST_P(ArrivingFailure, LeavesTheFolderAsItWas) {
    const archive::archive_catalog listed = catalog();
    const std::uint64_t size = std::filesystem::file_size(site / "update.zip");
    const archive::catalog_entry& third = listed.entries[3];
    std::string query;
    switch (GetParam().by) {
        case spoiler::drop_for_good:
            test_support::write_file(site / "away", "");
            query = "?drop=" + std::to_string(size / 2) + "&down=away";
            break;
        case spoiler::local_header_differs:
            // The first letter of its name in its local header.
            patch(third.local_offset + 30, "X");
            break;
        case spoiler::entry_crc_wrong: {
            // Its CRC in the central directory: its data no longer checks out.
            std::uint64_t at = listed.directory.offset;
            for (std::size_t i = 0; i < 3; ++i) at += 46 + listed.entries[i].name.size();
            patch(at + 16, "\xDE\xAD");
            break;
        }
        case spoiler::cancel_at_half:
            break;
    }
    update::update_session update = session(query);
    ASSERT_EQ(update.claim(), update::claim_outcome::ready);
    ASSERT_EQ(update.prepare(), update::prepare_outcome::ready);
    std::atomic<bool> stop{false};
    const auto fetched = update.fetch(
        [&](std::uint64_t received, std::optional<std::uint64_t>) {
            if (GetParam().by == spoiler::cancel_at_half && received >= size / 2) stop = true;
        },
        stop);
    if (fetched.outcome == update::fetch_result::end::fetched) {
        ASSERT_EQ(update.trust(stop), update::trust_verdict::good);
        EXPECT_EQ(update.install(zlib, rows), update::install_outcome::damaged);
    }
    EXPECT_EQ(archive_test::snapshot(folder), old_folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivingFailure,
    ::testing::Values(failure_case{"cancel_at_half", spoiler::cancel_at_half},
                      failure_case{"drop_for_good", spoiler::drop_for_good},
                      failure_case{"local_header_differs", spoiler::local_header_differs},
                      failure_case{"entry_crc_wrong", spoiler::entry_crc_wrong}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
