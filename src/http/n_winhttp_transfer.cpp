// Request transfer of n_winhttp: send, chunked upload with progress, download, timing.

#include <algorithm>
#include <new>
#include <vector>

#include "host/memory.h"
#include "host/window_message.h"
#include "http/n_winhttp.h"
#include "platform/kernel32.h"
#include "platform/winhttp.h"

namespace http {

std::uint32_t n_winhttp::senddata(host::blob ablob_buffer, host::blob& ablob_response) {
    perfbegin();
    if (!platform::WinHttpSendRequest(iul_request, nullptr, 0, nullptr, 0, 0, 0)) {
        fail(u"WinHttpSendRequest");
        return 0;
    }

    const std::size_t ll_total = ablob_buffer.size();
    for (std::size_t ll_position = 1; ll_position <= ll_total;) {
        const auto lul_chunk =
            static_cast<std::uint32_t>(std::min(upload_chunk_size, ll_total - ll_position + 1));
        std::uint32_t lul_written = 0;
        if (!platform::WinHttpWriteData(iul_request, ablob_buffer.data() + ll_position - 1,
                                        lul_chunk, lul_written)) {
            fail(u"WinHttpWriteData");
            return 0;
        }
        ll_position += lul_chunk;
        notify_progress(ll_position, ll_total);
    }

    if (!platform::WinHttpReceiveResponse(iul_request, 0)) {
        fail(u"WinHttpReceiveResponse");
        return 0;
    }
    reserve_for_body(ablob_response);

    std::uint32_t lul_total = 0;
    std::uint32_t lul_size = 0;
    // Each piece is read straight into the end of the response, which grows by what arrived.
    do {
        lul_size = 0;
        if (!platform::WinHttpQueryDataAvailable(iul_request, lul_size)) {
            fail(u"WinHttpQueryDataAvailable");
            return 0;
        }
        if (lul_size == 0) break;
        auto& lvec_bytes = ablob_response.vector();
        const std::size_t ll_end = lvec_bytes.size();
        try {
            lvec_bytes.resize(ll_end + lul_size);
        } catch (const std::bad_alloc&) {
            platform::SetLastError(platform::error_not_enough_memory);
            fail(u"WinHttpReadData");
            return 0;
        }
        std::uint32_t lul_read = 0;
        const bool lb_read =
            platform::WinHttpReadData(iul_request, lvec_bytes.data() + ll_end, lul_size, lul_read);
        lvec_bytes.resize(ll_end + (lb_read ? lul_read : 0));
        if (!lb_read) {
            fail(u"WinHttpReadData");
            return 0;
        }
        lul_total += lul_read;
    } while (lul_size > 0);

    closehandles();
    elapsed = perfend();
    return lul_total;
}

// Sizes the response for the announced body at once: growing a large buffer step by step
// copies it, and for a moment holds it twice. Only a hint: the body may differ.
void n_winhttp::reserve_for_body(host::blob& ablob_response) {
    std::uint32_t lul_length = 0;
    std::uint32_t lul_size = sizeof lul_length;
    const std::uint32_t lul_error = platform::GetLastError();
    if (platform::WinHttpQueryHeaders(
            iul_request,
            platform::winhttp_query_content_length | platform::winhttp_query_flag_number, nullptr,
            &lul_length, lul_size, nullptr) &&
        lul_length > 0) {
        try {
            auto& lvec_bytes = ablob_response.vector();
            lvec_bytes.reserve(lvec_bytes.size() + lul_length);
            host::advise_large_buffer(lvec_bytes.data(), lvec_bytes.capacity());
        } catch (const std::exception&) {
            // A length the memory cannot hold: the download grows as it arrives instead.
        }
    }
    platform::SetLastError(lul_error);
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
