/*
 * Reads and writes the installation's state file: an exact first line, then the timestamp word, a
 * decimal number and a newline. A missing file means absent, while any other text at the name
 * means damaged. installation_state_content writes this same form, so the timestamp it writes
 * reads back unchanged.
 */
#include "update/installation_state.h"

#include <charconv>
#include <string>
#include <string_view>

#include "host/small_file.h"
#include "transaction/folder_transaction.h"

namespace update {
namespace {

constexpr std::string_view first_line = "drovak state 1\n";
constexpr std::string_view timestamp_word = "timestamp ";
// Far more than the state ever holds.
constexpr std::size_t longest_state = 256;

}  // namespace

installation_state read_installation_state(host::ustring_view folder) {
    installation_state state;
    std::string contents;
    switch (host::read_small_file(transaction::state_file_of(folder), longest_state, contents)) {
        case host::small_file_status::absent:
            return state;
        case host::small_file_status::read:
            break;
        case host::small_file_status::unreadable:
        case host::small_file_status::too_large:
            state.reading = state_reading::damaged;
            return state;
    }
    // Set to damaged first so that every early return below reports damaged; only a complete parse
    // turns it into read.
    state.reading = state_reading::damaged;
    std::string_view text = contents;
    if (!text.starts_with(first_line)) return state;
    text.remove_prefix(first_line.size());
    if (!text.starts_with(timestamp_word) || !text.ends_with('\n')) return state;
    text.remove_prefix(timestamp_word.size());
    text.remove_suffix(1);
    const char* end = text.data() + text.size();
    // from_chars into an unsigned value rejects signs, leading spaces and values beyond 64 bits,
    // and the end check rejects trailing characters. For example, a timestamp line reading 12x
    // stops at x and is damaged.
    const auto [stop, error] = std::from_chars(text.data(), end, state.timestamp);
    if (error != std::errc() || stop != end) return state;
    state.reading = state_reading::read;
    return state;
}

// No leading zeros or sign are written, so read_installation_state parses the result back exactly.
host::blob installation_state_content(std::uint64_t timestamp) {
    return host::blob::from_string(std::string(first_line) + std::string(timestamp_word) +
                                   std::to_string(timestamp) + "\n");
}

}  // namespace update
