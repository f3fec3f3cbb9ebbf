/*
 * Tests host conversions between numbers, dates and text. Each format_number case runs under a
 * generated Spanish or English locale through user_locale and is skipped when those locales cannot
 * be made; the "C" case needs none. The default text forms of numbers and dates must read back
 * exactly, ignore the user's locale and refuse any other form, and now() is compared against the
 * system clock.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <limits>

#include "host/conversions.h"
#include "locale_fixture.h"

namespace {

using host::date_time;
using host_tests::user_locale;

// One row: the LC_ALL locale, the value, the mask and the text expected.
struct mask_case {
    const char* locale;
    double value;
    const char16_t* mask;
    const char16_t* expected;
};

class masked_number : public ::testing::TestWithParam<mask_case> {};

TEST_P(masked_number, uses_the_locale_separators) {
    const auto& c = GetParam();
    // The C locale needs no generated files, so only the other locales depend on localedef.
    if (std::string(c.locale) != "C" && host_tests::generated_locales().empty())
        GTEST_SKIP() << host_tests::why_no_locales();
    // LOCPATH and LC_ALL are set for this test only and restored when locale goes out of scope.
    user_locale locale(c.locale);
    EXPECT_EQ(host::format_number(c.value, c.mask), c.expected) << c.locale << " " << c.value;
}

// A mask with semicolons has separate sections for positive, negative and zero, as the "(5)" and
// "nada" rows show; text in quotes is copied as it stands.
constexpr mask_case mask_cases[] = {
    {"es_ES.UTF-8", 1234.5, u"#,##0.00", u"1.234,50"},
    {"en_US.UTF-8", 1234.5, u"#,##0.00", u"1,234.50"},
    {"es_ES.UTF-8", 1234567, u"#,##0", u"1.234.567"},
    {"en_US.UTF-8", 1234567, u"#,##0", u"1,234,567"},
    {"en_US.UTF-8", 1e15, u"#,##0", u"1,000,000,000,000,000"},
    {"es_ES.UTF-8", 0.37, u"#,##0.00", u"0,37"},
    {"en_US.UTF-8", 0, u"#,##0.00", u"0.00"},
    // Half away from zero on the digits the user sees, not on the binary value below them.
    {"en_US.UTF-8", 2.675, u"#,##0.00", u"2.68"},
    {"en_US.UTF-8", -2.675, u"#,##0.00", u"-2.68"},
    {"en_US.UTF-8", 0.005, u"#,##0.00", u"0.01"},
    {"es_ES.UTF-8", 999.995, u"#,##0.00", u"1.000,00"},
    {"en_US.UTF-8", 999999.5, u"#,##0", u"1,000,000"},
    // A value that rounds to zero shows no sign.
    {"en_US.UTF-8", -0.001, u"#,##0.00", u"0.00"},
    {"en_US.UTF-8", 1234.5, u"0.00", u"1234.50"},
    {"en_US.UTF-8", 0.5, u"#.##", u".5"},
    {"es_ES.UTF-8", 0.25, u"0.0%", u"25,0%"},
    {"en_US.UTF-8", -5, u"#,##0;(#,##0)", u"(5)"},
    {"en_US.UTF-8", 0, u"#,##0;(#,##0);\"nada\"", u"nada"},
    {"en_US.UTF-8", 12.3, u"\"$\"#,##0.00 \"Seg.\"", u"$12.30 Seg."},
    // Without a locale that names separators the mask's own characters apply.
    {"C", 1234.5, u"#,##0.00", u"1,234.50"},
};

INSTANTIATE_TEST_SUITE_P(masks, masked_number, ::testing::ValuesIn(mask_cases));

TEST(number_text, default_form_is_plain_and_reads_back) {
    EXPECT_EQ(host::number_to_text(0.25), u"0.25");
    EXPECT_EQ(host::number_to_text(1000), u"1000");
    EXPECT_EQ(host::number_to_text(-3.5), u"-3.5");
    // Values such as 1/3 and the largest double need many digits, and each must read back bit for
    // bit, so the default form cannot drop any of them.
    for (double value : {0.25, 1.0 / 3, 2.0 / 3, 1e-7, 123456789012345.0, -0.5, 4294967295.0,
                         std::numeric_limits<double>::max()}) {
        const auto back = host::text_to_number(host::number_to_text(value));
        ASSERT_TRUE(back) << value;
        EXPECT_EQ(*back, value);
    }
}

TEST(number_text, default_form_ignores_the_user_locale) {
    if (host_tests::generated_locales().empty()) GTEST_SKIP() << host_tests::why_no_locales();
    user_locale spanish("es_ES.UTF-8");
    EXPECT_EQ(host::number_to_text(0.25), u"0.25");
    EXPECT_EQ(host::text_to_number(u"0.25"), 0.25);
}

TEST(number_text, rejects_what_is_not_the_default_form) {
    // Refused: empty text, a decimal comma, letters, a leading or trailing space, two points, hex,
    // and a digit from another script.
    for (const char16_t* text : {u"", u"1,5", u"abc", u" 1", u"1 ", u"1.2.3", u"0x10", u"١"})
        EXPECT_FALSE(host::text_to_number(text)) << host::to_utf8(text);
}

TEST(date_time_text, default_form) {
    EXPECT_EQ(host::date_time_to_text({2024, 3, 5, 7, 8, 9, 0}), u"2024-03-05 07:08:09");
    // The fraction appears only when microseconds are not zero, padded to six digits: 250 gives
    // .000250.
    EXPECT_EQ(host::date_time_to_text({1980, 1, 1, 0, 0, 0, 250}), u"1980-01-01 00:00:00.000250");
}

TEST(date_time_text, reads_back_the_same_value) {
    // Covers a leap day, the years 1980 and 2107, a full six-digit fraction and the current time.
    const date_time values[] = {{2024, 2, 29, 23, 59, 59, 0},
                                {1980, 1, 1, 0, 0, 0, 0},
                                {2107, 12, 31, 12, 30, 58, 0},
                                {2000, 6, 15, 1, 2, 3, 999999},
                                host::now()};
    for (const auto& value : values) {
        const auto back = host::text_to_date_time(host::date_time_to_text(value));
        ASSERT_TRUE(back) << host::to_utf8(host::date_time_to_text(value));
        EXPECT_EQ(*back, value);
    }
}

TEST(date_time_text, rejects_impossible_or_foreign_forms) {
    // Besides impossible dates such as 2023-02-29 and 2024-04-31, this refuses a T separator, a
    // one-digit fraction, a missing time, year 0000, a one-digit month and a trailing space.
    for (const char16_t* text :
         {u"", u"2023-02-29 00:00:00", u"2024-13-01 00:00:00", u"2024-04-31 00:00:00",
          u"2024-01-01 24:00:00", u"2024-01-01 00:60:00", u"2024-01-01 00:00:60",
          u"2024-01-01T00:00:00", u"01/02/2024 00:00:00", u"2024-01-01", u"2024-01-01 00:00:00.1",
          u"0000-01-01 00:00:00", u"2024-1-01 00:00:00 "})
        EXPECT_FALSE(host::text_to_date_time(text)) << host::to_utf8(text);
}

TEST(date_time_now, is_the_local_time) {
    const time_t before = time(nullptr);
    // now() is read between two calls to time(), so at whole-second precision its value must fall
    // between them.
    const date_time value = host::now();
    const time_t after = time(nullptr);
    tm local{};
    local = test_support::local_time(before);
    tm parts{};
    parts.tm_year = value.year - 1900;
    parts.tm_mon = value.month - 1;
    parts.tm_mday = value.day;
    parts.tm_hour = value.hour;
    parts.tm_min = value.minute;
    parts.tm_sec = value.second;
    // -1 lets mktime work out daylight saving itself, so the comparison holds whether or not it
    // applies.
    parts.tm_isdst = -1;
    const time_t seen = mktime(&parts);
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, after);
    EXPECT_GE(value.microsecond, 0);
    EXPECT_LT(value.microsecond, 1000000);
}

}  // namespace
