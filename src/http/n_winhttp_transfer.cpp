// Request transfer of n_winhttp: send, chunked upload with progress, download, timing.

#include <algorithm>
#include <exception>
#include <span>

#include "host/memory.h"
#include "host/window_message.h"
#include "http/body_target.h"
#include "http/cancel_watch.h"
#include "http/n_winhttp.h"
#include "platform/kernel32.h"
#include "platform/winhttp.h"

namespace http {
namespace {

// The body appended to a byte buffer: each piece is read straight into the end of the buffer,
// which grows by what arrived.
class blob_target : public body_target {
  public:
    explicit blob_target(host::blob& response) : bytes_(response) {}

    // Sizes the buffer for the announced body at once: growing a large buffer step by step
    // copies it, and for a moment holds it twice. Only a hint: the body may differ.
    body_plan begin(const response_head& head) override {
        const std::optional<std::uint64_t> announced = head.content_length;
        if (!announced || *announced == 0) return body_plan::read;  // a null buffer stays null
        auto& lvec_bytes = bytes_.vector();
        if (*announced > lvec_bytes.max_size() - lvec_bytes.size()) return body_plan::read;
        try {
            lvec_bytes.reserve(lvec_bytes.size() + static_cast<std::size_t>(*announced));
            host::advise_large_buffer(lvec_bytes.data(), lvec_bytes.capacity());
        } catch (const std::exception&) {
            // A length the memory cannot hold: the body grows as it arrives instead.
        }
        return body_plan::read;
    }

    std::span<std::uint8_t> room(std::uint32_t available) override {
        auto& lvec_bytes = bytes_.vector();
        end_ = lvec_bytes.size();
        try {
            lvec_bytes.resize(end_ + available);
        } catch (const std::exception&) {
            platform::SetLastError(platform::error_not_enough_memory);
            return {};
        }
        return {lvec_bytes.data() + end_, available};
    }

    host::ustring_view keep(std::uint32_t count) override {
        bytes_.vector().resize(end_ + count);
        return {};
    }

  private:
    host::blob& bytes_;
    std::size_t end_ = 0;
};

// A number of the final response's head (winhttp_query_flag_number64), if it has it.
std::optional<std::uint64_t> header_number(std::uint32_t request, std::uint32_t query) {
    std::uint64_t lul_value = 0;
    std::uint32_t lul_size = sizeof lul_value;
    if (!platform::WinHttpQueryHeaders(request, query | platform::winhttp_query_flag_number64,
                                       nullptr, &lul_value, lul_size, nullptr))
        return std::nullopt;
    return lul_value;
}

}  // namespace

// Asked first without a buffer, for the size the value needs.
host::ustring n_winhttp::response_header(std::uint32_t aul_query) {
    std::uint32_t lul_size = 0;
    if (platform::WinHttpQueryHeaders(iul_request, aul_query, nullptr, nullptr, lul_size,
                                      nullptr) ||
        platform::GetLastError() != platform::error_insufficient_buffer)
        return {};
    host::ustring ls_value(lul_size / sizeof(char16_t) + 1, u'\0');
    lul_size = static_cast<std::uint32_t>(ls_value.size() * sizeof(char16_t));
    if (!platform::WinHttpQueryHeaders(iul_request, aul_query, nullptr, ls_value.data(), lul_size,
                                       nullptr))
        return {};
    ls_value.resize(lul_size / sizeof(char16_t));
    return ls_value;
}

std::uint32_t n_winhttp::senddata(host::blob ablob_buffer, host::blob& ablob_response) {
    blob_target l_target(ablob_response);
    // The result counts in 32 bits: a longer body is refused rather than miscounted.
    return static_cast<std::uint32_t>(
        transfer(ablob_buffer, l_target, 0xFFFFFFFFu, nullptr).value_or(0));
}

std::optional<std::uint64_t> n_winhttp::transfer(const host::blob& ablob_buffer,
                                                 body_target& a_target, std::uint64_t aul_limit,
                                                 const std::atomic<bool>* a_cancel) {
    perfbegin();
    cancel_watch l_watch(a_cancel, iul_request);
    // The watch lets go of the request before the handles are closed; a request it closed is
    // not closed again (on Windows its number may already belong to another handle).
    const auto end_watch = [&] {
        l_watch.stop();
        if (l_watch.fired()) iul_request = 0;
    };
    // Once the watch has closed the request, whatever failed failed because of it.
    const auto failed = [&](host::ustring_view as_function) -> std::optional<std::uint64_t> {
        const std::uint32_t lul_error = platform::GetLastError();
        end_watch();
        platform::SetLastError(l_watch.fired() ? platform::error_winhttp_operation_cancelled
                                               : lul_error);
        fail(as_function);
        return std::nullopt;
    };
    const auto done = [&](std::uint64_t aul_total) -> std::optional<std::uint64_t> {
        end_watch();
        closehandles();
        elapsed = perfend();
        return aul_total;
    };

    if (!platform::WinHttpSendRequest(iul_request, nullptr, 0, nullptr, 0, 0, 0))
        return failed(u"WinHttpSendRequest");

    const std::size_t ll_total = ablob_buffer.size();
    for (std::size_t ll_position = 1; ll_position <= ll_total;) {
        const auto lul_chunk =
            static_cast<std::uint32_t>(std::min(upload_chunk_size, ll_total - ll_position + 1));
        std::uint32_t lul_written = 0;
        if (!platform::WinHttpWriteData(iul_request, ablob_buffer.data() + ll_position - 1,
                                        lul_chunk, lul_written))
            return failed(u"WinHttpWriteData");
        ll_position += lul_chunk;
        notify_progress(ll_position, ll_total);
    }

    if (!platform::WinHttpReceiveResponse(iul_request, 0)) return failed(u"WinHttpReceiveResponse");
    // A length announced beyond the limit is refused before any of it is held. A HEAD
    // response announces the length of a body it does not carry.
    response_head l_head;
    l_head.content_length = header_number(iul_request, platform::winhttp_query_content_length);
    if (l_head.content_length && *l_head.content_length > aul_limit && is_method != u"HEAD") {
        platform::SetLastError(platform::error_file_too_large);
        return failed(u"WinHttpReadData");
    }
    l_head.status = static_cast<std::uint32_t>(
        header_number(iul_request, platform::winhttp_query_status_code).value_or(0));
    l_head.content_type = response_header(platform::winhttp_query_content_type);
    l_head.content_range = response_header(platform::winhttp_query_content_range);
    l_head.accept_ranges = response_header(platform::winhttp_query_accept_ranges);
    l_head.etag = response_header(platform::winhttp_query_etag);
    l_head.last_modified = response_header(platform::winhttp_query_last_modified);
    switch (a_target.begin(l_head)) {
        case body_plan::read:
            break;
        case body_plan::leave:
            return done(0);
        case body_plan::refuse:
            return failed(a_target.refusal());
    }

    std::uint64_t lul_total = 0;
    for (;;) {
        if (a_cancel != nullptr && a_cancel->load()) {
            platform::SetLastError(platform::error_winhttp_operation_cancelled);
            return failed(u"WinHttpQueryDataAvailable");
        }
        std::uint32_t lul_size = 0;
        if (!platform::WinHttpQueryDataAvailable(iul_request, lul_size))
            return failed(u"WinHttpQueryDataAvailable");
        if (lul_size == 0) break;
        if (lul_size > aul_limit - lul_total) {
            platform::SetLastError(platform::error_file_too_large);
            return failed(u"WinHttpReadData");
        }
        const std::span<std::uint8_t> l_room = a_target.room(lul_size);
        if (l_room.empty()) return failed(u"WinHttpReadData");
        std::uint32_t lul_read = 0;
        const bool lb_read = platform::WinHttpReadData(
            iul_request, l_room.data(), static_cast<std::uint32_t>(l_room.size()), lul_read);
        const host::ustring_view ls_unkept = a_target.keep(lb_read ? lul_read : 0);
        if (!lb_read) return failed(u"WinHttpReadData");
        if (!ls_unkept.empty()) return failed(ls_unkept);
        lul_total += lul_read;
    }
    return done(lul_total);
}

void n_winhttp::notify_progress(std::size_t position, std::size_t total) {
    if (il_write_handle <= 0) return;
    host::send_message(static_cast<std::uint32_t>(il_write_handle),
                       static_cast<std::uint16_t>(il_write_event), position,
                       static_cast<std::intptr_t>(total));
}

std::uint32_t n_winhttp::send(host::ustring_view as_data) {
    const std::string ls_bytes = host::to_utf8(as_data);
    return send(host::blob::from_string(ls_bytes));
}

std::uint32_t n_winhttp::send(const host::blob& ablob_data) {
    host::blob lblob_response = host::blob::empty();
    const std::uint32_t lul_length = senddata(ablob_data, lblob_response);
    responsetext =
        lul_length == 0 ? host::ustring() : host::from_codepage(lblob_response.as_string_view());
    return lul_length;
}

std::uint32_t n_winhttp::send() {
    return send(host::blob::empty());
}

std::uint32_t n_winhttp::geturl(host::ustring_view as_urlname, host::blob& ablob_response) {
    if (!open(u"GET", as_urlname)) return 0;
    return senddata(host::blob::empty(), ablob_response);
}

std::uint32_t n_winhttp::geturl(host::ustring_view as_urlname, host::blob& ablob_response,
                                std::uint32_t aul_limit) {
    if (!open(u"GET", as_urlname)) return 0;
    blob_target l_target(ablob_response);
    return static_cast<std::uint32_t>(
        transfer(host::blob::empty(), l_target, aul_limit, nullptr).value_or(0));
}

std::uint32_t n_winhttp::posturl(host::ustring_view as_urlname, const host::blob& ablob_data,
                                 host::ustring_view as_mimetype, host::blob& ablob_response) {
    if (!open(u"POST", as_urlname)) return 0;
    setrequestheader(u"Content-Length", host::from_ascii(std::to_string(ablob_data.size())));
    setrequestheader(u"Content-Type", as_mimetype);
    return senddata(ablob_data, ablob_response);
}

void n_winhttp::setwriteprogress(std::int32_t al_handle, std::int32_t al_event) {
    il_write_handle = al_handle;
    il_write_event = al_event;
}

void n_winhttp::perfbegin() {
    platform::large_integer count;
    platform::QueryPerformanceCounter(count);
    iul_begin = (std::uint64_t{count.high_part} << 32) | count.low_part;
}

double n_winhttp::perfend() {
    platform::large_integer count;
    platform::QueryPerformanceCounter(count);
    const std::uint64_t lul_end = (std::uint64_t{count.high_part} << 32) | count.low_part;
    if (iul_frequency == 0) return 0;
    return static_cast<double>(lul_end - iul_begin) / static_cast<double>(iul_frequency);
}

}  // namespace http
