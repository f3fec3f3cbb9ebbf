/*
 * Splits a minisign trusted comment into blank-separated name:value words. It records every field,
 * collects each version value and turns the first timestamp into a number.
 */
#include "signature/trusted_comment.h"

#include <charconv>

namespace signature {
namespace {

constexpr std::string_view separators = " \t";

// A plain decimal number: digits only (no sign, no blank), within 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // The leading-digit check turns away signs and blanks before from_chars runs.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "12a" stops at the "a" and is refused. A value above 2^64 - 1 reports out of range and gives
    // nothing.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

trusted_fields read_trusted_fields(std::string_view comment) {
    trusted_fields read;
    int timestamps = 0;
    while (!comment.empty()) {
        const std::size_t start = comment.find_first_not_of(separators);
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const std::string_view word = comment.substr(0, comment.find_first_of(separators));
        comment.remove_prefix(word.size());
        const std::size_t colon = word.find(':');
        // A word without a colon is dropped and not recorded as a field.
        if (colon == std::string_view::npos) continue;
        // The word splits at its first colon, so "a:b:c" gives name "a" and value "b:c".
        comment_field field{std::string(word.substr(0, colon)),
                            std::string(word.substr(colon + 1))};
        if (field.name == "timestamp") {
            // Of two timestamps neither can be told for the signature's own.
            read.timestamp = ++timestamps == 1 ? decimal(field.value) : std::nullopt;
        } else if (field.name == "version") {
            read.versions.push_back(field.value);
        }
        read.fields.push_back(std::move(field));
    }
    return read;
}

}  // namespace signature
