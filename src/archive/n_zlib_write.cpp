// n_zlib: writing zip archives from files, folders and byte buffers.

#include <algorithm>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "platform/kernel32.h"
#include "platform/urlmon.h"

namespace archive {
namespace {

// Deflate at zlib's default level is used for every entry this file writes, whether or not a
// password is set.
constexpr int method_deflate = z_deflated;
constexpr int level_default = z_default_compression;
// At most this many leading bytes of a file are read for the text check in of_internal_fa.
constexpr std::uint32_t sniff_size = 256;
constexpr std::size_t longest_mime_type = 127;  // UTF-16 characters copied out of the answer

// FindFirstFileW's search is taken as failed when the handle is zero or when it is the invalid
// handle value.
bool search_failed(platform::handle search) {
    return search == 0 || search == platform::invalid_handle_value;
}

// The found name ends at its first terminator. When cfilename holds no terminator, std::find
// returns the end and the whole array is taken.
host::ustring found_name(const win32_find_data& data) {
    return host::ustring(data.cfilename,
                         std::find(std::begin(data.cfilename), std::end(data.cfilename), u'\0'));
}

// Calls `take(piece, size)` for pieces of `data` small enough for the library's signed
// 32-bit counts (the blob itself when it is); stops at the first failing status.
template <typename Take>
int for_each_piece(const host::blob& data, Take take) {
    // Pieces of 1 GiB keep each count well inside a signed 32-bit value. For example, a 3 GiB blob
    // runs the loop with at = 0, 1 GiB and 2 GiB, so three takes are made.
    constexpr std::size_t largest_piece = std::size_t{1} << 30;
    if (data.size() <= largest_piece) return take(data, static_cast<std::int32_t>(data.size()));
    for (std::size_t at = 0; at < data.size(); at += largest_piece) {
        const host::blob piece = data.mid(at + 1, largest_piece);
        if (const int status = take(piece, static_cast<std::int32_t>(piece.size())); status != 0)
            return status;
    }
    return 0;
}

// Takes calendar values whose month runs 1 to 12. tm_unz counts months from 0, so March (3) is
// stored as 2.
void set_date(tm_unz& date, int year, int month, int day, int hour, int minute, int second) {
    date.tm_year = static_cast<std::uint16_t>(year);
    date.tm_mon = static_cast<std::uint16_t>(month - 1);
    date.tm_mday = static_cast<std::uint16_t>(day);
    date.tm_hour = static_cast<std::uint16_t>(hour);
    date.tm_min = static_cast<std::uint16_t>(minute);
    date.tm_sec = static_cast<std::uint16_t>(second);
}

}  // namespace

// On failure a stop-sign message is shown, but the 0 handle is still returned, so callers must
// check it.
std::uint32_t n_zlib::of_zipopen(host::ustring_view as_filename) {
    const std::uint32_t handle = bindings::zipopen(as_filename, 0);
    if (handle == 0) {
        host::message_box(u"ZLib Error in of_zipOpen", u"The zip file could not be opened!",
                          host::icon::stop_sign);
    }
    return handle;
}

int n_zlib::of_zipclose(std::uint32_t aul_zipfile, host::ustring_view as_comment) {
    return bindings::zipclose(aul_zipfile, as_comment);
}

int n_zlib::of_zipopennewfileinzip(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                                   host::ustring_view as_nameinzip) {
    // Returns -1 when the source file cannot be found. The search only supplies the file's
    // attributes and last write time, so its handle is closed at once.
    win32_find_data data;
    const platform::handle search = platform::FindFirstFileW(as_filename, data);
    if (search_failed(search)) return -1;
    platform::FindClose(search);

    zip_fileinfo zipfi;
    // of_internal_fa gives 1 for a text file, 0 for anything else, and 2 when the file cannot be
    // opened.
    zipfi.internal_fa = static_cast<std::uint32_t>(of_internal_fa(as_filename));
    // The Windows attribute bits are stored unchanged as the entry's external attributes.
    zipfi.external_fa = data.dwfileattributes;
    filetime local_time;
    systemtime time;
    // The entry carries a local date and time, so the last write time is first converted to local
    // time. If either conversion fails, tmz_date keeps the value zipfi was constructed with.
    if (platform::FileTimeToLocalFileTime(data.ftlastwritetime, local_time) &&
        platform::FileTimeToSystemTime(local_time, time)) {
        set_date(zipfi.tmz_date, time.wyear, time.wmonth, time.wday, time.whour, time.wminute,
                 time.wsecond);
    }

    const host::ustring name = of_replaceall(as_nameinzip, u"\\", u"/");
    if (is_password.empty()) {
        return bindings::zipopennewfileinzip(aul_zipfile, name, zipfi, method_deflate,
                                             level_default);
    }
    // With a password, raw deflate is asked for (negative window bits mean no zlib wrapper), and
    // the CRC of the whole file is passed. That CRC must therefore be known before any of the
    // file's data is written.
    return bindings::zipopennewfileinzip3(aul_zipfile, name, zipfi, method_deflate, level_default,
                                          -max_wbits, def_mem_level, z_default_strategy,
                                          is_password, of_getfilecrc(as_filename));
}

// Returns 1 when the MIME type sniffed from the first bytes begins with text in any letter case, 0
// for any other type or none, and 2 when the file cannot be opened.
int n_zlib::of_internal_fa(host::ustring_view as_filename) {
    const platform::handle file =
        platform::CreateFileW(as_filename, generic_read, file_share_read, 0, open_existing, 0, 0);
    if (file == platform::invalid_handle_value) return 2;
    host::blob buffer(std::vector<std::uint8_t>(sniff_size, ' '));
    platform::dword read = 0;
    // A failed read is treated as an empty file rather than as an error.
    if (!platform::ReadFile(file, buffer.data(), sniff_size, read, 0)) read = 0;
    platform::CloseHandle(file);
    // Only what the file holds is sniffed: padding would make a short binary file look like text.
    buffer.resize(read);
    const auto type = of_findmimefromdata(as_filename, buffer);
    // For example, text/plain or TEXT/html gives 1, while application/octet-stream gives 0.
    return type && host::lower(host::left(*type, 4)) == u"text" ? 1 : 0;
}

std::optional<host::ustring> n_zlib::of_findmimefromdata(host::ustring_view as_filename,
                                                         const host::blob& ablob_data) {
    const host::ustring url(as_filename);
    std::uintptr_t answer = 0;
    // FindMimeFromData returns 0 on success and puts the address of a UTF-16 string in answer. A
    // nonzero result or a null address gives no type.
    if (platform::FindMimeFromData(0, &url, ablob_data.data(),
                                   static_cast<std::uint32_t>(ablob_data.size()), nullptr, 0,
                                   answer, 0) != 0 ||
        answer == 0)
        return std::nullopt;
    // Copies the answer up to its terminator, never past it.
    const auto* text = reinterpret_cast<const char16_t*>(answer);
    std::size_t length = 0;
    while (length < longest_mime_type && text[length] != u'\0') ++length;
    // At most longest_mime_type characters are kept, so a longer answer is cut. Surrounding spaces
    // are trimmed after the copy.
    host::ustring type(length, u' ');
    platform::RtlMoveMemory(type.data(), text, length * sizeof(char16_t));
    return host::trim(type);
}

// Returns the first nonzero status of a piece's write, or 0 once every piece is written.
int n_zlib::of_zipwriteinfileinzip(std::uint32_t aul_zipfile, const host::blob& ablob_data) {
    return for_each_piece(ablob_data, [aul_zipfile](const host::blob& piece, std::int32_t size) {
        return bindings::zipwriteinfileinzip(aul_zipfile, piece, size);
    });
}

int n_zlib::of_zipclosefileinzip(std::uint32_t aul_zipfile) {
    return bindings::zipclosefileinzip(aul_zipfile);
}

// Returns -1 when the file cannot be opened and the entry's open status if opening the entry
// fails. Otherwise it returns the first failed write, -1 for a read error, or else the status of
// closing the entry.
int n_zlib::of_importfile(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                          host::ustring_view as_nameinzip) {
    const int file = host::file_open(as_filename, host::file_mode::stream, host::file_access::read,
                                     host::file_lock::shared);
    if (file < 1) return -1;
    int status = of_zipopennewfileinzip(aul_zipfile, as_filename, as_nameinzip);
    if (status != zip_ok) {
        host::file_close(file);
        return status;
    }
    // The entry is closed in every case; a failed write or read is what the caller hears of,
    // not the success of closing a damaged entry.
    int first_failure = zip_ok;
    host::blob piece;
    long count;
    // A negative count is taken as a read error. Reading goes on after a failed write, so the file
    // is always read to its end.
    while ((count = host::file_read(file, piece)) > 0) {
        const int written = of_zipwriteinfileinzip(aul_zipfile, piece);
        if (written != zip_ok && first_failure == zip_ok) first_failure = written;
    }
    if (count < 0 && first_failure == zip_ok) first_failure = -1;
    status = of_zipclosefileinzip(aul_zipfile);
    host::file_close(file);
    return first_failure != zip_ok ? first_failure : status;
}

// Stamps the entry with the current time. The name is used as given, without turning backslashes
// into slashes.
int n_zlib::of_importblob(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                          const host::blob& ablob_data) {
    zip_fileinfo zipfi;
    const host::date_time now = host::now();
    set_date(zipfi.tmz_date, now.year, now.month, now.day, now.hour, now.minute, now.second);
    int status;
    if (is_password.empty()) {
        status = bindings::zipopennewfileinzip(aul_zipfile, as_filename, zipfi, method_deflate,
                                               level_default);
    } else {
        // The CRC of the whole buffer is built piece by piece, each crc32 call continuing from the
        // value before. The password path needs this CRC before any data is written.
        std::uint32_t crc = 0;
        for_each_piece(ablob_data, [&crc](const host::blob& piece, std::int32_t size) {
            crc = bindings::crc32(crc, piece, size);
            return 0;
        });
        status = bindings::zipopennewfileinzip3(aul_zipfile, as_filename, zipfi, method_deflate,
                                                level_default, -max_wbits, def_mem_level,
                                                z_default_strategy, is_password, crc);
    }
    if (status != zip_ok) return status;
    const int written = of_zipwriteinfileinzip(aul_zipfile, ablob_data);
    status = of_zipclosefileinzip(aul_zipfile);
    return written != zip_ok ? written : status;
}

// as_subfolder is the path relative to as_folder, empty at the top level, and prefixes each entry
// name. For example, folder C:\data with subfolder sub searches C:\data\sub\*.* and names a.txt as
// sub\a.txt.
int n_zlib::of_importfolder(std::uint32_t aul_zipfile, host::ustring_view as_folder,
                            host::ustring_view as_subfolder) {
    const host::ustring pattern = as_subfolder.empty() ? host::ustring(as_folder) + u"\\*.*"
                                                       : host::ustring(as_folder) + u"\\" +
                                                             host::ustring(as_subfolder) + u"\\*.*";
    win32_find_data data;
    const platform::handle search = platform::FindFirstFileW(pattern, data);
    if (search_failed(search)) return -1;
    do {
        const host::ustring name = found_name(data);
        // The search lists the folder itself and its parent as . and .., and entering either would
        // recurse without end.
        if (name == u"." || name == u"..") continue;
        const host::ustring name_in_zip =
            as_subfolder.empty() ? name : host::ustring(as_subfolder) + u"\\" + name;
        // An entry whose attributes have bit 5 set, as of_checkbit tests it, is handled as a
        // folder.
        if (of_checkbit(data.dwfileattributes, 5)) {
            // A linked folder is not entered: a link to a folder above would never end.
            if ((data.dwfileattributes & platform::file_attribute_reparse_point) == 0)
                of_importfolder(aul_zipfile, as_folder, name_in_zip);
            continue;
        }
        const host::ustring path = host::ustring(as_folder) + u"\\" + name_in_zip;
        if (bindings::zip_writes_to(aul_zipfile, path)) continue;  // never the archive itself
        // The result of each file's import is not checked. The function returns 0 once the first
        // search succeeds and -1 only when that search fails.
        of_importfile(aul_zipfile, path, name_in_zip);
    } while (platform::FindNextFileW(search, data));
    platform::FindClose(search);
    return 0;
}

// Imports the whole folder, with entry names relative to it.
int n_zlib::of_importfolder(std::uint32_t aul_zipfile, host::ustring_view as_folder) {
    return of_importfolder(aul_zipfile, as_folder, u"");
}

}  // namespace archive
