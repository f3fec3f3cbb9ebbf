#include "update/fetch/previous_archive.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/file.h"
#include "host/small_file.h"
#include "signature/file_hash.h"
#include "update/fetch/file_copy.h"

namespace update {
namespace {

// A record is one short line of text and the hash; anything longer is no record of ours.
constexpr std::size_t largest_record = 128;

// A name of 16 hexadecimal digits for the folder (FNV-1a over its absolute name): two
// installations sharing one is harmless, their updates only find less to copy.
host::ustring folder_key(host::ustring_view folder) {
    const host::ustring resolved = host::file_resolved_name(folder);
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char16_t unit : resolved.empty() ? host::ustring(folder) : resolved) {
        hash ^= unit;
        hash *= 0x100000001b3u;
    }
    std::string digits(16, '0');
    for (std::size_t i = digits.size(); i-- > 0; hash >>= 4)
        digits[i] = "0123456789abcdef"[hash & 15];
    return host::from_ascii(digits);
}

// Where the previous archive of an installation and the record of its hash are kept.
struct kept_files {
    host::ustring archive, record;
};

// Empty names when this user has no cache folder.
kept_files kept_files_of(host::ustring_view folder) {
    const host::ustring cache = host::user_cache_folder();
    if (cache.empty()) return {};
    const host::ustring stem = cache + u"\\previous-" + folder_key(folder);
    return {stem + u".zip", stem + u".blake2b"};
}

void forget(const kept_files& files) {
    host::file_delete(files.archive);
    host::file_delete(files.record);
}

// The record of an archive whose file_hash digits are `digits` ("" for none).
std::string record_of(const std::string& digits) {
    return digits.empty() ? std::string() : "drovak previous 1\n" + digits + "\n";
}

// The record of the first `length` bytes of the open file `from`, read in place and, where
// `copy` is an open file, written on to it as they come; "" when any of it fails.
std::string hashed_record(int from, std::uint64_t length, int copy = -1) {
    signature::file_hash hash;
    if (!copy_at(from, 0, copy, 0, length, [&](std::span<const std::uint8_t> piece) {
            hash.add(piece);
            return true;
        }))
        return {};
    return record_of(hash.hex());
}

// The open private file `archive` under the name `name` too, in place of what was there, with
// `record` made of its first `length` bytes; false when the system cannot link it there (or
// the hash fails), and then nothing changed.
bool link_in_place(int archive, std::uint64_t length, const host::ustring& name,
                   const std::string& hash, std::string& record) {
    const host::ustring fresh = name + u".new";
    host::file_delete(fresh);  // left by a run that died while making it
    if (!host::file_link_open(archive, fresh)) return false;
    record = hash.empty() ? hashed_record(archive, length) : record_of(hash);
    if (!record.empty() && host::file_rename(fresh, name, host::rename_mode::replace)) return true;
    host::file_delete(fresh);
    return false;
}

// Makes the private file `name` anew with what `write` puts into it (false when that fails):
// written under a name of its own first, so that `name` holds all of it or what it held before.
bool make_in_place(const host::ustring& name, const std::function<bool(int)>& write) {
    const host::ustring fresh = name + u".new";
    host::file_delete(fresh);  // left by a run that died while making it
    const int file = host::file_create_private(fresh);
    if (file < 1) return false;
    const bool written = write(file);
    if (host::file_close(file) == 1 && written &&
        host::file_rename(fresh, name, host::rename_mode::replace))
        return true;
    host::file_delete(fresh);
    return false;
}

}  // namespace

std::optional<previous_source> open_previous_archive(host::ustring_view folder,
                                                     previous_vouch vouch) {
    const kept_files files = kept_files_of(folder);
    if (files.archive.empty()) return std::nullopt;
    std::string record;
    if (host::read_small_file(files.record, largest_record, record) !=
        host::small_file_status::read) {
        forget(files);
        return std::nullopt;
    }
    // One open file is hashed and read: the bytes its catalog and copies come from are those
    // the record vouches for. The file service opens plain files only: no folder, device or
    // pipe is read as one.
    previous_source previous;
    previous.file = host::file_open(files.archive, host::file_mode::stream);
    if (previous.file < 1) {
        forget(files);
        return std::nullopt;
    }
    const std::int64_t size = host::file_size(previous.file);
    const int file = previous.file;
    auto catalog =
        size <= 0 || static_cast<std::uint64_t>(size) > largest_kept_archive ||
                (vouch == previous_vouch::record &&
                 hashed_record(file, static_cast<std::uint64_t>(size)) != record)
            ? std::nullopt
            : archive::read_catalog(
                  [file](std::uint64_t at, std::size_t length, std::uint8_t* out) {
                      return host::file_read_at(file, at, out, length) == static_cast<long>(length);
                  },
                  static_cast<std::uint64_t>(size));
    if (!catalog) {
        host::file_close(previous.file);
        forget(files);
        return std::nullopt;
    }
    previous.catalog = std::move(*catalog);
    return previous;
}

void keep_previous_archive(int archive, host::ustring_view folder, const std::string& hash) {
    const kept_files files = kept_files_of(folder);
    if (files.archive.empty()) return;
    const std::int64_t length = host::file_size(archive);
    if (length <= 0 || static_cast<std::uint64_t>(length) > largest_kept_archive) {
        forget(files);
        return;
    }
    // Copied from the open file, never taken by the archive's name: only that file was checked.
    // The archive goes first: where its record does not follow, the two do not match.
    std::string record;
    const auto size = static_cast<std::uint64_t>(length);
    if (!link_in_place(archive, size, files.archive, hash, record) &&
        !make_in_place(files.archive, [&](int file) {
            record = hashed_record(archive, size, file);
            return !record.empty();
        }))
        return;
    const bool recorded = make_in_place(files.record, [&](int file) {
        return host::file_write_bytes(file, record.data(), record.size()) ==
               static_cast<long>(record.size());
    });
    if (!recorded) host::file_delete(files.record);  // would only be found not to match
}

}  // namespace update
