/*
 * Converts between numbers, dates and text. format_number splits a mask into positive, negative
 * and zero sections, parses the chosen one into literal prefix and suffix plus digit counts,
 * rounds the value's shortest decimal digits, then pads and groups them with the user's numeric
 * conventions. number_to_text and text_to_number are plain ASCII conversions through to_chars and
 * from_chars. date_time_to_text and text_to_date_time use the fixed "YYYY-MM-DD hh:mm:ss" form
 * with an optional six-digit fraction.
 */
#include "host/conversions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "host/user_locale.h"

namespace host {
namespace {

// A finite number as decimal digits: the magnitude is 0.<digits> * 10^point_at, i.e. the first
// `point_at` digits are the integer part (padded with zeros when there are fewer).
struct decimal_digits {
    std::string digits;
    // For 2.675 the digits are "2675" with point_at 1; for 0.05 they are "5" with point_at -1.
    int point_at = 0;
    bool negative = false;
};

// The shortest digits that read back to `value`, so 2.675 rounds like the 2.675 the user sees
// and not like the binary value just below it.
decimal_digits to_decimal_digits(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    decimal_digits out;
    out.negative = std::signbit(value);
    for (char c : text.substr(0, e))
        if (c != '.') out.digits.push_back(c);
    // Scientific form has one digit before its point, so the point falls at the exponent plus one.
    out.point_at = std::stoi(text.substr(e + 1)) + 1;
    return out;
}

// Integer and fraction digits of `number` rounded half away from zero to `places` decimals.
void round_to_places(const decimal_digits& number, int places, std::string& integer,
                     std::string& fraction) {
    const std::string& d = number.digits;
    const int p = number.point_at;
    integer.clear();
    fraction.clear();
    // With digits "5" and point_at 3 the integer part becomes "500".
    for (int i = 0; i < p; ++i)
        integer.push_back(i < static_cast<int>(d.size()) ? d[static_cast<std::size_t>(i)] : '0');
    // Positions before the first significant digit (negative i) are zeros after the point.
    for (int i = p; i < static_cast<int>(d.size()); ++i)
        fraction.push_back(i < 0 ? '0' : d[static_cast<std::size_t>(i)]);
    // Only the first dropped digit decides: 2.675 to two places sees '5' and becomes 2.68.
    if (static_cast<int>(fraction.size()) > places) {
        const bool up = fraction[static_cast<std::size_t>(places)] >= '5';
        fraction.resize(static_cast<std::size_t>(places));
        if (up) {
            // The carry runs through integer and fraction together: 9.995 to two places turns
            // "99"+"99" into "1000", split back as "10" and "00".
            std::string all = integer + fraction;
            int i = static_cast<int>(all.size()) - 1;
            for (; i >= 0 && all[static_cast<std::size_t>(i)] == '9'; --i)
                all[static_cast<std::size_t>(i)] = '0';
            if (i >= 0)
                ++all[static_cast<std::size_t>(i)];
            else
                all.insert(0, 1, '1');
            integer = all.substr(0, all.size() - fraction.size());
            fraction = all.substr(all.size() - fraction.size());
        }
    }
    // Values below one, and zero itself, leave the integer empty; format_number pads it back up to
    // min_integer.
    const auto first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? std::string() : integer.substr(first);
}

// One section of a mask: literal text around a digit pattern such as "#,##0.00".
struct mask_section {
    ustring prefix, suffix;
    // '0' before the point counts toward min_integer; after it '0' counts toward min_fraction, and
    // both '0' and '#' toward max_fraction.
    int min_integer = 0;
    int min_fraction = 0;
    int max_fraction = 0;
    bool grouped = false;
    bool percent = false;
    // False when the section has no '#' or '0'; the whole section is then its prefix.
    bool has_digits = false;
};

bool is_pattern_char(char16_t c) {
    return c == u'#' || c == u'0' || c == u',' || c == u'.';
}

// Literal text of a mask piece: quotes and backslashes escape, '%' marks a percentage.
ustring literal_text(ustring_view piece, bool& percent) {
    ustring out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char16_t c = piece[i];
        // Quoted text is copied up to the next quote, or to the end when unclosed; a '%' inside
        // quotes does not mark a percentage.
        if (c == u'"') {
            const auto close = piece.find(u'"', i + 1);
            const auto end = close == ustring_view::npos ? piece.size() : close;
            out.append(piece.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == u'\\' && i + 1 < piece.size()) {
            out.push_back(piece[++i]);
        } else {
            if (c == u'%') percent = true;
            out.push_back(c);
        }
    }
    return out;
}

mask_section parse_section(ustring_view text) {
    mask_section section;
    // The digit pattern is the run from the first '#' or '0' to the last one, taking in any
    // ',' and '.' between them, plus a '.' directly before or after the run.
    std::size_t first = ustring_view::npos, last = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'"') quoted = !quoted;
        if (quoted) continue;
        // The escaped character is skipped, so a backslashed '0' stays literal.
        if (text[i] == u'\\') {
            ++i;
            continue;
        }
        if (text[i] == u'#' || text[i] == u'0') {
            if (first == ustring_view::npos) first = i;
            last = i;
        } else if (first != ustring_view::npos && !is_pattern_char(text[i])) {
            break;
        }
    }
    if (first == ustring_view::npos) {
        section.prefix = literal_text(text, section.percent);
        return section;
    }
    if (first > 0 && text[first - 1] == u'.') --first;
    while (last + 1 < text.size() && is_pattern_char(text[last + 1])) ++last;
    section.has_digits = true;
    section.prefix = literal_text(text.substr(0, first), section.percent);
    section.suffix = literal_text(text.substr(last + 1), section.percent);
    // For "$#,##0.00 each": prefix "$", suffix " each", min_integer 1, grouped, min_fraction and
    // max_fraction 2.
    const ustring_view pattern = text.substr(first, last - first + 1);
    const auto point = pattern.find(u'.');
    // Without a point the whole pattern is the integer part and max_fraction stays 0, so values
    // round to whole numbers.
    const ustring_view integer = pattern.substr(0, point);
    for (char16_t c : integer) {
        if (c == u'0') ++section.min_integer;
        if (c == u',') section.grouped = true;
    }
    if (point != ustring_view::npos) {
        for (char16_t c : pattern.substr(point + 1)) {
            if (c == u'0') ++section.min_fraction;
            if (c == u'0' || c == u'#') ++section.max_fraction;
        }
    }
    return section;
}

// Splits a mask at ';' outside quotes: positive;negative;zero.
std::vector<ustring_view> mask_sections(ustring_view mask) {
    std::vector<ustring_view> sections;
    bool quoted = false;
    std::size_t start = 0;
    // Quoted and escaped ';' do not split; a mask with no ';' is one section, and "0;;" gives
    // three, the last two empty.
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'"') quoted = !quoted;
        if (!quoted && mask[i] == u'\\')
            ++i;
        else if (!quoted && mask[i] == u';') {
            sections.push_back(mask.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(mask.substr(start));
    return sections;
}

// Walks from the right using each grouping size in turn and repeating the last; with ',' and sizes
// {3, 2}, "1234567" becomes "12,34,567". grouping must hold at least one size.
ustring grouped_digits(const std::string& integer, const numeric_conventions& conventions) {
    ustring out;
    std::size_t group = 0, in_group = 0;
    for (std::size_t i = integer.size(); i-- > 0;) {
        out.insert(out.begin(), static_cast<char16_t>(integer[i]));
        const auto size = static_cast<std::size_t>(
            conventions.grouping[std::min(group, conventions.grouping.size() - 1)]);
        // i > 0 keeps a separator from leading the digits.
        if (++in_group == size && i > 0) {
            out.insert(0, conventions.thousands_separator);
            in_group = 0;
            ++group;
        }
    }
    return out;
}

// Empty counts as all zeros, which covers the empty integer part left for values below one.
bool all_zero(const std::string& digits) {
    return digits.find_first_not_of('0') == std::string::npos;
}

}  // namespace

ustring format_number(double value, ustring_view mask) {
    // An empty mask, NaN or infinity falls back to number_to_text.
    if (mask.empty() || !std::isfinite(value)) return number_to_text(value);
    const auto sections = mask_sections(mask);
    const bool negative = value < 0;
    // The second section formats negatives only when the mask has one; otherwise the first serves
    // both signs.
    mask_section section =
        parse_section(negative && sections.size() > 1 ? sections[1] : sections[0]);
    // A separate negative section shows the magnitude; the sign is the section's business.
    const bool show_sign = negative && sections.size() == 1;
    // A '%' in the literal text scales by 100 before rounding: 0.125 with "0.0%" gives 12.5%.
    double magnitude = std::fabs(value) * (section.percent ? 100.0 : 1.0);

    std::string integer, fraction;
    round_to_places(to_decimal_digits(magnitude), section.max_fraction, integer, fraction);
    // The rounded value decides, not the raw one: 0.004 with the mask 0.00;;"none" shows none.
    if (sections.size() > 2 && all_zero(integer) && all_zero(fraction)) {
        section = parse_section(sections[2]);
        // Rounding zero again yields the zero section's own decimals.
        round_to_places(to_decimal_digits(0.0), section.max_fraction, integer, fraction);
    }
    // A section without digit places prints only its literal text, with no sign.
    if (!section.has_digits) return section.prefix;
    // Trailing zeros beyond min_fraction are dropped: 1.504 with "0.##" rounds to "50" and prints
    // 1.5.
    while (static_cast<int>(fraction.size()) > section.min_fraction && !fraction.empty() &&
           fraction.back() == '0')
        fraction.pop_back();
    if (static_cast<int>(fraction.size()) < section.min_fraction)
        fraction.append(static_cast<std::size_t>(section.min_fraction) - fraction.size(), '0');
    // 0.5 with "0.00" shows 0.50, while "#.00" shows .50.
    if (static_cast<int>(integer.size()) < section.min_integer)
        integer.insert(0, static_cast<std::size_t>(section.min_integer) - integer.size(), '0');

    const numeric_conventions conventions = user_numeric_conventions();
    ustring out = section.prefix;
    // "-0.00" would claim a sign the shown value does not have.
    if (show_sign && !(all_zero(integer) && all_zero(fraction))) out.push_back(u'-');
    out += section.grouped ? grouped_digits(integer, conventions) : from_ascii(integer);
    // The decimal point appears only when fraction digits remain, so 2.0 with "0.##" prints 2.
    if (!fraction.empty()) out += conventions.decimal_point + from_ascii(fraction);
    out += section.suffix;
    return out;
}

ustring number_to_text(double value) {
    char buffer[64];
    // Shortest form that reads back to the same value, fixed or scientific, whichever is shorter:
    // 0.1 gives "0.1", 1e21 gives "1e+21".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return from_ascii(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::optional<double> text_to_number(ustring_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // Any non-ASCII character rejects the text before parsing.
        if (c >= 0x80) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // The whole text must parse: empty text, leading spaces or '+', trailing characters or an
    // out-of-range value give nullopt.
    if (ascii.empty() || result.ec != std::errc() || result.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

ustring date_time_to_text(const date_time& value) {
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", value.year,
                               value.month, value.day, value.hour, value.minute, value.second);
    // Fractions are written only when present, so whole seconds keep the short form.
    if (value.microsecond != 0)
        length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                                ".%06d", value.microsecond);
    return from_ascii(std::string_view(buffer, static_cast<std::size_t>(length)));
}

namespace {
// Indexes are not bounds-checked; callers check the text's length first.
bool read_digits(ustring_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + (text[i] - u'0');
    }
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12; text_to_date_time checks that before calling.
    return month == 2 && leap ? 29 : days[month - 1];
}
}  // namespace

std::optional<date_time> text_to_date_time(ustring_view text) {
    // Only the 19-character form, or the 26-character one with exactly six fraction digits, is
    // accepted.
    if (text.size() != 19 && text.size() != 26) return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    date_time value;
    if (!read_digits(text, 0, 4, value.year) || !read_digits(text, 5, 2, value.month) ||
        !read_digits(text, 8, 2, value.day) || !read_digits(text, 11, 2, value.hour) ||
        !read_digits(text, 14, 2, value.minute) || !read_digits(text, 17, 2, value.second))
        return std::nullopt;
    if (text.size() == 26 && (text[19] != u'.' || !read_digits(text, 20, 6, value.microsecond)))
        return std::nullopt;
    // The day is checked against its month, so February 29 passes only in leap years, and year
    // 0000 or second 60 fails.
    if (value.year < 1 || value.month < 1 || value.month > 12 || value.day < 1 ||
        value.day > days_in_month(value.year, value.month) || value.hour > 23 ||
        value.minute > 59 || value.second > 59)
        return std::nullopt;
    return value;
}

}  // namespace host
