// Updates that fetch only what changed, with the built drovak against Debian's nginx: the
// first update keeps its archive in the user's cache, the second fetches the new archive's
// directory, headers and changed entries and copies the rest, and the installation ends as the
// new version, whatever the server answers and whatever became of the kept archive; the bytes
// nginx sent tell which way it went.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "archive/zip_catalog.h"
#include "support/archive_builders.h"
#include "support/info_zip.h"
#include "support/minisign_keys.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

namespace {

using archive_test::entry;

enum class writer { info_zip, python, python_stored };
// Forged: altered, the entry keeping its CRC-32 (stored, so that it is of the archive's bytes).
enum class previous_state { kept, missing, damaged, altered, forged };
// What the second update's requests for the archive must show.
enum class expected { delta, delta_single, full_after_delta, full };

struct delta_case {
    const char* label;
    writer tool;
    std::optional<int> max_ranges;
    previous_state previous;
    bool signed_update;
    expected way;
};

// Forty files of 20 to 60 KiB that deflate poorly; the new version changes three of them.
std::vector<entry> version(int number) {
    std::vector<entry> files;
    for (int i = 0; i < 40; ++i) {
        const bool changed = number == 2 && (i == 3 || i == 17 || i == 39);
        files.push_back({"f" + std::to_string(i) + ".bin",
                         archive_test::noise(static_cast<std::size_t>(20000 + i * 1000),
                                             static_cast<std::uint32_t>(changed ? 500 + i : i))});
    }
    return files;
}

std::uint32_t crc_of(std::span<const char> data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Changes the four bytes at `fix` of `data` so that its CRC-32 becomes `crc`: over data of one
// length the CRC-32 is affine in GF(2), so the 32 bits to flip solve a linear system.
void force_crc(std::span<char> data, std::size_t fix, std::uint32_t crc) {
    const auto flip = [&](int bit) { data[fix + bit / 8] ^= static_cast<char>(1 << bit % 8); };
    const std::uint32_t now = crc_of(data);
    // By highest bit: a change of the CRC-32, and the bits whose flips make it.
    std::array<std::pair<std::uint32_t, std::uint32_t>, 32> basis{};
    const auto reduce = [&](std::pair<std::uint32_t, std::uint32_t> change) {
        for (int b = 31; b >= 0; --b)
            if (change.first >> b & 1) {
                if (basis[b].first == 0) basis[b] = change;
                change = {change.first ^ basis[b].first, change.second ^ basis[b].second};
            }
        return change.second;
    };
    for (int bit = 0; bit < 32; ++bit) {
        flip(bit);
        reduce({crc_of(data) ^ now, 1u << bit});
        flip(bit);
    }
    const std::uint32_t flips = reduce({now ^ crc, 0});
    for (int bit = 0; bit < 32; ++bit)
        if (flips >> bit & 1) flip(bit);
}

class UpdateDelta : public ::testing::TestWithParam<delta_case> {
  protected:
    void SetUp() override {
        if (const std::string why = http_test::nginx_server::missing(); !why.empty())
            GTEST_SKIP() << why;
        if (GetParam().tool == writer::info_zip && !test_support::have_program("zip"))
            GTEST_SKIP() << "Info-ZIP zip is not installed";
        for (const auto& folder : {work, temp, site, bin, keys, cache})
            std::filesystem::create_directories(folder);
        std::filesystem::copy_file(DROVAK_BIN, program);
    }

    // The archive of version `number` served, signed when the case says so.
    void publish(int number) {
        const auto archive = site / "update.zip";
        std::vector<entry> files = version(number);
        for (entry& file : files) file.deflate = GetParam().tool != writer::python_stored;
        if (GetParam().tool == writer::info_zip)
            archive_test::info_zip(archive, files, root / "tree", 1600000000 + number);
        else
            archive_test::python_zip(archive, files);
        if (GetParam().signed_update)
            signing_test::sign(signer, archive,
                               "timestamp:" + std::to_string(1796724000 + number) + " version:2.5");
    }

    test_support::command_result update(const http_test::nginx_server& server) {
        return test_support::run(
            {program.string(), server.url("/update.zip") + " -n:2.5 -v:2.4"}, "\n",
            {"DROVAK_HOST=terminal", "TEMP=" + temp.string(), "XDG_CACHE_HOME=" + cache.string()},
            work, 60, test_support::input_end::at_exit);
    }

    // The one previous archive in the cache, and beside it the record of its hash only.
    std::filesystem::path kept_archive() const {
        std::vector<std::filesystem::path> found(
            std::filesystem::directory_iterator(cache / "drovak"), {});
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
        const auto archive = found.empty() ? std::filesystem::path() : found.back();
        EXPECT_EQ(found.front(), std::filesystem::path(archive).replace_extension(".blake2b"));
        return archive;
    }

    // Changes a byte well inside the stored data of an entry that did not change (beyond what
    // is fetched with its header): the kept archive still reads as an archive, but what it
    // gives is not that entry. Forged, four more bytes keep the CRC-32 its directory tells.
    void alter(const std::filesystem::path& archive, bool forged) {
        std::string bytes = test_support::read_file(archive);
        const auto catalog = archive::read_catalog(
            [&](std::uint64_t at, std::size_t length, std::uint8_t* out) {
                std::copy_n(bytes.data() + at, length, out);
                return at + length <= bytes.size();
            },
            bytes.size());
        ASSERT_TRUE(catalog);
        const auto& entries = catalog->entries;
        const auto unchanged = std::find_if(entries.begin(), entries.end(),
                                            [](const auto& e) { return e.name == "f5.bin"; });
        ASSERT_NE(unchanged, entries.end());
        const std::size_t at =
            catalog->data_offsets[static_cast<std::size_t>(unchanged - entries.begin())];
        bytes[at + 5000] ^= 0x5a;
        if (forged) {
            ASSERT_EQ(unchanged->method, 0) << "the forged entry must be stored";
            const std::span data(bytes.data() + at, unchanged->compressed_size);
            force_crc(data, 6000, unchanged->crc);
            ASSERT_EQ(crc_of(data), unchanged->crc);
        }
        test_support::write_file(archive, bytes);
    }

    void expect_version_two() const {
        for (const auto& file : version(2))
            EXPECT_EQ(test_support::read_file(work / file.name), file.content) << file.name;
    }

    test_support::temp_dir root;
    std::filesystem::path work = root / "install", temp = root / "temp", site = root / "site",
                          bin = root / "bin", keys = root / "keys", cache = root / "cache";
    std::filesystem::path program = bin / std::filesystem::path(DROVAK_BIN).filename();
    signing_test::key_pair signer;
};

TEST_P(UpdateDelta, EndsAsTheNewVersionFetchingWhatTheCaseAllows) {
    const delta_case& c = GetParam();
    if (c.signed_update) {
        signer = signing_test::make_key_pair(keys, "signer");
        std::filesystem::copy_file(signer.public_file, bin / "drovak.pub");
    }
    http_test::nginx_options options;
    options.root = site;
    options.max_ranges = c.max_ranges;
    const http_test::nginx_server server(options);
    publish(1);
    const auto first = update(server);
    ASSERT_NE(first.err.find("Felicitaciones"), std::string::npos) << first.err;
    const std::size_t first_requests = server.requests(c.signed_update ? 2 : 1).size();

    const auto kept = kept_archive();
    ASSERT_EQ(test_support::read_file(kept), test_support::read_file(site / "update.zip"));
    if (c.previous == previous_state::missing) std::filesystem::remove(kept);
    if (c.previous == previous_state::damaged)
        archive_test::truncate_file(kept, std::filesystem::file_size(kept) / 2);
    if (c.previous == previous_state::altered || c.previous == previous_state::forged)
        alter(kept, c.previous == previous_state::forged);

    publish(2);
    const std::uint64_t size = std::filesystem::file_size(site / "update.zip");
    const auto second = update(server);
    EXPECT_EQ(second.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
    expect_version_two();
    EXPECT_EQ(test_support::read_file(kept_archive()),
              test_support::read_file(site / "update.zip"));

    // The archive's requests of the second update: a delta asks for the end first, then for
    // several ranges at once; a full download asks for the end first too, then for the whole,
    // unless the server answers that first request whole.
    const bool ranges = c.max_ranges != 0;
    const std::size_t least = ranges ? 2 : 1;
    auto requests = server.requests(first_requests + least);
    requests.erase(requests.begin(),
                   requests.begin() + static_cast<std::ptrdiff_t>(first_requests));
    std::erase_if(requests,
                  [](const auto& r) { return r.request.find(".minisig") != std::string::npos; });
    const std::uint64_t sent =
        std::accumulate(requests.begin(), requests.end(), std::uint64_t{0},
                        [](std::uint64_t total, const auto& r) { return total + r.bytes_sent; });
    const bool whole = std::any_of(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.status == 200; });
    switch (c.way) {
        case expected::delta:
            EXPECT_FALSE(whole);
            EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
                return r.range.find(',') != std::string::npos;
            }));
            EXPECT_LT(sent, size / 4) << "bytes sent for an archive of " << size;
            break;
        case expected::delta_single:
            // A multi-range request answered whole is left unread: single ranges follow.
            EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
                return r.status == 206 && r.range.find(',') == std::string::npos &&
                       !r.range.starts_with("bytes=-");
            }));
            break;
        case expected::full_after_delta:
            EXPECT_TRUE(whole);
            EXPECT_GE(sent, size);
            EXPECT_TRUE(requests.front().range.starts_with("bytes=-")) << requests.front().range;
            break;
        case expected::full:
            ASSERT_EQ(requests.size(), least);
            EXPECT_TRUE(requests.front().range.starts_with("bytes=-")) << requests.front().range;
            if (ranges) {
                EXPECT_EQ(requests.back().range, "-");
            }
            EXPECT_LT(sent, size + size / 50 + archive::end_records_span);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateDelta,
    ::testing::Values(
        delta_case{"InfoZip", writer::info_zip, {}, previous_state::kept, false, expected::delta},
        delta_case{"Python", writer::python, {}, previous_state::kept, false, expected::delta},
        delta_case{"Signed", writer::info_zip, {}, previous_state::kept, true, expected::delta},
        // One range a request: the small archive's pieces are joined into few requests.
        delta_case{"SingleRanges", writer::python, 1, previous_state::kept, false,
                   expected::delta_single},
        delta_case{"NoRanges", writer::python, 0, previous_state::kept, false,
                   expected::full_after_delta},
        delta_case{
            "PreviousMissing", writer::python, {}, previous_state::missing, false, expected::full},
        delta_case{
            "PreviousDamaged", writer::python, {}, previous_state::damaged, false, expected::full},
        delta_case{"PreviousAltered",
                   writer::info_zip,
                   {},
                   previous_state::altered,
                   false,
                   expected::full},
        // Where updates are signed the signature vouches for the assembled archive: it fails,
        // and the whole archive follows.
        delta_case{"SignedPreviousAltered",
                   writer::info_zip,
                   {},
                   previous_state::altered,
                   true,
                   expected::full_after_delta},
        // A CRC-32 check alone would let the forged bytes into the installation.
        delta_case{
            "Forged", writer::python_stored, {}, previous_state::forged, false, expected::full}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
