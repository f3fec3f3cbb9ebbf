// A request for the rest names the version the file holds in If-Range, so a server that has
// another version answers 200 with the whole of it: the file then starts over. A 206 is taken
// only when it goes on exactly where the file stands and runs to the end of the resource.

#include "http/file_target.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "host/file.h"
#include "platform/kernel32.h"
#include "platform/winhttp.h"

namespace http {
namespace {

constexpr std::uint32_t status_ok = 200;
constexpr std::uint32_t status_partial = 206;

// Maps the host's write failure to the Win32 code the transfer reports. Any failure not listed
// becomes a write fault.
platform::dword write_error(host::file_failure failure) {
    switch (failure) {
        case host::file_failure::disk_full:
            return platform::error_disk_full;
        case host::file_failure::not_open:
            return platform::error_invalid_handle;
        default:
            return platform::error_write_fault;
    }
}

}  // namespace

file_target::file_target(int file, const download_options& options, std::uint64_t position,
                         host::ustring validator)
    : file_(file), options_(options), position_(position), validator_(std::move(validator)) {}

// Records where this request starts, so begin can judge the answer against it.
std::uint64_t file_target::next_request() {
    asked_from_ = position_;
    return asked_from_;
}

// Only connection errors and timeouts qualify, and only when the answer being read allowed a
// continuation.
bool file_target::continuable(std::uint32_t error) const {
    return continuable_ && (error == platform::error_winhttp_connection_error ||
                            error == platform::error_winhttp_timeout);
}

// Sets the thread's last error for the transfer, and clears continuable_ so a refused answer is
// never followed by a request for the rest.
body_plan file_target::refuse(std::uint32_t error, host::ustring as_refusal) {
    continuable_ = false;
    refusal_ = std::move(as_refusal);
    platform::SetLastError(error);
    return body_plan::refuse;
}

body_plan file_target::begin(const response_head& head) {
    facts_ = facts_of(head);
    // Stays false until the answer is accepted, so an early refusal cannot be continued.
    continuable_ = false;
    if (asked_from_ == 0) {
        // The whole resource: any status is a body to write, as geturl keeps any.
        total_ = head.content_length;
    } else if (head.status == status_partial) {
        const auto range = parse_content_range(host::to_utf8(head.content_range));
        // For a file holding 500 of 1000 bytes, only "500-999/1000" passes. The total must also
        // match the one seen before.
        if (!range || !range->satisfied || !range->total || range->first != asked_from_ ||
            range->last + 1 != *range->total || (total_ && *total_ != *range->total))
            return refuse(platform::error_winhttp_invalid_server_response, u"WinHttpQueryHeaders");
        total_ = range->total;
    } else if (head.status == status_ok && !restarted_) {
        restarted_ = true;
        if (!host::file_set_length(file_, 0))
            return refuse(platform::error_write_fault, u"SetEndOfFile");
        position_ = 0;
        total_ = head.content_length;
    } else {
        return refuse(unexpected_status_error,
                      u"HTTP " + host::from_ascii(std::to_string(head.status)));
    }
    if (!facts_.validator.empty()) validator_ = facts_.validator;
    const bool body_of_resource = head.status == status_ok || head.status == status_partial;
    // A continuation needs the server's range support and a validator to name in If-Range.
    continuable_ = body_of_resource && facts_.ranges && !validator_.empty();
    return body_plan::read;
}

std::span<std::uint8_t> piece_room(host::blob& piece, std::uint32_t available) {
    try {
        // Clamped to largest_download_piece; a failed resize is reported as out of memory with an
        // empty span.
        piece.resize(std::min<std::size_t>(available, largest_download_piece));
    } catch (const std::exception&) {
        platform::SetLastError(platform::error_not_enough_memory);
        return {};
    }
    return {piece.data(), piece.size()};
}

std::span<std::uint8_t> file_target::room(std::uint32_t available) {
    return piece_room(piece_, available);
}

host::ustring_view file_target::keep(std::uint32_t count) {
    if (count == 0) return {};
    // Shrinks the piece to what the read placed in it, so only those bytes are written.
    piece_.resize(count);
    if (host::file_write(file_, piece_) != static_cast<long>(count)) {
        platform::SetLastError(write_error(host::file_write_failure()));
        return u"WriteFile";
    }
    position_ += count;
    // The position counts from the resource's start; total_ may be unknown.
    if (options_.progress) options_.progress(position_, total_);
    return {};
}

}  // namespace http
