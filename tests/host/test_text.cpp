/*
 * Tests the UTF-16 text helpers. UTF-8 and code-page conversion carry bytes that are not valid
 * UTF-8 through a round trip unchanged. Positions count from 1, and slicing, trimming, case
 * mapping and replacement handle out-of-range or empty arguments without failing. The code-page
 * test reruns this binary in a Latin-1 locale, because the code set is read only once per process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "host/text.h"
#include "locale_fixture.h"

namespace {

using host::ustring;

TEST(text_utf8, converts_both_ways) {
    // A two-byte, a three-byte and a four-byte UTF-8 sequence; the last becomes a surrogate pair
    // in UTF-16.
    const std::string bytes = "Versi\xc3\xb3n \xe2\x82\xac \xf0\x9f\x98\x80";
    const ustring text = host::from_utf8(bytes);
    EXPECT_EQ(text, u"Versión € 😀");
    EXPECT_EQ(host::to_utf8(text), bytes);
}

// The name becomes the suffix of the generated test's name.
struct invalid_case {
    const char* name;
    std::string bytes;
};

class invalid_bytes : public ::testing::TestWithParam<invalid_case> {};

// Each sequence must come back byte for byte, both through UTF-8 and through the code page.
TEST_P(invalid_bytes, round_trip_through_utf16) {
    const std::string& bytes = GetParam().bytes;
    const ustring text = host::from_utf8(bytes);
    EXPECT_EQ(host::to_utf8(text), bytes);
    EXPECT_EQ(host::to_codepage(host::from_codepage(bytes)), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    sequences, invalid_bytes,
    ::testing::Values(invalid_case{"latin1", "caf\xe9.txt"},
                      invalid_case{"lone_continuation", "a\x80z"},
                      invalid_case{"truncated", "ab\xe2\x82"}, invalid_case{"overlong", "\xc0\xaf"},
                      invalid_case{"encoded_surrogate", "\xed\xa0\x80"},
                      invalid_case{"beyond_unicode", "\xf4\x90\x80\x80"},
                      invalid_case{"escape_lookalike", "\xf0\x90\x82\x80\xed\xb2\x80\xff"},
                      invalid_case{"all_high_bytes",
                                   [] {
                                       std::string s;
                                       // All 128 high bytes in a row. Continuation bytes come
                                       // first, and each lead byte is followed by another lead
                                       // byte, so no sequence completes.
                                       for (int b = 0x80; b <= 0xFF; ++b)
                                           s.push_back(static_cast<char>(b));
                                       return s;
                                   }()}),
    [](const auto& test) { return test.param.name; });

TEST(text_codepage, an_8_bit_locale_converts_through_its_code_set) {
    // The code set is read once per process, so the checks run in a fresh copy of this test
    // program started in the Latin-1 locale; here they only start it and read its verdict.
    if (!std::getenv("DROVAK_TEST_LATIN1")) {
        // Skipped when no locales were generated to run the child in.
        if (host_tests::generated_locales().empty()) GTEST_SKIP() << host_tests::why_no_locales();
        // Reruns this same executable, filtered to this one test. The variable marks it as the
        // child, and LOCPATH points it at the generated Latin-1 locale.
        const auto result = test_support::run(
            {"/proc/self/exe",
             "--gtest_filter=text_codepage.an_8_bit_locale_converts_through_its_code_set"},
            "",
            {"DROVAK_TEST_LATIN1=1", "LOCPATH=" + host_tests::generated_locales(),
             "LC_ALL=es_ES.ISO-8859-1"});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        // An exit code of 0 alone does not show that the test ran; the passed line confirms that
        // it ran and passed in the child.
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
        return;
    }
    // An empty locale name takes the locale from LC_ALL, which the parent set.
    ASSERT_TRUE(std::setlocale(LC_ALL, ""));
    EXPECT_EQ(host::from_codepage("Versi\xf3n"), u"Versión");
    // Characters with no Latin-1 byte become '?', and the emoji gives one '?' even though it is
    // two UTF-16 units.
    EXPECT_EQ(host::to_codepage(u"Versión € 😀"), "Versi\xf3n ? ?");
    std::string all;
    // Every nonzero byte must survive decoding and encoding again.
    for (int b = 1; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(host::to_codepage(host::from_codepage(all)), all);
    // Bytes escaped from invalid UTF-8 go back out as the same bytes.
    EXPECT_EQ(host::to_codepage(host::from_utf8("\xff\xfe")), "\xff\xfe");
}

TEST(text_utf8, lone_surrogates_become_replacement_characters) {
    // A high surrogate with no partner is written as U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(host::to_utf8(u"a\xD800z"), "a\xef\xbf\xbdz");
}

TEST(text_positions, are_one_based) {
    EXPECT_EQ(host::pos(u"http://x -n:2.5 -v:2.4", u"-n:"), 10u);
    // The search starts at character 4 and finds the second c at 6.
    EXPECT_EQ(host::pos(u"abcabc", u"c", 4), 6u);
    EXPECT_EQ(host::pos(u"abc", u"x"), 0u);
    // An empty needle, a start of 0 and a start past the end all give 0.
    EXPECT_EQ(host::pos(u"abc", u""), 0u);
    EXPECT_EQ(host::pos(u"abc", u"a", 0), 0u);
    EXPECT_EQ(host::pos(u"abc", u"c", 9), 0u);
    EXPECT_EQ(host::mid(u"abcdef", 3, 2), u"cd");
    EXPECT_EQ(host::mid(u"abcdef", 3), u"cdef");
    // Start 0 reads as start 1.
    EXPECT_EQ(host::mid(u"abcdef", 0, 2), u"ab");
    // A start past the length gives empty text, and a length past the end stops at the end.
    EXPECT_EQ(host::mid(u"abcdef", 7), u"");
    EXPECT_EQ(host::mid(u"abcdef", 5, 99), u"ef");
    EXPECT_EQ(host::left(u"abc", 5), u"abc");
    EXPECT_EQ(host::right(u"abc", 2), u"bc");
    EXPECT_EQ(host::right(u"abc", 9), u"abc");
}

TEST(text_blanks, trimming_removes_only_blanks) {
    EXPECT_EQ(host::trim(u"  a b  "), u"a b");
    EXPECT_EQ(host::left_trim(u"  a "), u"a ");
    EXPECT_EQ(host::right_trim(u" a  "), u" a");
    EXPECT_EQ(host::trim(u"   "), u"");
    // Tabs are not blanks, so they stay.
    EXPECT_EQ(host::trim(u"\ta\t"), u"\ta\t");
    EXPECT_EQ(host::space(3), u"   ");
}

TEST(text_case, maps_beyond_ascii) {
    EXPECT_EQ(host::upper(u"versión ñ"), u"VERSIÓN Ñ");
    EXPECT_EQ(host::lower(u"ACTUALIZACIÓN"), u"actualización");
    const ustring escaped = host::from_utf8("\xe9");
    // A byte carried in from invalid UTF-8 is not case-mapped.
    EXPECT_EQ(host::upper(escaped), escaped);  // escaped bytes keep their byte
}

TEST(text_replace, does_not_rescan_replacements) {
    EXPECT_EQ(host::replace_all(u"a/b/c", u"/", u"\\"), u"a\\b\\c");
    // Replacements are not searched again, so each a becomes aa exactly once, giving six.
    EXPECT_EQ(host::replace_all(u"aaa", u"a", u"aa"), u"aaaaaa");
    // An empty pattern leaves the text unchanged.
    EXPECT_EQ(host::replace_all(u"abc", u"", u"x"), u"abc");
}

}  // namespace
