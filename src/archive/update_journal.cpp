/*
 * Keeps a text journal of a planned folder change and reads it back. The journal has a first line,
 * one tab-separated line per entry, a plan line holding the entry count and the CRC-32 of
 * everything above it, and then state marks, each carrying that CRC. create writes everything up
 * to the plan line in one go and syncs the file and its folder. reopen appends further marks with
 * mark. journal_read accepts only whole lines that match the plan, so a write that stopped partway
 * reads as incomplete or as the last whole mark.
 */
#include "archive/update_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/file.h"

namespace archive {
namespace {

constexpr std::string_view first_line = "drovak journal 1\n";
// Far more than the journal of any archive: a zip holds at most 2^16 entries without zip64,
// and even a million entries stay below this.
constexpr std::int64_t longest_journal = std::int64_t{512} << 20;

std::string hex8(std::uint32_t value) {
    char digits[9];
    // Eight lowercase hex digits, zero-padded: 0x1f becomes "0000001f".
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    return digits;
}

std::uint32_t crc_of(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes lengths as 32-bit numbers on some systems: in pieces.
    while (!bytes.empty()) {
        // Pieces of 2^30 bytes fit zlib's uInt length on every system.
        const auto piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

std::string_view mark_word(journal_state state) {
    switch (state) {
        case journal_state::committed:
            return "committed";
        case journal_state::rolling_back:
            return "rolling-back";
        case journal_state::rolled_back:
            return "rolled-back";
        // planned has no mark line of its own; its word only comes back as the default.
        case journal_state::planned:
            break;
    }
    return "planned";
}

bool is_token(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Splits `line` at its tabs.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // With npos as the length, substr takes the rest of the line: "a\t\tb" gives three fields
        // with an empty middle one.
        parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return parts;
        start = tab + 1;
    }
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole(int file) {
    const std::int64_t size = host::file_size(file);
    // Sizes past the limit are refused before any allocation; a shorter read is kept at the length
    // actually read.
    if (size < 0 || size > longest_journal) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const long got = host::file_read_at(file, 0, bytes.data(), bytes.size());
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

}  // namespace

bool journal_can_name(host::ustring_view name) {
    // Tab, CR and LF would split a field or a line, and a name that does not survive UTF-8
    // round-tripping would read back as a different name.
    if (name.empty() || name.find_first_of(u"\t\r\n") != host::ustring_view::npos) return false;
    return host::from_utf8(host::to_utf8(name)) == name;
}

journal_reading journal_read(host::ustring_view path, journal_contents& contents) {
    switch (host::file_name_state(path)) {
        case host::name_state::free:
            return journal_reading::missing;
        case host::name_state::file:
            break;
        case host::name_state::folder:
        case host::name_state::unknown:
            return journal_reading::unreadable;
    }
    const int file = host::file_open(path, host::file_mode::stream, host::file_access::read,
                                     host::file_lock::shared);
    if (file < 1) return journal_reading::unreadable;
    const std::optional<std::string> bytes = read_whole(file);
    host::file_close(file);
    if (!bytes) return journal_reading::unreadable;
    const std::string_view text = *bytes;
    if (!text.starts_with(first_line)) return journal_reading::incomplete;

    journal_contents read;
    std::size_t at = first_line.size();
    for (;;) {
        const std::size_t end = text.find('\n', at);
        // A line without its end was being written when the writing stopped.
        if (end == std::string_view::npos) return journal_reading::incomplete;
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("plan ")) {
            // The CRC covers the first line and every entry line up to this one, just as create
            // computes it before adding the plan line.
            read.plan_crc = crc_of(text.substr(0, at));
            // The count must equal the entry lines read, so a plan line for a different entry list
            // is rejected.
            if (line != "plan " + std::to_string(read.entries.size()) + " " + hex8(read.plan_crc))
                return journal_reading::incomplete;
            at = end + 1;
            break;
        }
        const auto parts = fields(line);
        // An entry line needs exactly three fields, a 16-digit lowercase hex token and a non-empty
        // target; the restore field may be empty.
        if (parts.size() != 3 || !is_token(parts[0]) || parts[1].empty())
            return journal_reading::incomplete;
        read.entries.push_back(
            {host::from_utf8(parts[0]), host::from_utf8(parts[1]), host::from_utf8(parts[2])});
        at = end + 1;
    }
    // The marks that follow, each whole and tied to this plan; a mark cut short was not made.
    const std::string crc = hex8(read.plan_crc);
    // Only lines ending in a newline count; a trailing partial mark is ignored.
    for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
        const std::string_view line = text.substr(at, end - at);
        bool known = false;
        for (const journal_state state :
             {journal_state::committed, journal_state::rolling_back, journal_state::rolled_back}) {
            // A mark carrying another plan's CRC matches no word and stops the reading; among
            // matching marks the last one sets the state.
            if (line == std::string(mark_word(state)) + " " + crc) {
                read.state = state;
                known = true;
            }
        }
        if (!known) break;
    }
    contents = std::move(read);
    return journal_reading::read;
}

journal_file::~journal_file() {
    close();
}

bool journal_file::create(host::ustring_view path, host::ustring_view folder,
                          const std::vector<journal_entry>& entries) {
    std::string text(first_line);
    for (const journal_entry& entry : entries) {
        text += host::to_utf8(entry.token);
        text += '\t';
        text += host::to_utf8(entry.target);
        text += '\t';
        text += host::to_utf8(entry.restore);
        text += '\n';
    }
    // The CRC is taken before the plan line is appended, matching what the reader recomputes.
    plan_crc_ = crc_of(text);
    text += "plan " + std::to_string(entries.size()) + " " + hex8(plan_crc_) + "\n";
    const host::created_file created = host::file_create_new(path);
    if (created.file < 1) return false;
    file_ = created.file;
    // Syncing the folder as well makes the journal's name durable, not just its bytes.
    if (host::file_write_bytes(file_, text.data(), text.size()) == static_cast<long>(text.size()) &&
        host::file_sync(file_) && host::folder_sync(folder))
        return true;
    // A journal this call made and could not finish: a recovery would take it for an
    // incomplete plan, but it need not wait for one.
    close();
    host::file_delete(path);
    return false;
}

bool journal_file::reopen(host::ustring_view path, const journal_contents& contents) {
    close();
    file_ = host::file_open(path, host::file_mode::stream, host::file_access::write,
                            host::file_lock::shared, host::file_write_mode::append);
    // Marks written after reopening carry the CRC of the plan that was read, so the reader ties
    // them to that plan.
    plan_crc_ = contents.plan_crc;
    return file_ >= 1;
}

bool journal_file::mark(journal_state state) {
    const std::string line = std::string(mark_word(state)) + " " + hex8(plan_crc_) + "\n";
    // Each mark is one whole line followed by a sync; a line cut short is ignored by journal_read.
    return file_ >= 1 &&
           host::file_write_bytes(file_, line.data(), line.size()) ==
               static_cast<long>(line.size()) &&
           host::file_sync(file_);
}

bool journal_file::close() {
    if (file_ < 1) return true;
    // file_ is reset whatever the close returned, so a second close, including the destructor's,
    // returns true without touching the file.
    const bool closed = host::file_close(file_) == 1;
    file_ = -1;
    return closed;
}

}  // namespace archive
