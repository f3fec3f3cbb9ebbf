// The plan of a delta against archives that Info-ZIP and Python's zipfile write: the new
// archive assembled from the bytes the plan fetches and those it copies from the previous one
// is the new archive byte for byte, and what it fetches of unchanged entries is their headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builders.h"
#include "support/info_zip.h"
#include "support/test_support.h"
#include "ui/delta_plan.h"

namespace {

using archive_test::entry;

// Which program writes the test archives.
enum class writer { info_zip, python };

struct plan_case {
    const char* label;
    writer tool;
    // Each name must exist in version_one.
    std::vector<std::string> changed;  // names whose content differs in the new version
    bool added_and_removed;            // one file gone, one new
};

// Fifty files from a few bytes to 40 KiB that deflate poorly, at a fixed modification time.
std::vector<entry> version_one() {
    // File i holds 7 + 800·i bytes of noise seeded i + 1, so f0.bin has 7 bytes and f49.bin 39207.
    std::vector<entry> files;
    for (int i = 0; i < 50; ++i)
        files.push_back({"f" + std::to_string(i) + ".bin",
                         archive_test::noise(static_cast<std::size_t>(7 + i * 800),
                                             static_cast<std::uint32_t>(i + 1))});
    return files;
}

// A changed entry gets new noise three bytes longer, with seed 99. Added-and-removed drops the
// entry at index 10 ("f10.bin") and appends "nuevo.txt".
std::vector<entry> version_two(const plan_case& c) {
    std::vector<entry> files = version_one();
    for (auto& file : files)
        for (const auto& name : c.changed)
            if (file.name == name) file.content = archive_test::noise(file.content.size() + 3, 99);
    if (c.added_and_removed) {
        files.erase(files.begin() + 10);
        files.push_back({"nuevo.txt", "otro"});
    }
    return files;
}

// Info-ZIP builds from a tree of real files under `folder`, stamped with `access_time`; Python's
// zipfile is given the entries directly. The two versions get different times.
std::string write_archive(writer tool, const std::vector<entry>& files,
                          const std::filesystem::path& folder, long access_time) {
    const auto archive = folder / "archive.zip";
    if (tool == writer::python)
        archive_test::python_zip(archive, files);
    else
        archive_test::info_zip(archive, files, folder / "tree", access_time);
    return test_support::read_file(archive);
}

archive::archive_reader reader_of(const std::string& bytes) {
    // The lambda captures `bytes` by reference, so the string must outlive the reader. The bound
    // check is written as a subtraction, so that at + length cannot overflow; a read past the end
    // returns false.
    return [&bytes](std::uint64_t at, std::size_t length, std::uint8_t* out) {
        if (at > bytes.size() || length > bytes.size() - at) return false;
        std::memcpy(out, bytes.data() + at, length);
        return true;
    };
}

class DeltaPlan : public ::testing::TestWithParam<plan_case> {};

TEST_P(DeltaPlan, AssemblesTheNewArchiveFetchingOnlyWhatChanged) {
    const plan_case& c = GetParam();
    if (c.tool == writer::info_zip && !test_support::have_program("zip"))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    test_support::temp_dir root;
    std::filesystem::create_directories(root / "old");
    std::filesystem::create_directories(root / "new");
    const std::string previous = write_archive(c.tool, version_one(), root / "old", 1600000100);
    const std::string fresh = write_archive(c.tool, version_two(c), root / "new", 1700000000);
    // The catalog of the previous archive is what the plan compares the new directory against.
    const auto catalog = archive::read_catalog(reader_of(previous), previous.size());
    ASSERT_TRUE(catalog);

    // What a delta has after its first request: the new archive's last bytes.
    std::string assembled(fresh.size(), '\0');
    // Tracks which bytes of `assembled` are already filled.
    ui::byte_coverage known;
    std::uint64_t fetched = 0;
    // Stands in for a download: each range is copied from `fresh`, marked as known, and counted in
    // `fetched`.
    const auto fetch = [&](const std::vector<ui::byte_range>& ranges) {
        for (const auto& range : ranges) {
            std::memcpy(assembled.data() + range.offset, fresh.data() + range.offset, range.length);
            known.add(range);
            fetched += range.length;
        }
    };
    // The last end_records_span bytes, or the whole archive when it is smaller.
    const std::uint64_t tail = std::min<std::uint64_t>(fresh.size(), archive::end_records_span);
    fetch({{fresh.size() - tail, tail}});
    const auto place = archive::find_directory(
        {reinterpret_cast<const std::uint8_t*>(fresh.data()) + fresh.size() - tail, tail},
        fresh.size());
    ASSERT_TRUE(place);
    // The directory must lie inside the archive before it is read out of `fresh`.
    ASSERT_LE(place->offset + place->size, fresh.size());
    auto entries = archive::read_directory(
        {reinterpret_cast<const std::uint8_t*>(fresh.data()) + place->offset, place->size}, *place);
    ASSERT_TRUE(entries);

    const ui::delta_plan plan(fresh.size(), std::move(*entries), place->offset, *catalog);
    // Every entry is unchanged except the changed ones and the one added. ThreeChanged gives 50 −
    // 3 = 47; AddedAndRemoved gives 50 − 1 − 1 = 48.
    const std::size_t unchanged =
        version_two(c).size() - c.changed.size() - (c.added_and_removed ? 1 : 0);
    EXPECT_EQ(plan.unchanged(), unchanged);
    // The plan's first fetch is given `known`, which holds the tail already fetched.
    fetch(plan.first_fetch(known));
    std::uint64_t copied = 0;
    // Copies are worked out from `assembled`, which by now holds the fetched headers. Each piece
    // moves `length` bytes from `from` in the previous archive to `offset` in the new one.
    for (const auto& piece : plan.copies(reader_of(assembled), known)) {
        std::memcpy(assembled.data() + piece.offset, previous.data() + piece.from, piece.length);
        known.add({piece.offset, piece.length});
        copied += piece.length;
    }
    // Whatever is still unknown gets fetched last.
    fetch(known.gaps(fresh.size()));

    EXPECT_TRUE(assembled == fresh) << "the assembled archive differs from the new one";
    // A total of exactly the archive's size means no byte was both fetched and copied, or fetched
    // twice.
    EXPECT_EQ(fetched + copied, fresh.size());
    // Of an unchanged entry no more is fetched than its header's allowance; a changed one is
    // fetched whole, with its header.
    const auto fresh_catalog = archive::read_catalog(reader_of(fresh), fresh.size());
    ASSERT_TRUE(fresh_catalog);
    std::uint64_t changed_bytes = 0;
    // An entry counts as kept when some previous entry has the same data. Any other entry is
    // allowed its compressed size plus 200 bytes for its headers.
    for (const auto& e : fresh_catalog->entries) {
        const bool kept = std::any_of(catalog->entries.begin(), catalog->entries.end(),
                                      [&](const auto& old) { return old.same_data(e); });
        if (!kept) changed_bytes += e.compressed_size + 200;
    }
    // The bound is the tail, plus the allowance for changed entries, plus 320 bytes for each
    // unchanged one.
    EXPECT_LE(fetched, tail + changed_bytes + unchanged * 320) << "copied " << copied;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DeltaPlan,
    ::testing::Values(
        plan_case{"InfoZipSame", writer::info_zip, {}, false},
        plan_case{"InfoZipThreeChanged", writer::info_zip, {"f3.bin", "f20.bin", "f49.bin"}, false},
        plan_case{"InfoZipAddedAndRemoved", writer::info_zip, {"f0.bin"}, true},
        plan_case{"PythonSame", writer::python, {}, false},
        plan_case{"PythonThreeChanged", writer::python, {"f3.bin", "f20.bin", "f49.bin"}, false},
        plan_case{"PythonAddedAndRemoved", writer::python, {"f0.bin"}, true}),
    [](const auto& test) { return std::string(test.param.label); });

// Ranges are offset and length. {10,5} joined with {15,5} gives 10..20, and {12,20} (12..32)
// bridges that to {30,5}, leaving 10..35, which is 25 bytes. {50,0} adds nothing, so the gaps up
// to 60 are 0..10 and 35..60.
TEST(ByteCoverage, JoinsTouchingAndOverlappingRangesAndCountsEachByteOnce) {
    ui::byte_coverage known;
    known.add({10, 5});
    known.add({30, 5});
    known.add({15, 5});   // touches the first
    known.add({12, 20});  // spans both
    known.add({50, 0});
    EXPECT_EQ(known.total(), 25u);
    EXPECT_TRUE(known.covers({10, 25}));
    EXPECT_FALSE(known.covers({9, 2}));
    const std::vector<ui::byte_range> gaps = known.gaps(60);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].offset, 0u);
    EXPECT_EQ(gaps[0].length, 10u);
    EXPECT_EQ(gaps[1].offset, 35u);
    EXPECT_EQ(gaps[1].length, 25u);
}

}  // namespace
