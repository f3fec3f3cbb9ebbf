/*
 * Checks a zip archive's layout in three steps that must run in order. read_end_records finds the
 * last end record in the file's tail, refuses a second one hidden in a comment, and lets the zip64
 * records, when present, place the central directory. walk_directory then reads each central
 * header through one block_reader, checks its local header (and any data descriptor) through the
 * other, and records each entry's byte span; check_entries_together refuses spans that overlap.
 * The first problem found ends the check as an English sentence; an empty result means none was
 * found.
 */
#include "archive/archive_structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/zip64_extra.h"
#include "archive/zip_format.h"
#include "archive/zip_records.h"
#include "archive/zip_text.h"
#include "host/file.h"

namespace archive {
namespace {

using namespace zip_format;

// minizip looks for the end record and the zip64 locator only this far from the file's end.
constexpr std::uint64_t minizip_search_span = 0xFFFF;
// The end record with the longest comment the format allows.
constexpr std::uint64_t end_search_span = 0xFFFF + end_size;
// General-purpose flag bits of the zip format: bit 0 marks encryption, bit 3 a data descriptor
// after the data, bit 11 names in UTF-8.
constexpr std::uint16_t flag_encrypted = 0x1;
constexpr std::uint16_t flag_data_descriptor = 0x8;
constexpr std::uint16_t flag_utf8 = 0x800;

// The archive's open file, read in place: the block readers below are the buffers.
class archive_file {
  public:
    bool open(int file) {
        file_ = file;
        const std::int64_t size = host::file_size(file);
        // A negative size is the host's failure; without the size no record can be placed, so the
        // caller reports that the archive cannot be opened.
        if (size < 0) return false;
        size_ = static_cast<std::uint64_t>(size);
        return true;
    }
    std::uint64_t size() const { return size_; }

    // Exactly `count` bytes at `at`; false when the file has fewer there.
    bool read_direct(std::uint64_t at, std::size_t count, std::uint8_t* out) {
        // Written so that at + count cannot overflow: size 100, at 90, count 20 gives 20 > 10, so
        // false without reading.
        if (at > size_ || count > size_ - at) return false;
        // A short read counts as failure, so callers never see a partly filled buffer.
        return host::file_read_at(file_, at, out, count) == static_cast<long>(count);
    }

  private:
    int file_ = -1;
    std::uint64_t size_ = 0;
};

// Reads of one archive file, each reader with its own block: the central directory is read
// front to back by one, the local headers by another, and the local headers of small entries
// follow each other, so most reads are served from the block already there.
class block_reader {
  public:
    explicit block_reader(archive_file& file) : file_(file) {}

    bool read(std::uint64_t at, std::size_t count, std::uint8_t* out) {
        // An empty read succeeds at any offset without touching the block.
        if (count == 0) return true;
        // A hit when the whole range lies in the block: start 1000, length 262144, a read of 46
        // bytes at 1030 gives 30 + 46 within the length, so it is copied from memory.
        if (at >= start_ && at - start_ + count <= length_) {
            std::memcpy(out, block_.data() + (at - start_), count);
            return true;
        }
        // Reads of a block or more bypass the block and leave its contents as they were.
        if (count >= block_size) return file_.read_direct(at, count, out);
        // The block is refilled from `at` with a full block or what the file still has: file
        // 300000, at 200000 gives 100000 bytes.
        length_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(block_size, at < file_.size() ? file_.size() - at : 0));
        start_ = at;
        // length_ set to 0 empties the block, so no later read is served from bytes that were not
        // read; start_ has already moved to `at`.
        if (length_ < count || !file_.read_direct(at, length_, block_.data())) {
            length_ = 0;
            return false;
        }
        std::memcpy(out, block_.data(), count);
        return true;
    }

  private:
    // Each reader holds this much; two readers per check, allocated once with the check.
    static constexpr std::size_t block_size = 256 * 1024;
    archive_file& file_;
    std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(block_size);
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// Message text, which is all ASCII.
host::ustring text(std::string_view ascii) {
    return host::from_ascii(ascii);
}

// A count or ordinal in decimal for the messages.
host::ustring number(std::uint64_t value) {
    return host::from_ascii(std::to_string(value));
}

// Where the central directory is and what it holds, as the end records state it.
struct directory_facts {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // The end record's offset, or the zip64 end record's once one is read.
    std::uint64_t ends_at = 0;  // where the record that follows the directory starts
    // True once the zip64 end record's figures have replaced the end record's.
    bool zip64 = false;
};

// What is recorded of each entry for the checks that need all of them.
struct entry_extent {
    // The local header's offset; end is just past the entry's data and its data descriptor, if
    // any.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Index into names_ and utf8_, for naming the entry in a message.
    std::size_t index = 0;
};

// Holds the state of one check: names_, utf8_ and extents_ only grow, so each object serves a
// single run.
class structure_check {
  public:
    explicit structure_check(archive_file& file) : file_(file), directory_(file), local_(file) {}

    host::ustring run() {
        directory_facts facts;
        // Each step needs what the one before filled in: facts for the walk, the extents for the
        // overlap test; the first problem ends the run.
        if (auto problem = read_end_records(facts); !problem.empty()) return problem;
        if (auto problem = walk_directory(facts); !problem.empty()) return problem;
        return check_entries_together();
    }

  private:
    // Positions of `signature` in `tail` (which starts at file offset `tail_at`), last first.
    static std::vector<std::uint64_t> find_all(const std::vector<std::uint8_t>& tail,
                                               std::uint64_t tail_at, std::uint32_t signature) {
        std::vector<std::uint64_t> found;
        // Starts at the last offset where four bytes still fit and counts down, so a 10-byte tail
        // is searched from 6 to 0 and front() is the match nearest the file's end.
        for (std::size_t i = tail.size() >= 4 ? tail.size() - 4 + 1 : 0; i-- > 0;)
            if (read_le32(&tail[i]) == signature) found.push_back(tail_at + i);
        return found;
    }

    host::ustring read_end_records(directory_facts& facts) {
        const std::uint64_t size = file_.size();
        // The tail reaches the end record with the longest comment, or the whole file when it is
        // shorter.
        const std::uint64_t tail_at = size > end_search_span ? size - end_search_span : 0;
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - tail_at));
        if (!file_.read_direct(tail_at, tail.size(), tail.data()))
            return text("The archive cannot be read.");
        // Maps a file offset to its byte in the tail; used only for offsets at or after tail_at.
        const auto at = [&](std::uint64_t offset) { return &tail[offset - tail_at]; };

        // minizip takes the last end record signature it finds; so does this check.
        const auto ends = find_all(tail, tail_at, end_signature);
        if (ends.empty()) return text("The archive has no end-of-central-directory record.");
        const std::uint64_t end = ends.front();
        // The last signature found may be too close to the end to be a whole record.
        if (size - end < end_size) return text("The end-of-central-directory record is cut short.");
        // This search reaches end_size bytes further back than minizip's, so an end record found
        // only in that margin would be missed by minizip.
        if (size - end > minizip_search_span)
            return text("The archive comment is too long for some readers to find its end.");
        // The comment length field sits at offset 20 of the end record.
        const std::uint64_t comment = read_le16(at(end) + 20);
        if (end + end_size + comment > size)
            return text("The archive comment runs past the end of the file.");
        // An earlier end record whose comment holds this one: readers that check the comment
        // length take that one, and its central directory may be another.
        for (std::size_t i = 1; i < ends.size(); ++i) {
            const std::uint64_t other = ends[i];
            if (size - other < end_size) continue;
            const std::uint64_t reach = other + end_size + read_le16(at(other) + 20);
            if (reach <= size && reach >= end + 4)
                return text("The archive comment hides a second end-of-central-directory record.");
        }

        const auto record = zip_records::read_end({at(end), end_size});
        // One disk holds the whole archive only when its count equals the total.
        if (record->disk_entries != record->entries)
            return text("The end record's two entry counts differ.");
        facts.entries = record->entries;
        facts.size = record->directory_size;
        facts.offset = record->directory_offset;
        // Until a zip64 end record is read, the directory must end where the end record begins.
        facts.ends_at = end;

        if (auto problem = read_zip64_records(end, *record, facts); !problem.empty())
            return problem;
        // Tested without overflow: the offset is first held to ends_at, then the size to the room
        // left before it.
        if (facts.offset > facts.ends_at || facts.size > facts.ends_at - facts.offset) {
            // Without zip64 records, a marked32 field left a value to a record that is not there,
            // which gets its own message.
            if (!facts.zip64 && (facts.offset == marked32 || facts.size == marked32))
                return text(
                    "The end record leaves the central directory's place to a zip64 end "
                    "record, but the archive has none.");
            return text(
                "The central directory as the end record places it runs past the "
                "end record.");
        }
        // The directory must fill its place exactly: offset 100, size 50 and ends_at 160 leave 10
        // bytes between them.
        if (facts.offset + facts.size != facts.ends_at)
            return facts.zip64 ? text(
                                     "There are bytes between the central directory and the zip64 "
                                     "end record.")
                               : text(
                                     "There are bytes between the central directory and the end "
                                     "record.");
        return {};
    }

    // The zip64 end record as minizip finds it (through the last locator signature near the
    // end) must be the one that readers looking right before the end record find.
    host::ustring read_zip64_records(std::uint64_t end, const zip_records::end_record& record,
                                     directory_facts& facts) {
        const std::uint64_t size = file_.size();
        // Only minizip's span is searched here, narrower than the tail, since a locator beyond it
        // is one minizip never sees.
        const std::uint64_t window_at = size > minizip_search_span ? size - minizip_search_span : 0;
        std::vector<std::uint8_t> window(static_cast<std::size_t>(size - window_at));
        if (!file_.read_direct(window_at, window.size(), window.data()))
            return text("The archive cannot be read.");
        const auto locators = find_all(window, window_at, zip64_locator_signature);
        // The standard place is right before the end record; there is none when the end record
        // starts less than locator_size bytes into the file.
        const std::optional<std::uint64_t> standard =
            end >= locator_size ? std::optional(end - locator_size) : std::nullopt;
        std::array<std::uint8_t, locator_size> locator_bytes{};
        const std::optional<zip_records::zip64_locator> locator =
            standard && file_.read_direct(*standard, locator_bytes.size(), locator_bytes.data())
                ? zip_records::read_locator(locator_bytes)
                : std::nullopt;
        // Neither a locator nor its signature: no zip64 records, and only the end record's disk
        // fields are checked.
        if (locators.empty() && !locator) {
            if (!zip_records::one_disk(record, nullptr, nullptr))
                return text("The archive spans several disks.");
            return {};
        }
        // A locator signature was found, but no locator reads at the standard place.
        if (!locator) return text("A zip64 end record locator stands apart from the end record.");
        // A locator was read, so it stands right before the end record.
        const std::uint64_t locator_at = end - locator_size;
        // minizip follows the last locator signature in its span; a later one, in the comment for
        // instance, would send it to another zip64 record.
        if (locators.empty() || locators.front() != locator_at)
            return text("Some readers would not find the zip64 end record.");

        const std::uint64_t zip64_at = locator->record_offset;
        std::array<std::uint8_t, zip64_end_size> zip64_bytes{};
        // The zip64 end record must lie wholly before its locator, tested without overflow.
        const std::optional<zip_records::zip64_end> zip64 =
            zip64_at <= locator_at && locator_at - zip64_at >= zip64_end_size &&
                    file_.read_direct(zip64_at, zip64_bytes.size(), zip64_bytes.data())
                ? zip_records::read_zip64_end(zip64_bytes)
                : std::nullopt;
        if (!zip64) return text("The zip64 end record locator points to no zip64 end record.");
        // The record's size field counts all but its first 12 bytes, the signature and the field
        // itself: at 1000 with its locator at 1056 it must state 44.
        if (zip64->record_size != locator_at - zip64_at - 12)
            return text("The zip64 end record does not end where its locator begins.");
        if (!zip_records::one_disk(record, &*locator, &*zip64))
            return text("The archive spans several disks.");
        const std::uint64_t entries = zip64->entries;
        if (zip64->disk_entries != entries)
            return text("The zip64 end record's two entry counts differ.");
        const std::uint64_t directory_size = zip64->directory_size;
        const std::uint64_t directory_offset = zip64->directory_offset;
        // Readers that ignore zip64 use the end record's fields; where they are not marked as
        // held elsewhere, they must say the same.
        const auto agrees = [](std::uint64_t stated, std::uint64_t mark, std::uint64_t value) {
            return stated == mark || stated == value;
        };
        if (!agrees(facts.entries, marked16, entries) ||
            !agrees(facts.size, marked32, directory_size) ||
            !agrees(facts.offset, marked32, directory_offset))
            return text(
                "The zip64 end record and the end record disagree about the central directory.");
        facts.entries = entries;
        facts.size = directory_size;
        facts.offset = directory_offset;
        // The directory must now end where the zip64 end record starts.
        facts.ends_at = zip64_at;
        facts.zip64 = true;
        return {};
    }

    host::ustring entry_name(std::size_t index) const {
        // names_ and utf8_ run in parallel, one element per entry walked so far.
        return decode_zip_text(names_[index], utf8_[index]);
    }

    host::ustring about_entry(std::string_view before, std::size_t index,
                              std::string_view after) const {
        return text(before) + u"'" + entry_name(index) + u"'" + text(after);
    }

    host::ustring walk_directory(const directory_facts& facts) {
        // Every local header and its data must end before the central directory begins.
        local_area_end_ = facts.offset;  // local headers and their data come before it
        std::uint64_t at = facts.offset;
        // Cannot overflow: read_end_records has already held the directory to ends_at.
        const std::uint64_t end = facts.offset + facts.size;
        std::vector<std::uint8_t> variable;
        std::array<std::uint8_t, central_size> header{};
        // The ordinal counts from 1 for the messages; the walk ends when the stated size is used
        // up, and entries are counted in names_.
        for (std::uint64_t ordinal = 1; at < end; ++ordinal) {
            const std::uint64_t left = end - at;
            // The signature is read on its own first, so a wrong one is reported even where a
            // whole header would not fit.
            if (left < 4 || !directory_.read(at, 4, header.data()) ||
                read_le32(header.data()) != central_signature)
                return text("The central directory header of entry ") + number(ordinal) +
                       text(" has a wrong signature.");
            const std::optional<zip_records::central_header> central =
                left >= central_size && directory_.read(at, central_size, header.data())
                    ? zip_records::read_central(header)
                    : std::nullopt;
            // The whole header, as length() counts it, must lie within the directory's stated
            // size.
            if (!central || central->length() > left)
                return text("The central directory header of entry ") + number(ordinal) +
                       text(" runs past the end of the central directory.");
            // Only the name and extra field are read; nothing below looks at the comment.
            variable.resize(std::size_t{central->name_length} + central->extra_length);
            if (!directory_.read(at + central_size, variable.size(), variable.data()))
                return text("The archive cannot be read.");
            // check_entry adds the entry to names_ before any check, so every message can name it.
            if (auto problem = check_entry(*central, variable); !problem.empty()) return problem;
            // Moves past the comment as well, to the next header.
            at += central->length();
        }
        // Three headers walked against a count of four, for instance, is refused.
        if (names_.size() != facts.entries)
            return text("The central directory holds ") + number(names_.size()) +
                   text(" entries, but the end record counts ") + number(facts.entries) + text(".");
        return {};
    }

    host::ustring check_entry(const zip_records::central_header& header,
                              const std::vector<std::uint8_t>& variable) {
        const std::size_t name_length = header.name_length;
        const std::string_view name(reinterpret_cast<const char*>(variable.data()), name_length);
        const std::size_t index = names_.size();
        // Kept up to the first NUL so the refusal below can still print the name.
        names_.emplace_back(name.substr(0, std::min(name.find('\0'), name.size())));
        utf8_.push_back((header.flags & flag_utf8) != 0);
        if (name.find('\0') != std::string_view::npos)
            return about_entry("The name of entry ", index, " holds a NUL byte.");

        // Fields that carry their mark are replaced by the zip64 extra field's values; central
        // headers may carry offset and disk there too.
        zip64_fields central;
        central.compressed_size = header.compressed_size;
        central.uncompressed_size = header.uncompressed_size;
        central.disk = header.disk;
        central.offset = header.local_offset;
        const std::span<const std::uint8_t> extra(variable.data() + name_length,
                                                  variable.size() - name_length);
        if (!resolve_zip64(extra, central, has_offset_and_disk::yes))
            return about_entry("Entry ", index,
                               " marks a size or its offset as zip64 but has no zip64 value "
                               "for it.");
        // Compared after zip64 resolution, so a disk number held in the extra field is checked as
        // well.
        if (central.disk != 0) return about_entry("Entry ", index, " starts on another disk.");
        return check_local_header(index, header, central, name);
    }

    host::ustring check_local_header(std::size_t index,
                                     const zip_records::central_header& central_header,
                                     const zip64_fields& central, std::string_view name) {
        const std::uint64_t limit = local_area_end_;
        const std::uint64_t at = central.offset;
        std::array<std::uint8_t, local_size> bytes{};
        // The fixed part of the local header must lie wholly before the central directory, tested
        // without overflow.
        const std::optional<zip_records::local_header> header =
            at <= limit && limit - at >= local_size && local_.read(at, local_size, bytes.data())
                ? zip_records::read_local(bytes)
                : std::nullopt;
        if (!header)
            return about_entry("Entry ", index,
                               " has no local header where the central directory places it.");
        const std::size_t name_length = header->name_length;
        const std::size_t extra_length = header->extra_length;
        // Where the entry's data starts, past the local name and extra field.
        const std::uint64_t data_at = at + header->length();
        if (data_at > limit)
            return about_entry("The local header of entry ", index,
                               " runs into the central directory.");
        local_variable_.resize(name_length + extra_length);
        if (!local_.read(at + local_size, local_variable_.size(), local_variable_.data()))
            return text("The archive cannot be read.");
        // Compared as views: an empty name has no bytes to hand to memcmp.
        if (std::string_view(reinterpret_cast<const char*>(local_variable_.data()), name_length) !=
            std::string_view(name))
            return about_entry("The local header of entry ", index, " gives another name.");
        if (header->method != central_header.method)
            return about_entry("The local header of entry ", index,
                               " gives another compression method.");
        const std::uint16_t flags = header->flags;
        const std::uint16_t central_flags = central_header.flags;
        // Only these two bits must agree; the others may differ between the two headers.
        constexpr std::uint16_t compared = flag_encrypted | flag_data_descriptor;
        if ((flags & compared) != (central_flags & compared))
            return about_entry("The local header of entry ", index,
                               " differs from the central directory in its encryption or "
                               "data descriptor flag.");

        const std::uint32_t crc = central_header.crc;
        const std::span<const std::uint8_t> extra(local_variable_.data() + name_length,
                                                  extra_length);
        // Without a data descriptor the local header states the CRC and sizes itself, and they
        // must match the central ones after zip64 resolution; with one, the descriptor is checked
        // instead.
        if ((flags & flag_data_descriptor) == 0) {
            zip64_fields local;
            local.compressed_size = header->compressed_size;
            local.uncompressed_size = header->uncompressed_size;
            // A local zip64 extra field holds sizes only.
            if (!resolve_zip64(extra, local, has_offset_and_disk::no))
                return about_entry("The local header of entry ", index,
                                   " marks its sizes as zip64 but has no zip64 value for them.");
            if (header->crc != crc)
                return about_entry("The local header of entry ", index, " gives another CRC.");
            if (local.compressed_size != central.compressed_size ||
                local.uncompressed_size != central.uncompressed_size)
                return about_entry("The local header of entry ", index, " gives other sizes.");
        }
        // The compressed data must fit before the directory, tested without overflow.
        if (central.compressed_size > limit - data_at)
            return about_entry("The data of entry ", index, " runs into the central directory.");
        std::uint64_t data_end = data_at + central.compressed_size;
        if (flags & flag_data_descriptor) {
            const auto length =
                check_descriptor(data_end, limit, has_zip64_field(extra), crc, central);
            if (!length)
                return about_entry("The data descriptor of entry ", index,
                                   " disagrees with the central directory.");
            // The descriptor belongs to the entry's span, so bytes it covers cannot be another
            // entry's.
            data_end += *length;
        }
        // Recorded only for entries that passed every check.
        extents_.push_back({at, data_end, index});
        return {};
    }

    // The length of the data descriptor at `at` when it states the entry's CRC and sizes.
    std::optional<std::uint64_t> check_descriptor(std::uint64_t at, std::uint64_t limit, bool zip64,
                                                  std::uint32_t crc, const zip64_fields& central) {
        const int size_bytes = zip64 ? 8 : 4;
        // The CRC and two sizes: 12 bytes, or 20 with zip64 sizes.
        const std::uint64_t plain = 4 + 2 * static_cast<std::uint64_t>(size_bytes);
        // Room for the longest form, a signature and zip64 sizes, 4 + 20.
        std::array<std::uint8_t, 24> bytes{};
        // Fewer bytes when the directory is near; the caller keeps `at` at or before limit, so
        // this does not wrap.
        const auto available =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit - at));
        if (!local_.read(at, available, bytes.data())) return std::nullopt;
        const auto states_entry = [&](std::size_t from) {
            return from + plain <= available && read_le32(&bytes[from]) == crc &&
                   read_le(&bytes[from + 4], size_bytes) == central.compressed_size &&
                   read_le(&bytes[from + 4 + static_cast<std::size_t>(size_bytes)], size_bytes) ==
                       central.uncompressed_size;
        };
        // With a signature the descriptor is 4 bytes longer: 16 bytes, or 24 with zip64 sizes.
        if (available >= 4 && read_le32(bytes.data()) == descriptor_signature && states_entry(4))
            return plain + 4;
        // Without a signature, the CRC must stand in the first four bytes.
        if (states_entry(0)) return plain;
        return std::nullopt;
    }

    // Entries that share bytes: each reader would take them for its own entry. Two entries
    // of one name are no ambiguity: they are extracted in order, and the later one wins.
    host::ustring check_entries_together() {
        // Once sorted by start, any overlap shows between neighbours: if an entry reached past a
        // later neighbour into the one after, it would overlap that neighbour too.
        std::sort(extents_.begin(), extents_.end(),
                  [](const entry_extent& a, const entry_extent& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < extents_.size(); ++i) {
            // Spans [0, 100) and [80, 150) are refused since 80 < 100; two entries at one local
            // header always overlap, since every span holds a header.
            if (extents_[i].start < extents_[i - 1].end)
                return about_entry("Entry ", extents_[i - 1].index, " overlaps entry ") + u"'" +
                       entry_name(extents_[i].index) + u"'.";
        }
        return {};
    }

    archive_file& file_;
    // Reads the central directory front to back.
    block_reader directory_;
    // Reads local headers and data descriptors, so they do not push the directory's block out.
    block_reader local_;
    std::uint64_t local_area_end_ = 0;
    // Each entry's raw name bytes up to any NUL, in directory order.
    std::vector<std::string> names_;
    std::vector<bool> utf8_;
    std::vector<entry_extent> extents_;
    // Reused for each local name and extra field.
    std::vector<std::uint8_t> local_variable_;
};

}  // namespace

host::ustring structure_problem(int source) {
    archive_file file;
    // Fails only when the file's size cannot be had.
    if (!file.open(source)) return text("The archive cannot be opened.");
    // Any std::exception thrown during the check ends it with the sentence below instead of
    // passing it on.
    try {
        return structure_check(file).run();
    } catch (const std::exception&) {
        return text("The archive is too large to check.");
    }
}

}  // namespace archive
