/*
 * Manages a resume record beside the archive: a fixed first line, the address and the validator,
 * each ending in a newline. take_partial_download deletes the record as soon as it is read, so a
 * record serves one run at most. It returns the reopened archive only when the record matches.
 * keep_partial_download replaces any old record and removes the new one when it is not written
 * whole.
 */
#include "update/fetch/partial_download.h"

#include <string>
#include <string_view>

#include "host/file.h"
#include "host/small_file.h"

namespace update {
namespace {

constexpr std::string_view first_line = "drovak partial download 1\n";
// An address and a validator are far shorter.
constexpr std::size_t longest_record = 16 * 1024;

// The record beside the archive: the archive's name with ".partial" for its extension.
host::ustring record_name(host::ustring_view archive) {
    // A name without a dot gets ".partial" appended to the whole name.
    const std::size_t dot = archive.rfind(u'.');
    return host::ustring(archive.substr(0, dot)) + u".partial";
}

std::string record_text(host::ustring_view url, host::ustring_view validator) {
    return std::string(first_line) + host::to_utf8(url) + "\n" + host::to_utf8(validator) + "\n";
}

}  // namespace

std::optional<partial_download> take_partial_download(host::ustring_view archive,
                                                      host::ustring_view url) {
    const host::ustring record = record_name(archive);
    std::string text;
    const auto status = host::read_small_file(record, longest_record, text);
    // Deleted before it is checked, so a damaged record is never read again.
    host::file_delete(record);
    if (status == host::small_file_status::read && text.starts_with(first_line)) {
        // url_end is the newline that ends the address line.
        const std::size_t url_end = text.find('\n', first_line.size());
        const std::string head = std::string(first_line) + host::to_utf8(url) + "\n";
        // The record is of this address, and holds a validator of one line.
        if (url_end != std::string::npos && url_end + 1 == head.size() && text.starts_with(head) &&
            text.size() > url_end + 2 && text.back() == '\n' &&
            text.find('\n', url_end + 1) == text.size() - 1) {
            partial_download partial;
            partial.validator = host::from_utf8(
                std::string_view(text).substr(url_end + 1, text.size() - url_end - 2));
            partial.file = host::file_reopen_private(archive);
            // A failed reopen gives length -1; an empty file also fails the check, so either is no
            // resume.
            const std::int64_t length = partial.file < 1 ? -1 : host::file_size(partial.file);
            if (length > 0) {
                partial.length = static_cast<std::uint64_t>(length);
                return partial;
            }
            if (partial.file >= 1) host::file_close(partial.file);
        }
    }
    // Reached on every rejection, so an archive is never left without its record.
    host::file_delete(archive);
    return std::nullopt;
}

void keep_partial_download(host::ustring_view archive, host::ustring_view url,
                           host::ustring_view validator) {
    const host::ustring record = record_name(archive);
    host::file_delete(record);
    const int file = host::file_create_private(record);
    if (file < 1) return;
    const std::string text = record_text(url, validator);
    const bool written =
        host::file_write_bytes(file, text.data(), text.size()) == static_cast<long>(text.size());
    // A failed close or a short write leaves no record that could later be misread.
    if (host::file_close(file) != 1 || !written) host::file_delete(record);
}

}  // namespace update
