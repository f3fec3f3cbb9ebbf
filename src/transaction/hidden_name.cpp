/*
 * Builds the hidden names an update keeps beside its targets: the fixed prefix, a token of 16
 * lowercase hexadecimal digits, then the suffix. is_hidden_name checks for exactly that form, so
 * it matches only names these functions could have made.
 */
#include "transaction/hidden_name.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace transaction {

namespace {
constexpr host::ustring_view hidden_prefix = u".drovak-";
constexpr std::size_t random_digits = 16;
}  // namespace

host::ustring hidden_token() {
    // Each thread seeds its own generator once, so stages made by several threads at once share no
    // state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char digits[random_digits + 1];
    // The format pads to 16 digits, filling the 17-byte buffer with its terminator; 255 gives
    // "00000000000000ff".
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return host::from_ascii(digits);
}

host::ustring hidden_name(host::ustring_view token, host::ustring_view suffix) {
    return host::ustring(hidden_prefix) + host::ustring(token) + host::ustring(suffix);
}

host::ustring hidden_name_beside(host::ustring_view path, host::ustring_view suffix) {
    // Either separator counts; for "a/b.txt" the new name goes after "a/", and a bare path gives a
    // bare name.
    const auto last = path.find_last_of(u"\\/");
    const host::ustring folder = last == host::ustring_view::npos
                                     ? host::ustring()
                                     : host::ustring(path.substr(0, last + 1));
    return folder + hidden_name(hidden_token(), suffix);
}

bool is_hidden_name(host::ustring_view name, host::ustring_view suffix) {
    // Checking the length first makes the slice exactly the 16 digits; uppercase digits fail, as
    // hidden_token never writes them.
    if (name.size() != hidden_prefix.size() + random_digits + suffix.size() ||
        !name.starts_with(hidden_prefix) || !name.ends_with(suffix))
        return false;
    const auto digits = name.substr(hidden_prefix.size(), random_digits);
    return std::all_of(digits.begin(), digits.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

}  // namespace transaction
