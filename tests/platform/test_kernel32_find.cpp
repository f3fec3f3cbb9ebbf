// Directory search and file-time conversion stand-ins, compared with what Windows answers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/kernel32.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::win32_find_data;

// Paths reach the wide-character API as UTF-16 made from the path's UTF-8 text.
host::ustring u(const fs::path& path) {
    return host::from_utf8(path.string());
}

// cfilename is a fixed array ended by a NUL; the name is its characters before the first NUL, or
// the whole array if there is none.
host::ustring name_of(const win32_find_data& data) {
    return host::ustring(data.cfilename,
                         std::find(std::begin(data.cfilename), std::end(data.cfilename), u'\0'));
}

// Every entry a search for `pattern` delivers, by name.
std::map<host::ustring, win32_find_data> search(const host::ustring& pattern) {
    // Keyed by name, so the results come out sorted by UTF-16 value whatever order the search
    // delivers them in, and a name delivered twice keeps its last entry.
    std::map<host::ustring, win32_find_data> found;
    win32_find_data data;
    const platform::handle find = platform::FindFirstFileW(pattern, data);
    // A failed first call gives an empty map; tests that check the error code call FindFirstFileW
    // themselves.
    if (find == platform::invalid_handle_value) return found;
    // FindFirstFileW has already filled the first entry, so the body runs before the first
    // FindNextFileW.
    do {
        found[name_of(data)] = data;
    } while (platform::FindNextFileW(find, data));
    // The search must end by running out of entries, not through another error, and its handle
    // must close.
    EXPECT_EQ(platform::GetLastError(), platform::error_no_more_files);
    EXPECT_TRUE(platform::FindClose(find));
    return found;
}

class FindFile : public ::testing::Test {
  protected:
    test_support::temp_dir dir_;
};

// The folder holds one entry of each kind: a file, a dot-file, a read-only file, a folder, a
// symbolic link to that folder and a FIFO.
TEST_F(FindFile, ListsEveryEntryWithWindowsAttributesThroughABackslashPattern) {
    test_support::write_file(dir_ / "plain.txt", "12345");
    test_support::write_file(dir_ / ".hidden", "");
    test_support::write_file(dir_ / "locked", "x");
    chmod((dir_ / "locked").c_str(), 0444);
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink(dir_ / "sub", dir_ / "linked");
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);

    // The pattern joins with a backslash and uses *.*, which must also match names without a dot,
    // such as sub.
    const auto found = search(u(dir_.path()) + u"\\*.*");
    std::vector<host::ustring> names;
    for (const auto& [name, data] : found) names.push_back(name);
    // Sorted by UTF-16 value, so "." and ".." come first; the FIFO is not listed at all.
    EXPECT_EQ(names, (std::vector<host::ustring>{u".", u"..", u".hidden", u"linked", u"locked",
                                                 u"plain.txt", u"sub"}));  // no pipe
    // Plain files carry archive; a leading dot adds hidden and a 0444 mode adds readonly, while
    // the folder has directory only and the link to it adds reparse_point.
    EXPECT_EQ(found.at(u"plain.txt").dwfileattributes, platform::file_attribute_archive);
    // The 5-byte file fits entirely in the low half of the size.
    EXPECT_EQ(found.at(u"plain.txt").nfilesizelow, 5u);
    EXPECT_EQ(found.at(u".hidden").dwfileattributes,
              platform::file_attribute_archive | platform::file_attribute_hidden);
    EXPECT_EQ(found.at(u"locked").dwfileattributes,
              platform::file_attribute_archive | platform::file_attribute_readonly);
    EXPECT_EQ(found.at(u"sub").dwfileattributes, platform::file_attribute_directory);
    EXPECT_EQ(found.at(u"linked").dwfileattributes,
              platform::file_attribute_directory | platform::file_attribute_reparse_point);
}

// The names differ in case, so matching must ignore case: *.txt matches B.TXT, and ? stands for
// exactly one character, which leaves ab.txt out of ?.txt.
TEST_F(FindFile, WildcardsMatchLikeWindows) {
    for (const char* name : {"a.txt", "B.TXT", "c.bin", "noext", "ab.txt"})
        test_support::write_file(dir_ / name, "");
    const struct {
        const char16_t* pattern;
        std::vector<host::ustring> names;
    } cases[] = {
        {u"*.txt", {u"B.TXT", u"a.txt", u"ab.txt"}},
        {u"?.txt", {u"B.TXT", u"a.txt"}},
        {u"no*", {u"noext"}},
        {u"*.zip", {}},
    };
    // Results are in UTF-16 order, putting B.TXT before a.txt; *.zip matches nothing, so search
    // returns an empty list from its early exit.
    for (const auto& c : cases) {
        std::vector<host::ustring> names;
        for (const auto& [name, data] : search(u(dir_.path()) + u"/" + c.pattern))
            names.push_back(name);
        EXPECT_EQ(names, c.names) << host::to_utf8(c.pattern);
    }
}

// A path without wildcards finds only that entry, and the search is then used up.
TEST_F(FindFile, NameWithoutWildcardsFindsThatEntry) {
    test_support::write_file(dir_ / "one.txt", "1");
    win32_find_data data;
    const platform::handle find = platform::FindFirstFileW(u(dir_ / "one.txt"), data);
    ASSERT_NE(find, platform::invalid_handle_value);
    EXPECT_EQ(name_of(data), u"one.txt");
    EXPECT_FALSE(platform::FindNextFileW(find, data));
    EXPECT_EQ(platform::GetLastError(), platform::error_no_more_files);
    EXPECT_TRUE(platform::FindClose(find));
}

// Missing names and wildcards matching nothing give error_file_not_found, while a missing parent
// folder gives error_path_not_found.
TEST_F(FindFile, FailuresGiveTheInvalidHandleAndTheWindowsCode) {
    const struct {
        host::ustring pattern;
        platform::dword error;
    } cases[] = {
        {u(dir_ / "missing.txt"), platform::error_file_not_found},
        {u(dir_ / "*.none"), platform::error_file_not_found},
        {u(dir_ / "no/such/*.*"), platform::error_path_not_found},
        {u(dir_ / "no/such/file"), platform::error_path_not_found},
    };
    for (const auto& c : cases) {
        win32_find_data data;
        EXPECT_EQ(platform::FindFirstFileW(c.pattern, data), 0xFFFFFFFFu);
        EXPECT_EQ(platform::GetLastError(), c.error) << host::to_utf8(c.pattern);
    }
    win32_find_data data;
    // A handle that no search returned is refused by FindNextFileW with error_invalid_handle, and
    // by FindClose.
    EXPECT_FALSE(platform::FindNextFileW(0xFFFFFFF0u, data));
    EXPECT_EQ(platform::GetLastError(), platform::error_invalid_handle);
    EXPECT_FALSE(platform::FindClose(0xFFFFFFF0u));
    const platform::handle find = platform::FindFirstFileW(u(dir_.path()) + u"/*", data);
    ASSERT_NE(find, platform::invalid_handle_value);
    EXPECT_TRUE(platform::FindClose(find));
    EXPECT_FALSE(platform::FindClose(find));  // closed once only
}

// FILETIME counts 100 ns ticks from 1601, so the expected value adds the 11644473600 seconds
// between 1601 and 1970 to the Unix time, multiplies by 10,000,000 ticks a second and adds
// 2,500,000 ticks for the quarter second set below.
TEST_F(FindFile, LastWriteTimeIsTheFilesModificationTime) {
    test_support::write_file(dir_ / "dated", "");
    // 2021-06-15 10:20:30.25 UTC
    const timespec times[2] = {{1623752430, 250000000}, {1623752430, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "dated").c_str(), times, 0), 0);
    const auto found = search(u(dir_ / "dated"));
    const auto& data = found.at(u"dated");
    // The two 32-bit halves join as high << 32 | low.
    const std::uint64_t ticks = (std::uint64_t{data.ftlastwritetime.dwhighdatetime} << 32) |
                                data.ftlastwritetime.dwlowdatetime;
    EXPECT_EQ(ticks, (1623752430ull + 11644473600ull) * 10'000'000ull + 2'500'000ull);
}

// Splits a tick count into its low and high dwords, low first, matching how the test above joins
// them.
platform::filetime filetime_of(std::uint64_t ticks) {
    return {static_cast<platform::dword>(ticks), static_cast<platform::dword>(ticks >> 32)};
}

// Expected fields run year, month, day of week, day, hour, minute, second, millisecond; day of
// week counts Sunday as 0, so tick 0, a Monday, gives 1, and the cases cover a leap day and the
// last second of 2099.
TEST(FileTimeToSystemTime, ConvertsKnownMoments) {
    const struct {
        std::uint64_t ticks;
        platform::systemtime expected;  // year, month, day of week, day, ...
    } cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                                  // a Monday
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},              // a Thursday
        {(1623752430ull + 11644473600ull) * 10'000'000ull + 2'500'000ull,  //
         {2021, 6, 2, 15, 10, 20, 30, 250}},                               // a Tuesday
        {(951782400ull + 11644473600ull) * 10'000'000ull, {2000, 2, 2, 29, 0, 0, 0, 0}},
        {(4102444799ull + 11644473600ull) * 10'000'000ull, {2099, 12, 4, 31, 23, 59, 59, 0}},
    };
    for (const auto& c : cases) {
        platform::systemtime time;
        ASSERT_TRUE(platform::FileTimeToSystemTime(filetime_of(c.ticks), time));
        EXPECT_EQ(time.wyear, c.expected.wyear) << c.ticks;
        EXPECT_EQ(time.wmonth, c.expected.wmonth) << c.ticks;
        EXPECT_EQ(time.wday, c.expected.wday) << c.ticks;
        EXPECT_EQ(time.wdayofweek, c.expected.wdayofweek) << c.ticks;
        EXPECT_EQ(time.whour, c.expected.whour) << c.ticks;
        EXPECT_EQ(time.wminute, c.expected.wminute) << c.ticks;
        EXPECT_EQ(time.wsecond, c.expected.wsecond) << c.ticks;
        EXPECT_EQ(time.wmilliseconds, c.expected.wmilliseconds) << c.ticks;
    }
    platform::systemtime time;
    // A tick count with the top bit set is rejected with error_invalid_parameter.
    EXPECT_FALSE(platform::FileTimeToSystemTime(filetime_of(0x8000000000000000ull), time));
    EXPECT_EQ(platform::GetLastError(), platform::error_invalid_parameter);
}

TEST(FileTimeToLocalFileTime, UsesTheOffsetInForceAtThatMoment) {
    // The variable's text is copied into a string before TZ changes, because changing the
    // environment may invalidate the pointer getenv returned.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    test_support::set_environment("TZ", "Europe/Madrid");
    tzset();
    // TZ names a zone with summer time, so the offset must come from the moment converted: one
    // hour for the first case, two for the second.
    const std::uint64_t second = 10'000'000ull;
    const std::uint64_t epoch = 11644473600ull * second;
    platform::filetime local;
    // 2021-01-15 12:00 UTC is 13:00 in Madrid (winter), 2021-07-15 12:00 UTC is 14:00 (summer).
    ASSERT_TRUE(
        platform::FileTimeToLocalFileTime(filetime_of(epoch + 1610712000ull * second), local));
    EXPECT_EQ((std::uint64_t{local.dwhighdatetime} << 32 | local.dwlowdatetime),
              epoch + (1610712000ull + 3600) * second);
    ASSERT_TRUE(
        platform::FileTimeToLocalFileTime(filetime_of(epoch + 1626350400ull * second), local));
    EXPECT_EQ((std::uint64_t{local.dwhighdatetime} << 32 | local.dwlowdatetime),
              epoch + (1626350400ull + 7200) * second);
    // Restores TZ as found, unsetting it when it was absent, and rereads it so later tests see the
    // original zone.
    if (saved)
        test_support::set_environment("TZ", previous);
    else
        test_support::set_environment("TZ", std::nullopt);
    tzset();
}

// Source and destination overlap: moving 5 bytes two places right must give ababcdeh, where a
// plain forward byte copy would give abababah.
TEST(RtlMoveMemory, CopiesOverlappingRanges) {
    char text[] = "abcdefgh";
    platform::RtlMoveMemory(text + 2, text, 5);
    EXPECT_STREQ(text, "ababcdeh");
    // A zero length with null pointers must not crash.
    platform::RtlMoveMemory(nullptr, nullptr, 0);
}

}  // namespace
