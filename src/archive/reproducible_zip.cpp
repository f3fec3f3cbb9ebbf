/*
 * Writes a zip archive from a list of files, with its entries in the byte order of their encoded
 * names. When a previous archive is given, choose_copies finds entries whose file matches a
 * previous entry exactly, and those are copied over unchanged. Every other file is cut into 1 MiB
 * parts that part_pipeline compresses on worker threads, each part primed with up to 32 KiB of the
 * bytes before it. archive_writer takes the parts in order and patches each local header once the
 * combined CRC and sizes are known. Entries that deflate makes no smaller are stored, and the
 * central directory and end records close the file.
 */
#include "archive/reproducible_zip.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "archive/entry_deflater.h"
#include "archive/stored_data_check.h"
#include "archive/zip_format.h"
#include "archive/zip_record_writer.h"
#include "archive/zip_text.h"
#include "host/file.h"

namespace archive {
namespace {

using zip_record_writer::entry_fields;

constexpr std::size_t part_size = std::size_t{1} << 20;
// Deflate looks back at most 32 KiB: a part primed with them compresses as in one stream.
constexpr std::size_t dictionary_size = std::size_t{32} << 10;
// Copies and rereads go through files in pieces of at most this size.
constexpr std::size_t copy_piece = std::size_t{1} << 20;
// Output gathers in memory and is written once this much is buffered.
constexpr std::size_t output_buffer = std::size_t{4} << 20;
constexpr int mem_level = 8;  // zlib's default
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t flag_encrypted = 0x1;
constexpr std::uint16_t flag_descriptor = 0x8;
constexpr std::uint16_t flag_utf8 = 0x800;
// Host system 3 (Unix) goes in the high byte of the version made by. The low byte, the version
// needed, is added per entry.
constexpr std::uint16_t made_by_unix = 3 << 8;
// These are the Unix regular-file type bits, in octal. Together with the permission bits they fill
// the upper 16 bits of the external attributes.
constexpr std::uint32_t regular_file = 0100000;
// The updater's delta fetches each copied entry's local header with this much beyond its
// name, and copies what follows.
constexpr std::uint64_t delta_header_allowance = 256;

// Holds one input's place in the archive. The entry is copied from the previous archive when
// previous is set. Otherwise it is compressed from tasks first_part through first_part + parts -
// 1.
struct planned_entry {
    const pack_input* input = nullptr;
    zip_text name;
    std::optional<std::size_t> previous;  // the entry of the previous archive copied
    std::size_t first_part = 0;           // of the compressed entries, in the parts' order
    std::size_t parts = 0;
};

// One part of a file, compressed (or only read, when everything is stored).
struct part_result {
    host::ustring problem;
    // The raw bytes let compress store a single-part file whose packed form is no smaller;
    // multi-part files keep none.
    std::vector<std::uint8_t> raw;  // the part itself when it is the whole file
    std::vector<std::uint8_t> packed;
    // crc and size cover only the part's own bytes, not the dictionary that primed it. compress
    // joins them across parts.
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

struct part_task {
    const planned_entry* entry = nullptr;
    std::uint64_t offset = 0;  // of the part in its file
    std::uint64_t length = 0;
    // Set on the file's final part, which is the only one ended with finish() rather than
    // finish_part().
    bool last = false;
};

host::ustring changed(const pack_input& input) {
    return input.name + u" changed while it was packed";
}

// Runs on a worker thread. It opens the file itself, so parts of one file can be read at the same
// time, and it reports failure in problem instead of stopping the pipeline.
part_result compress_part(const part_task& task, const pack_settings& settings) {
    part_result result;
    const pack_input& input = *task.entry->input;
    const int file = host::file_open_existing(input.file, host::file_access::read);
    if (file < 1) {
        result.problem = u"cannot read " + input.name;
        return result;
    }
    const bool deflating = settings.level != 0;
    // For example, the part at offset 1 MiB reads the 32 KiB before it plus its own 1 MiB, while
    // the part at offset 0 reads nothing before it. Storing needs no dictionary.
    const std::uint64_t primed =
        deflating ? std::min<std::uint64_t>(task.offset, dictionary_size) : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(primed + task.length));
    const long read = host::file_read_at(file, task.offset - primed, bytes.data(), bytes.size());
    host::file_close(file);
    // A short read means the file shrank after its size was taken, so it is reported as changed. A
    // negative count means the file could not be read.
    if (read != static_cast<long>(bytes.size())) {
        result.problem = read < 0 ? u"cannot read " + input.name : changed(input);
        return result;
    }
    entry_deflater deflater([&result](const std::uint8_t* data, std::size_t size) {
        result.packed.insert(result.packed.end(), data, data + size);
        return 0;
    });
    // Negative window bits give raw deflate data with no zlib header or trailer, which is the form
    // a zip entry holds.
    const entry_deflater::tuning tuning{deflating ? method_deflated : method_stored, settings.level,
                                        -MAX_WBITS, mem_level, Z_DEFAULT_STRATEGY};
    const std::uint8_t* part = bytes.data() + primed;
    int status = deflater.prepare(tuning);
    if (status == 0) status = deflater.begin({}, 0);
    // The dictionary is set after begin and before any data, so matches may reach into the
    // preceding bytes without those bytes being output.
    if (status == 0 && primed > 0) status = deflater.set_dictionary(bytes.data(), primed);
    if (status == 0) status = deflater.write(part, static_cast<std::size_t>(task.length));
    // Only the last part ends the stream. Each other part ends so that the next part's output can
    // directly follow it in the archive.
    if (status == 0) status = task.last ? deflater.finish() : deflater.finish_part();
    if (status != 0) result.problem = u"cannot compress " + input.name;
    // crc and size are taken even after a failed step, because compress checks problem before
    // using them.
    result.crc = deflater.crc();
    result.size = deflater.size();
    if (task.entry->parts == 1) result.raw.assign(part, part + task.length);
    return result;
}

// The parts compressed on worker threads, taken in order; at most `window` parts are done or
// under way beyond the one taken last, so memory stays bounded whatever the files' sizes.
class part_pipeline {
  public:
    // Starts max(1, workers) threads at once, with a window of four parts per thread (8 for 2
    // workers). tasks and settings are held by reference, so they must outlive the pipeline.
    part_pipeline(const std::vector<part_task>& tasks, const pack_settings& settings)
        : tasks_(tasks),
          settings_(settings),
          window_(4 * std::max(1u, settings.workers)),
          slots_(window_) {
        for (unsigned i = 0; i < std::max(1u, settings.workers); ++i)
            threads_.emplace_back([this] { work(); });
    }
    // A worker inside compress_part finishes that part before it sees stop_, so an early return
    // from write waits for the parts under way.
    ~part_pipeline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    part_pipeline(const part_pipeline&) = delete;
    part_pipeline& operator=(const part_pipeline&) = delete;

    // The result of part `index`, which is the one after the part taken before.
    part_result take(std::size_t index) {
        std::unique_lock lock(mutex_);
        slot& found = slots_[index % window_];
        // A slot is shared by every part congruent to index modulo the window, so the index is
        // checked as well as done.
        changed_.wait(lock, [&] { return found.done && found.index == index; });
        part_result result = std::move(found.result);
        found.done = false;
        taken_ = index + 1;
        lock.unlock();
        changed_.notify_all();
        return result;
    }

  private:
    // Part i lives in slot i % window. A worker cannot start part i + window before part i is
    // taken, so a slot is never overwritten before it is read.
    struct slot {
        std::size_t index = 0;
        bool done = false;
        part_result result;
    };

    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(
                lock, [&] { return stop_ || next_ >= tasks_.size() || next_ < taken_ + window_; });
            if (stop_ || next_ >= tasks_.size()) return;
            const std::size_t index = next_++;
            lock.unlock();
            // Compression runs without the lock, so the workers overlap.
            part_result result = compress_part(tasks_[index], settings_);
            lock.lock();
            slots_[index % window_] = slot{index, true, std::move(result)};
            lock.unlock();
            changed_.notify_all();
        }
    }

    const std::vector<part_task>& tasks_;
    const pack_settings& settings_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<slot> slots_;
    std::size_t next_ = 0;   // the next part to start
    std::size_t taken_ = 0;  // parts taken so far
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The archive file written front to back through a buffer, with room to fill in a header
// once its entry's data is written, and to write an entry's data again from its start.
class archive_output {
  public:
    explicit archive_output(int file) : file_(file) {}

    void write(const std::uint8_t* data, std::size_t size) {
        buffer_.insert(buffer_.end(), data, data + size);
        if (buffer_.size() >= output_buffer) flush();
    }
    void write(const std::vector<std::uint8_t>& data) { write(data.data(), data.size()); }
    // The logical end of the archive is the bytes already in the file before buffer_at_ plus those
    // still buffered.
    std::uint64_t offset() const { return buffer_at_ + buffer_.size(); }

    // Writes `data` over bytes already written at `at`.
    void patch(std::uint64_t at, const std::vector<std::uint8_t>& data) {
        std::size_t in_file = 0;
        if (at < buffer_at_) {
            in_file =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_at_ - at, data.size()));
            if (host::file_write_at(file_, at, data.data(), in_file) != static_cast<long>(in_file))
                failed_ = true;
        }
        if (in_file < data.size())
            std::memcpy(buffer_.data() + (at + in_file - buffer_at_), data.data() + in_file,
                        data.size() - in_file);
    }
    // Goes back to `at`: what follows is written again.
    void rewind(std::uint64_t at) {
        flush();
        // Later writes overwrite the file from at onward, and close cuts off any bytes left beyond
        // them.
        buffer_at_ = at;
    }
    void flush() {
        if (!buffer_.empty() &&
            host::file_write_at(file_, buffer_at_, buffer_.data(), buffer_.size()) !=
                static_cast<long>(buffer_.size()))
            failed_ = true;
        buffer_at_ += buffer_.size();
        buffer_.clear();
    }
    // Flushes and cuts the file to what was written; false when any write failed.
    bool close() {
        flush();
        // Setting the length drops stale bytes left after a rewind whose rewritten data is
        // shorter.
        return !failed_ && host::file_set_length(file_, buffer_at_);
    }

  private:
    int file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_at_ = 0;
    bool failed_ = false;
};

// The previous archive's entry that `entry` may be copied from: same name, same size, stored
// or deflated without encryption or data descriptor, and a local header that says the same.
std::optional<std::size_t> candidate(const planned_entry& entry, const pack_previous& previous,
                                     const std::unordered_map<std::string, std::size_t>& by_name) {
    const auto found = by_name.find(entry.name.bytes);
    if (found == by_name.end()) return std::nullopt;
    const catalog_entry& old = previous.catalog.entries[found->second];
    // Only an entry a plain copy reproduces qualifies: equal size, neither the encryption nor the
    // data descriptor flag, and method stored or deflated.
    if (old.uncompressed_size != entry.input->size ||
        (old.flags & (flag_encrypted | flag_descriptor)) != 0 ||
        (old.method != method_stored && old.method != method_deflated))
        return std::nullopt;
    // The local header's length is the distance from its start to the entry's data. It must hold
    // at least the fixed part and the name, and at most local_size plus twice marked16.
    const std::uint64_t header_size =
        previous.catalog.data_offsets[found->second] - old.local_offset;
    if (header_size < zip_format::local_size + old.name.size() ||
        header_size > zip_format::local_size + 2 * std::uint64_t{zip_format::marked16})
        return std::nullopt;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(header_size));
    if (host::file_read_at(previous.file, old.local_offset, header.data(), header.size()) !=
        static_cast<long>(header.size()))
        return std::nullopt;
    using zip_format::read_le16;
    using zip_format::read_le32;
    // Fields are read at the standard local header offsets: flags at 6, method at 8, CRC at 14,
    // name length at 26 and the name from 30. Each must agree with the central directory's entry.
    if (read_le16(&header[6]) != old.flags || read_le16(&header[8]) != old.method ||
        read_le32(&header[14]) != old.crc ||
        std::size_t{read_le16(&header[26])} != old.name.size() ||
        std::memcmp(&header[30], old.name.data(), old.name.size()) != 0)
        return std::nullopt;
    return found->second;
}

// Whether the file holds exactly the content of the previous archive's entry `index`.
bool same_content(const planned_entry& entry, const pack_previous& previous, std::size_t index) {
    const int file = host::file_open_existing(entry.input->file, host::file_access::read);
    if (file < 1) return false;
    std::vector<std::uint8_t> mine;
    std::uint64_t at = 0;
    // stored_data_matches hands over the previous entry's content piece by piece. Each piece is
    // compared with the file's bytes at the same position, and a short read or any difference
    // gives false.
    const bool same = stored_data_matches(
        previous.file, previous.catalog.data_offsets[index], previous.catalog.entries[index],
        [&](const std::uint8_t* data, std::size_t size) {
            mine.resize(size);
            if (host::file_read_at(file, at, mine.data(), size) != static_cast<long>(size))
                return false;
            at += size;
            return std::memcmp(mine.data(), data, size) == 0;
        });
    std::uint8_t beyond;
    // Reading 0 bytes past the last compared byte shows the file holds no more than the entry
    // does.
    const bool ends_there = host::file_read_at(file, at, &beyond, 1) == 0;
    host::file_close(file);
    return same && ends_there;
}

// Decides which entries are copied from the previous archive, comparing on worker threads.
void choose_copies(std::vector<planned_entry>& plan, const pack_previous& previous,
                   unsigned workers) {
    std::unordered_map<std::string, std::size_t> by_name;
    // emplace keeps the first index when two previous entries share a name.
    for (std::size_t i = 0; i < previous.catalog.entries.size(); ++i)
        by_name.emplace(previous.catalog.entries[i].name, i);
    std::vector<std::optional<std::size_t>> candidates;
    // Candidates are found on this thread by reading local headers. Only the content comparisons,
    // which read whole files, are spread over threads.
    for (const planned_entry& entry : plan)
        candidates.push_back(candidate(entry, previous, by_name));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, workers); ++t)
        threads.emplace_back([&] {
            // Each thread takes the next index from the atomic counter, so every entry is compared
            // once. Each thread writes only its own plan[i].previous, so no lock is needed.
            for (std::size_t i; (i = next++) < plan.size();)
                if (candidates[i] && same_content(plan[i], previous, *candidates[i]))
                    plan[i].previous = candidates[i];
        });
    for (std::thread& thread : threads) thread.join();
}

entry_fields fields_of(const planned_entry& entry) {
    entry_fields fields;
    fields.name = entry.name.bytes;
    fields.flags = entry.name.utf8 ? flag_utf8 : 0;
    fields.time = entry.input->dos_time;
    fields.date = entry.input->dos_date;
    fields.uncompressed_size = entry.input->size;
    // An executable gets (0100000 | 0755) << 16, which is mode 0100755 in the upper 16 bits; any
    // other file gets mode 0100644.
    fields.external_attributes = (regular_file | (entry.input->executable ? 0755u : 0644u)) << 16;
    return fields;
}

// Must run after method, sizes and offset are final, because the version needed is derived from
// the finished fields.
void finish_fields(entry_fields& fields) {
    fields.version_needed = zip_record_writer::version_needed(fields);
    fields.made_by = static_cast<std::uint16_t>(made_by_unix | fields.version_needed);
}

class archive_writer {
  public:
    archive_writer(int out, const pack_previous* previous, const pack_settings& settings)
        : out_(out), previous_(previous), settings_(settings) {}

    host::ustring write(const std::vector<planned_entry>& plan, const std::vector<part_task>& tasks,
                        pack_summary& summary) {
        // The workers start on all tasks at once, and the pipeline is stopped and joined on every
        // return from this method.
        part_pipeline pipeline(tasks, settings_);
        for (const planned_entry& entry : plan) {
            const std::uint64_t at = out_.offset();
            entry_fields fields = fields_of(entry);
            fields.local_offset = at;
            host::ustring problem =
                entry.previous ? copy(entry, fields) : compress(entry, fields, pipeline);
            // The first problem ends writing, and neither the directory nor the end records are
            // written.
            if (!problem.empty()) return problem;
            zip_record_writer::append_central_header(directory_, fields);
            if (entry.previous) {
                ++summary.copied;
                // For a copied entry, the delta fetches its local header plus the allowance beyond
                // the name, and the rest of the region counts as saved. A 200-byte region smaller
                // than that window saves nothing, and an entry with no compressed data adds
                // nothing.
                const std::uint64_t region = out_.offset() - at;
                const std::uint64_t window = std::min(
                    region, zip_format::local_size + fields.name.size() + delta_header_allowance);
                if (fields.compressed_size > 0) saved_ += region - window;
            }
        }
        const std::uint64_t directory_at = out_.offset();
        out_.write(directory_);
        std::vector<std::uint8_t> end;
        zip_record_writer::append_end_records(end, plan.size(), directory_.size(), directory_at,
                                              {});
        out_.write(end);
        summary.entries = plan.size();
        summary.size = out_.offset();
        // fetched covers everything but the saved bytes of copied entries, including the directory
        // and end records.
        summary.fetched = summary.size - saved_;
        return out_.close() ? host::ustring() : u"cannot write the archive";
    }

  private:
    // The previous archive's local header and data, unchanged; the central header says what
    // the previous one said of them.
    host::ustring copy(const planned_entry& entry, entry_fields& fields) {
        const std::size_t index = *entry.previous;
        const catalog_entry& old = previous_->catalog.entries[index];
        const std::uint64_t from = old.local_offset;
        // length spans the local header and the data: from the header's offset to the data's
        // offset, plus the compressed size.
        const std::uint64_t length =
            previous_->catalog.data_offsets[index] - from + old.compressed_size;
        std::vector<std::uint8_t> piece;
        std::uint16_t local_version = 0;
        for (std::uint64_t done = 0; done < length;) {
            piece.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece, length - done)));
            if (host::file_read_at(previous_->file, from + done, piece.data(), piece.size()) !=
                static_cast<long>(piece.size()))
                return u"cannot read the previous archive";
            // Bytes 4 and 5 of a local header hold the version needed to extract.
            if (done == 0) local_version = zip_format::read_le16(&piece[4]);
            out_.write(piece);
            done += piece.size();
        }
        // The central header takes flags, method, times, CRC and compressed size from the previous
        // entry. The uncompressed size comes from fields_of and equals the old one, as candidate
        // checked.
        fields.flags = old.flags;
        fields.method = old.method;
        fields.time = old.time;
        fields.date = old.date;
        fields.crc = old.crc;
        fields.compressed_size = old.compressed_size;
        // What the copied local header says a reader needs, unless the central header's own
        // zip64 field (a large offset) needs more.
        fields.version_needed = std::max(local_version, zip_record_writer::version_needed(fields));
        fields.made_by = static_cast<std::uint16_t>(made_by_unix | fields.version_needed);
        return {};
    }

    host::ustring compress(const planned_entry& entry, entry_fields& fields,
                           part_pipeline& pipeline) {
        fields.method = settings_.level == 0 ? method_stored : method_deflated;
        const std::uint64_t header_at = out_.offset();
        // Zero-filled room of the local header's size goes first and is overwritten by patch once
        // the CRC and sizes are known.
        const std::vector<std::uint8_t> room(zip_record_writer::local_header_size(fields));
        out_.write(room);
        const std::uint64_t data_at = out_.offset();
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < entry.parts; ++i) {
            part_result part = pipeline.take(entry.first_part + i);
            if (!part.problem.empty()) return part.problem;
            // crc32_combine joins the CRC so far with this part's CRC, given the part's length.
            // For example, parts of 1 MiB and 0.5 MiB yield the CRC of the whole 1.5 MiB file.
            crc = i == 0 ? part.crc
                         : static_cast<std::uint32_t>(
                               crc32_combine(crc, part.crc, static_cast<z_off_t>(part.size)));
            // A single-part file is stored when deflating made it no smaller, using the raw bytes
            // kept for single parts only.
            if (entry.parts == 1 && part.packed.size() >= part.raw.size()) {
                fields.method = method_stored;
                out_.write(part.raw);
            } else {
                out_.write(part.packed);
            }
        }
        fields.crc = crc;
        fields.compressed_size = out_.offset() - data_at;
        // Only a multi-part file can reach this with deflated data no smaller than the file. Its
        // raw bytes are not in memory, so store_again writes them again from the file.
        if (fields.method == method_deflated &&
            fields.compressed_size >= fields.uncompressed_size) {
            fields.method = method_stored;
            if (host::ustring problem = store_again(entry, data_at, crc); !problem.empty())
                return problem;
            fields.compressed_size = fields.uncompressed_size;
        }
        finish_fields(fields);
        std::vector<std::uint8_t> header;
        zip_record_writer::append_local_header(header, fields);
        out_.patch(header_at, header);
        return {};
    }

    // A large file that deflating made no smaller: its data written again from `data_at`, as
    // it is, and checked to be what was compressed.
    host::ustring store_again(const planned_entry& entry, std::uint64_t data_at,
                              std::uint32_t crc) {
        // The deflated bytes already written are replaced, and close cuts anything left beyond the
        // new end.
        out_.rewind(data_at);
        const pack_input& input = *entry.input;
        const int file = host::file_open_existing(input.file, host::file_access::read);
        if (file < 1) return u"cannot read " + input.name;
        std::vector<std::uint8_t> piece;
        uLong again = crc32(0, nullptr, 0);
        for (std::uint64_t done = 0; done < input.size;) {
            piece.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece, input.size - done)));
            if (host::file_read_at(file, done, piece.data(), piece.size()) !=
                static_cast<long>(piece.size())) {
                host::file_close(file);
                return changed(input);
            }
            again = crc32(again, piece.data(), static_cast<uInt>(piece.size()));
            out_.write(piece);
            done += piece.size();
        }
        host::file_close(file);
        // The reread content must give the CRC of the compressed parts, so a file changed between
        // the two reads is reported rather than stored.
        return static_cast<std::uint32_t>(again) == crc ? host::ustring() : changed(input);
    }

    archive_output out_;
    const pack_previous* previous_;
    const pack_settings& settings_;
    std::vector<std::uint8_t> directory_;
    std::uint64_t saved_ = 0;  // bytes the delta copies instead of fetching
};

}  // namespace

pack_outcome write_reproducible_zip(int out, std::vector<pack_input> inputs,
                                    const pack_previous* previous, const pack_settings& settings) {
    std::vector<planned_entry> plan;
    plan.reserve(inputs.size());
    // Each planned entry points into inputs, which lives until this function returns.
    for (const pack_input& input : inputs)
        plan.push_back({&input, encode_zip_text(input.name), std::nullopt, 0, 0});
    // Sorting by the encoded name bytes makes the entry order independent of the order of inputs.
    std::sort(plan.begin(), plan.end(), [](const planned_entry& a, const planned_entry& b) {
        return a.name.bytes < b.name.bytes;
    });
    if (previous) choose_copies(plan, *previous, settings.workers);

    std::vector<part_task> tasks;
    // tasks point into plan, so plan must not change size or order from here on.
    for (planned_entry& entry : plan) {
        if (entry.previous) continue;
        entry.first_part = tasks.size();
        const std::uint64_t size = entry.input->size;
        // An empty file still gets one part, of length 0. A 2.5 MiB file gets three parts at
        // offsets 0, 1 MiB and 2 MiB, the last one 0.5 MiB long and marked last.
        entry.parts = static_cast<std::size_t>(
            std::max<std::uint64_t>(1, (size + part_size - 1) / part_size));
        for (std::size_t i = 0; i < entry.parts; ++i) {
            const std::uint64_t offset = std::uint64_t{i} * part_size;
            tasks.push_back({&entry, offset, std::min<std::uint64_t>(part_size, size - offset),
                             i + 1 == entry.parts});
        }
    }
    pack_outcome outcome;
    archive_writer writer(out, previous, settings);
    outcome.problem = writer.write(plan, tasks, outcome.summary);
    return outcome;
}

}  // namespace archive
