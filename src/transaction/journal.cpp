#include "transaction/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "host/file.h"
#include "transaction/folder_transaction.h"
#include "transaction/portable_name.h"

namespace transaction {
namespace {

constexpr std::string_view first_line = "drovak journal 2\n";
constexpr std::string_view first_line_of_form_1 = "drovak journal 1\n";
// Far more than the journal of any archive the updater takes (the line of an entry is at most
// a few hundred bytes, and a zip holds at most 2^16 entries without zip64); larger is damage.
constexpr std::int64_t longest_journal = std::int64_t{64} << 20;
// Two names of at most 255 UTF-16 units, each at most 3 bytes of UTF-8, and the rest.
constexpr std::size_t longest_line = 4096;

std::string hex8(std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    return digits;
}

std::uint32_t crc_of(std::string_view bytes, std::uint32_t crc = 0) {
    // zlib takes lengths as 32-bit numbers on some systems: in pieces.
    while (!bytes.empty()) {
        const auto piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
        bytes.remove_prefix(piece);
    }
    return crc;
}

std::string_view mark_word(journal_state state) {
    switch (state) {
        case journal_state::committed:
            return "committed";
        case journal_state::rolling_back:
            return "rolling-back";
        case journal_state::rolled_back:
            return "rolled-back";
        case journal_state::planned:
            break;
    }
    return "planned";
}

std::string_view before_word(target_was before) {
    return before == target_was::absent ? "new" : "replace";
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
        parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return parts;
        start = tab + 1;
    }
}

// The lines of an open file, read in pieces: no line longer than longest_line is ever held.
class line_reader {
  public:
    explicit line_reader(int file) : file_(file) {}
    // A whole line (without its end); the bytes of a last line that has no end; the end of
    // the file; a line too long to be one of a journal; or a failure to read.
    enum class got { line, cut_off, end, too_long, failed };
    got next(std::string& line) {
        line.clear();
        for (;;) {
            if (at_ == piece_.size()) {
                piece_.resize(std::size_t{1} << 16);
                const long count = host::file_read_at(file_, read_, piece_.data(), piece_.size());
                if (count < 0) return got::failed;
                piece_.resize(static_cast<std::size_t>(count));
                read_ += piece_.size();
                at_ = 0;
                if (piece_.empty()) return line.empty() ? got::end : got::cut_off;
            }
            const auto begin = piece_.begin() + static_cast<std::ptrdiff_t>(at_);
            const auto end = std::find(begin, piece_.end(), '\n');
            line.append(begin, end);
            if (line.size() > longest_line) return got::too_long;
            at_ = static_cast<std::size_t>(end - piece_.begin());
            if (end != piece_.end()) {
                ++at_;
                whole_ += line.size() + 1;
                return got::line;
            }
        }
    }
    // The length of the whole lines read so far.
    std::uint64_t whole_length() const { return whole_; }

  private:
    int file_;
    std::vector<char> piece_;
    std::size_t at_ = 0;
    std::uint64_t read_ = 0, whole_ = 0;
};

// The entry a line of a plan of form `form` describes; nullopt when it describes none.
std::optional<journal_entry> entry_of(std::string_view line, int form) {
    const auto parts = fields(line);
    if (parts.size() != (form == 1 ? 3u : 4u) || !is_token(parts[0])) return std::nullopt;
    journal_entry entry{host::from_utf8(parts[0]), host::from_utf8(parts[1]),
                        host::from_utf8(parts[2])};
    // Names that read back as other bytes are not the ones a plan wrote.
    if (!journal_can_name(entry.target) ||
        (!entry.restore.empty() && !journal_can_name(entry.restore)) ||
        host::to_utf8(entry.target) != parts[1] || host::to_utf8(entry.restore) != parts[2])
        return std::nullopt;
    if (form == 1) return entry;
    if (parts[3] == "new")
        entry.before = target_was::absent;
    else if (parts[3] == "replace")
        entry.before = target_was::present;
    else
        return std::nullopt;
    return entry;
}

// The state that the mark `line` moves `state` to; nullopt when it is no mark that may follow.
std::optional<journal_state> mark_after(journal_state state, std::string_view line,
                                        const std::string& crc) {
    for (const journal_state next :
         {journal_state::committed, journal_state::rolling_back, journal_state::rolled_back}) {
        if (line != std::string(mark_word(next)) + " " + crc) continue;
        // Each mark follows the one before it; a mark made twice changes nothing.
        if (next == state || static_cast<int>(next) == static_cast<int>(state) + 1) return next;
    }
    return std::nullopt;
}

}  // namespace

bool journal_can_name(host::ustring_view name) {
    if (host::lower(name) == state_file_name) return true;
    return portable_name_problem(name, name).empty();
}

journal_reading journal_read(host::ustring_view path, journal_contents& contents,
                             journal_file& opened, host::ustring& owner) {
    opened.close();
    const int file = host::file_open_existing(path);
    if (file < 1) {
        // A link or anything else that is no plain file is never followed or read.
        switch (host::file_look(path).state) {
            case host::name_state::free:
                return journal_reading::missing;
            case host::name_state::file:
                return journal_reading::damaged;
            case host::name_state::folder:
            case host::name_state::unknown:
                break;
        }
        return journal_reading::unreadable;
    }
    opened.file_ = file;
    const host::name_look look = host::file_look_at(file);
    if (look.state == host::name_state::unknown) return journal_reading::unreadable;
    if (!look.mine) {
        owner = look.owner;
        return journal_reading::foreign;
    }
    const std::int64_t size = host::file_size(file);
    if (size < 0) return journal_reading::unreadable;
    if (!look.plain || size > longest_journal) return journal_reading::damaged;

    using got = line_reader::got;
    line_reader lines(file);
    std::string line;
    got read = lines.next(line);
    if (read == got::failed) return journal_reading::unreadable;
    if (read == got::end || (read == got::cut_off && first_line.starts_with(line)))
        return journal_reading::incomplete;
    const int form = line + '\n' == first_line ? 2 : line + '\n' == first_line_of_form_1 ? 1 : 0;
    if (read != got::line || form == 0) return journal_reading::damaged;
    journal_contents found;
    std::uint32_t crc = crc_of(form == 2 ? first_line : first_line_of_form_1);
    std::unordered_set<host::ustring> tokens;
    for (;;) {
        read = lines.next(line);
        if (read == got::failed) return journal_reading::unreadable;
        // Cut off while the plan was written: it never was durable, so nothing of it was done.
        if (read == got::end || read == got::cut_off) return journal_reading::incomplete;
        if (read == got::too_long) return journal_reading::damaged;
        if (line.starts_with("plan ")) {
            if (line != "plan " + std::to_string(found.entries.size()) + " " + hex8(crc))
                return journal_reading::damaged;
            break;
        }
        std::optional<journal_entry> entry = entry_of(line, form);
        if (!entry || !tokens.insert(entry->token).second) return journal_reading::damaged;
        found.entries.push_back(std::move(*entry));
        crc = crc_of(line + '\n', crc);
    }
    found.plan_crc = crc;
    const std::string crc_text = hex8(crc);
    for (;;) {
        read = lines.next(line);
        if (read == got::failed) return journal_reading::unreadable;
        if (read == got::end) break;
        // A mark cut short was never made; the next one is written where it began.
        if (read == got::cut_off) {
            opened.cut_at_ = lines.whole_length();
            break;
        }
        const std::optional<journal_state> next =
            read == got::line ? mark_after(found.state, line, crc_text) : std::nullopt;
        if (!next) return journal_reading::damaged;
        found.state = *next;
    }
    opened.plan_crc_ = crc;
    contents = std::move(found);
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
        text += '\t';
        text += before_word(entry.before);
        text += '\n';
    }
    plan_crc_ = crc_of(text);
    text += "plan " + std::to_string(entries.size()) + " " + hex8(plan_crc_) + "\n";
    const host::created_file created = host::file_create_new(path);
    if (created.file < 1) return false;
    file_ = created.file;
    if (host::file_write_bytes(file_, text.data(), text.size()) == static_cast<long>(text.size()) &&
        host::file_sync(file_) && host::folder_sync(folder))
        return true;
    // A journal this call made and could not finish: a recovery would take it for an
    // incomplete plan, but it need not wait for one.
    close();
    host::file_delete(path);
    return false;
}

bool journal_file::mark(journal_state state) {
    if (file_ < 1) return false;
    if (cut_at_ && !host::file_set_length(file_, *cut_at_)) return false;
    cut_at_.reset();
    const std::string line = std::string(mark_word(state)) + " " + hex8(plan_crc_) + "\n";
    return host::file_write_bytes(file_, line.data(), line.size()) ==
               static_cast<long>(line.size()) &&
           host::file_sync(file_);
}

bool journal_file::close() {
    if (file_ < 1) return true;
    const bool closed = host::file_close(file_) == 1;
    file_ = -1;
    cut_at_.reset();
    return closed;
}

}  // namespace transaction
