#include "archive/arriving_extraction.h"

#include <algorithm>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_structure.h"
#include "archive/d_zipdirectory.h"
#include "archive/entry_workers.h"
#include "archive/extraction_steps.h"
#include "archive/installed_copy.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "transaction/folder_transaction.h"

namespace archive {
namespace {

constexpr std::uint16_t flag_encrypted = 1;
constexpr std::uint64_t local_header_fixed = 30;

// The stored bytes from the central directory to the archive's end.
std::optional<std::vector<std::uint8_t>> read_end(int archive, std::uint64_t from,
                                                  std::uint64_t length) {
    if (from > length) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length - from));
    if (host::file_read_at(archive, from, bytes.data(), bytes.size()) !=
        static_cast<long>(bytes.size()))
        return std::nullopt;
    return bytes;
}

// The archive's listing as the extraction imports it, and its rows taken as targets; nullopt
// when it does not read or a target is refused (the extraction after the download says why).
std::optional<std::vector<listed_entry>> listed_targets(n_zlib& zlib, std::uint32_t unzfile,
                                                        host::ustring& listing) {
    listing = zlib.directory_listing(unzfile, false);
    host::table rows(&d_zipdirectory());
    std::vector<listed_entry> entries;
    if (rows.import_string(listing) < 0 || !take_targets(rows, entries).empty())
        return std::nullopt;
    return entries;
}

// Fills each listed entry's facts from its entry of the central directory, matched by position
// as minizip walks it; false for an entry that is not read here as it arrives.
bool match_directory(std::uint32_t unzfile, const std::vector<catalog_entry>& catalog,
                     int archive, std::vector<listed_entry>& entries,
                     std::vector<std::uint64_t>& local_offsets) {
    std::size_t row = 0;
    std::size_t k = 0;
    int code = bindings::unzgotofirstfile(unzfile);
    for (; code == unz_ok; ++k, code = bindings::unzgotonextfile(unzfile)) {
        unz_fileinfo info;
        host::ustring name, comment;
        if (k >= catalog.size() ||
            bindings::unzgetcurrentfileinfo(unzfile, info, name, 0xFFFF, comment, 0) != unz_ok)
            return false;
        if (names_a_folder(name, info.external_fa)) continue;
        const catalog_entry& stored = catalog[k];
        if (row >= entries.size() || entries[row].fullname != name || stored.crc != info.crc ||
            (stored.flags & flag_encrypted) || (stored.method != 0 && stored.method != 8))
            return false;
        entry_facts& facts = entries[row].facts;
        facts.method = stored.method;
        facts.crc = stored.crc;
        facts.uncompressed_size = stored.uncompressed_size;
        facts.compressed_size = stored.compressed_size;
        facts.source = archive;
        local_offsets.push_back(stored.local_offset);
        ++row;
    }
    return code == unz_end_of_list_of_file && row == entries.size() && k == catalog.size();
}

}  // namespace

struct arriving_extraction::work {
    int archive = -1;
    std::uint64_t length = 0;
    directory_place directory;
    std::vector<std::uint8_t> end_bytes;  // from the directory on, as the staging read them
    host::ustring folder;
    std::vector<host::ustring> added;
    room_check fits;
    arrival_wait arrived;

    host::ustring listing;
    std::vector<listed_entry> entries;
    std::vector<std::uint64_t> local_offsets;
    std::vector<bool> verify;            // thought unchanged: compared once its bytes are in
    std::vector<std::size_t> plan_index;  // of the entries written, in the change
    std::size_t written = 0;
    transaction::folder_transaction change;
    std::atomic<bool> halt{false};
    bool usable = false;  // every entry staged or found unchanged
    std::thread stager;

    explicit work(host::ustring_view in) : folder(in), change(in) {}
    void stage();
    bool decide_what_changes(const extraction_work& steps);
    host::ustring take_entry(std::size_t i, const extraction_work& steps);
};

// Which entries change a file: those whose target is not there as a plain file of their size
// and CRC. The others are thought unchanged, and proved so byte for byte once their bytes are
// in; of several entries with one target none is left out.
bool arriving_extraction::work::decide_what_changes(const extraction_work& steps) {
    std::unordered_map<host::ustring, std::size_t> uses;
    for (const listed_entry& entry : entries) ++uses[host::lower(entry.target)];
    const auto names = host::folder_names(folder);
    const std::unordered_set<host::ustring> present =
        names ? std::unordered_set<host::ustring>(names->begin(), names->end())
              : std::unordered_set<host::ustring>{};
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (uses[host::lower(entries[i].target)] == 1 && (!names || present.count(entries[i].target)))
            candidates.push_back(i);
    verify.assign(entries.size(), false);
    const auto failure = run_entry_jobs(
        candidates.size(), steps.workers,
        [&](std::size_t k) {
            listed_entry& entry = entries[candidates[k]];
            if (installed_crc(steps.path_of(entry), entry.facts.uncompressed_size) ==
                entry.facts.crc)
                verify[candidates[k]] = true;
            return host::ustring();
        },
        &halt);
    if (failure || halt) return false;
    std::vector<host::ustring> targets;
    std::vector<std::uint64_t> sizes;
    plan_index.assign(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].write = !verify[i];
        if (!entries[i].write) continue;
        plan_index[i] = targets.size();
        targets.push_back(entries[i].target);
        sizes.push_back(entries[i].facts.uncompressed_size);
    }
    written = targets.size();
    targets.insert(targets.end(), added.begin(), added.end());
    return (!fits || fits(sizes)) && change.plan(targets);
}

// Stages entry `i` (or proves it unchanged) once its bytes are in: "" then, else why not.
host::ustring arriving_extraction::work::take_entry(std::size_t i, const extraction_work& steps) {
    static constexpr host::ustring_view not_taken = u"not taken while arriving";
    listed_entry& entry = entries[i];
    const std::uint64_t at = local_offsets[i];
    std::uint8_t header[local_header_fixed];
    if (at > directory.offset || directory.offset - at < local_header_fixed ||
        !arrived(at + local_header_fixed) ||
        host::file_read_at(archive, at, header, sizeof header) != static_cast<long>(sizeof header))
        return host::ustring(not_taken);
    const std::optional<std::uint64_t> header_length = local_header_length(header);
    if (!header_length || *header_length > directory.offset - at ||
        entry.facts.compressed_size > directory.offset - at - *header_length)
        return host::ustring(not_taken);
    entry.facts.data_at = at + *header_length;
    if (!arrived(entry.facts.data_at + entry.facts.compressed_size)) return host::ustring(not_taken);
    if (entry.write) return stage_entry(change, plan_index[i], entry, steps);
    host::ustring problem;
    return compare_installed(entry.facts, nullptr, steps.path_of(entry), entry.fullname,
                             problem) == installed_copy::same
               ? host::ustring()
               : host::ustring(not_taken);
}

void arriving_extraction::work::stage() {
    const extraction_work steps{folder, nullptr, entry_workers(), &halt};
    if (!decide_what_changes(steps)) return;
    // In the order the bytes arrive, so that no worker waits for an entry behind another's.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return local_offsets[a] < local_offsets[b]; });
    const auto failure = run_entry_jobs(
        order.size(), steps.workers, [&](std::size_t j) { return take_entry(order[j], steps); },
        &halt);
    usable = !failure && !halt;
}

arriving_extraction::arriving_extraction(std::unique_ptr<work> started)
    : work_(std::move(started)) {}

std::unique_ptr<arriving_extraction> arriving_extraction::start(
    int archive, std::uint64_t length, const directory_place& directory,
    std::vector<catalog_entry> entries, host::ustring_view folder,
    std::vector<host::ustring> added, room_check fits, arrival_wait arrived) {
    auto made = std::make_unique<work>(folder);
    made->archive = archive;
    made->length = length;
    made->directory = directory;
    made->added = std::move(added);
    made->fits = std::move(fits);
    made->arrived = std::move(arrived);
    auto end = read_end(archive, directory.offset, length);
    if (!end) return nullptr;
    made->end_bytes = std::move(*end);
    // Quietly: whatever does not read here is told by the extraction after the download.
    n_zlib zlib;
    const std::uint32_t unzfile = bindings::unzopen_file(archive);
    if (unzfile == 0) return nullptr;
    auto listed = listed_targets(zlib, unzfile, made->listing);
    const bool matched = listed && match_directory(unzfile, entries, archive, *listed,
                                                   made->local_offsets);
    bindings::unzclose(unzfile);
    if (!matched) return nullptr;
    made->entries = std::move(*listed);
    work* running = made.get();
    made->stager = std::thread([running] { running->stage(); });
    return std::unique_ptr<arriving_extraction>(new arriving_extraction(std::move(made)));
}

arriving_extraction::~arriving_extraction() {
    work_->halt = true;
    if (work_->stager.joinable()) work_->stager.join();
}

std::optional<extraction_outcome> arriving_extraction::complete(
    n_zlib& zlib, host::table& rows, const std::vector<added_file>& added) {
    work& w = *work_;
    if (w.stager.joinable()) w.stager.join();
    // The staged entries are this archive's only when it checks out as a whole and its end is
    // still the one they were staged from, the listing included.
    bool taken = w.usable && added.size() == w.added.size() && structure_problem(w.archive).empty();
    if (taken) {
        const auto end = read_end(w.archive, w.directory.offset, w.length);
        taken = end && *end == w.end_bytes && host::file_size(w.archive) ==
                                                  static_cast<std::int64_t>(w.length);
    }
    if (taken) {
        const std::uint32_t unzfile = bindings::unzopen_file(w.archive);
        taken = unzfile != 0 && zlib.directory_listing(unzfile, false) == w.listing &&
                rows.import_string(w.listing) >= 0;
        if (unzfile != 0) bindings::unzclose(unzfile);
    }
    if (!taken) {
        if (w.change.abandon() == transaction::change_outcome::unfinished)
            return extraction_outcome::unfinished;
        return std::nullopt;
    }
    const extraction_work steps{w.folder, nullptr, 1, nullptr};
    return settle_change(w.change, true, w.written, added, steps);
}

}  // namespace archive
