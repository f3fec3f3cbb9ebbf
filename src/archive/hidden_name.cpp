/*
 * Makes a random hidden name beside a path, kept in the path's folder with ".drovak-" and the
 * suffix.
 */
#include "archive/hidden_name.h"

#include <cstdio>
#include <random>

namespace archive {

host::ustring hidden_name_beside(host::ustring_view path, host::ustring_view suffix) {
    // One generator per thread, seeded once, so workers making names at once share no state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char digits[17];
    // 16 hex digits and the terminating null fill the 17 bytes exactly.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    const auto last = path.find_last_of(u"\\/");
    const host::ustring folder = last == host::ustring_view::npos
                                     ? host::ustring()
                                     : host::ustring(path.substr(0, last + 1));
    return folder + u".drovak-" + host::from_ascii(digits) + host::ustring(suffix);
}

}  // namespace archive
