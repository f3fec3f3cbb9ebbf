#pragma once
// n_winhttp: a synchronous HTTP/HTTPS client over the WinHTTP calls of platform/winhttp.h.
// One request at a time; every operation blocks until the platform returns. Failures are
// results: the operation returns false or 0 and leaves the platform's code and text in
// lasterrornum / lasterrortext, which are never cleared by a success.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "host/blob.h"
#include "host/text.h"

namespace http {

class body_target;

// geturltofile writes the body in pieces of at most this many bytes.
inline constexpr std::size_t largest_download_piece = std::size_t{1} << 20;

// How geturltofile reports its progress and is stopped; both are optional.
struct download_options {
    // Runs on the downloading thread after each piece is written: the bytes written so far and
    // the body length the server announced (nullopt when it announced none). Must not throw.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
    // Set to true from any thread to stop the download: it then fails with 12017 within a
    // second, even while the server sends nothing.
    const std::atomic<bool>* cancel = nullptr;
};

class n_winhttp {
  public:
    n_winhttp();
    ~n_winhttp();  // closes handles still open
    n_winhttp(const n_winhttp&) = delete;
    n_winhttp& operator=(const n_winhttp&) = delete;

    // --- Session and request set-up -----------------------------------------------------------
    // Timeouts in milliseconds for the next open (0 or -1: no limit).
    void settimeouts(std::int32_t al_resolvetimeout, std::int32_t al_connecttimeout,
                     std::int32_t al_sendtimeout, std::int32_t al_receivetimeout);
    // Splits the URL and opens session, connection and request; true when a request is ready.
    bool open(host::ustring_view as_method, host::ustring_view as_url);
    // Adds "name: value" to the open request, replacing a header of that name.
    bool setrequestheader(host::ustring_view as_name, host::ustring_view as_value);
    // Closes request, connection and session handles that are open.
    void closehandles();
    // Reads the thread's last error, writes "function:\r\n\r\n<system text>"; returns the code.
    std::uint32_t geterrormsg(host::ustring_view as_function, host::ustring& as_msgtext);

    // --- Transfer -----------------------------------------------------------------------------
    // Sends the open request with `ablob_buffer` as body and appends the response body to
    // `ablob_response`; returns the bytes appended, 0 on failure. Always closes the handles.
    std::uint32_t senddata(host::blob ablob_buffer, host::blob& ablob_response);
    // senddata with the text as UTF-8 / the bytes / no body; sets responsetext.
    std::uint32_t send(host::ustring_view as_data);
    std::uint32_t send(const host::blob& ablob_data);
    std::uint32_t send();
    // GET of the URL, body appended to `ablob_response`; 0 when open fails. A body of 4 GiB or
    // more does not fit the result: it fails with 223 before it is held.
    std::uint32_t geturl(host::ustring_view as_urlname, host::blob& ablob_response);
    // geturl for a body of at most `aul_limit` bytes: a longer announced length is refused
    // before anything of the body is read, a longer body as soon as it passes the limit, both
    // with 223; memory never holds more than the limit.
    std::uint32_t geturl(host::ustring_view as_urlname, host::blob& ablob_response,
                         std::uint32_t aul_limit);
    // GET of the URL with the body written piece by piece, as it arrives, to the host file
    // `ai_file` (open for writing in stream mode); the bytes written, 0 on failure. Set-up,
    // redirects, timeouts, error fields and elapsed as geturl. A cancelled download fails with
    // 12017, a failed write as "WriteFile" with 112 (disk full), 6 (file not open) or 29; what
    // was written before a failure stays in the file. Blocks the calling thread, which alone
    // may use the object meanwhile.
    std::uint64_t geturltofile(host::ustring_view as_urlname, int ai_file,
                               const download_options& astr_options = {});
    // POST of `ablob_data` with Content-Length and Content-Type; 0 when open fails.
    std::uint32_t posturl(host::ustring_view as_urlname, const host::blob& ablob_data,
                          host::ustring_view as_mimetype, host::blob& ablob_response);
    // Upload progress goes to window `al_handle` (0 or less: none) as message `al_event`.
    void setwriteprogress(std::int32_t al_handle, std::int32_t al_event);
    void perfbegin();
    // Seconds since the last perfbegin (0 when the counter has no frequency).
    double perfend();

    // --- Text and MIME helpers ----------------------------------------------------------------
    // Form encoding: letters and digits kept, space as "+", the rest as %XX.
    host::ustring urlencode(host::ustring_view as_string);
    // Exactly `ai_digit` upper-case hexadecimal digits (empty when ai_digit <= 0).
    host::ustring hex(std::uint32_t aul_number, std::int16_t ai_digit);
    // MIME type sniffed from the data with the file name as hint; nullopt (null) on failure.
    std::optional<host::ustring> getmimetype(host::ustring_view as_filename,
                                             const host::blob& ablob_filedata);
    std::optional<host::ustring> getmimetype(host::ustring_view as_filename,
                                             const host::ustring& as_filedata);
    // Copy of the zero-terminated UTF-16 text at `aul_ptr` (empty for address 0).
    host::ustring stringfromptr(std::uintptr_t aul_ptr);

    // --- Results ------------------------------------------------------------------------------
    std::uint32_t lasterrornum = 0;
    host::ustring lasterrortext;
    host::ustring responsetext;
    double elapsed = 0;  // seconds of the last successful transfer

  protected:
    static constexpr std::uint32_t winhttp_access_type_default_proxy = 0;
    static constexpr std::uint32_t winhttp_access_type_no_proxy = 1;
    static constexpr std::uint32_t winhttp_access_type_named_proxy = 3;
    static constexpr std::uint32_t winhttp_no_proxy_name = 0;
    static constexpr std::uint32_t winhttp_no_proxy_bypass = 0;
    static constexpr std::uint16_t internet_default_port = 0;
    static constexpr std::uint16_t internet_default_http_port = 80;
    static constexpr std::uint16_t internet_default_https_port = 443;
    static constexpr std::uint32_t winhttp_no_referer = 0;
    static constexpr std::uint32_t winhttp_default_accept_types = 0;
    static constexpr std::uint32_t winhttp_flag_bypass_proxy_cache = 0x00000100;
    static constexpr std::uint32_t winhttp_flag_secure = 0x00800000;
    static constexpr std::uint32_t winhttp_no_additional_headers = 0;
    static constexpr std::uint32_t winhttp_no_request_data = 0;
    static constexpr std::uint32_t winhttp_addreq_flag_add = 0x20000000;
    static constexpr std::uint32_t winhttp_addreq_flag_replace = 0x80000000;
    static constexpr std::size_t upload_chunk_size = 8192;

    std::int32_t il_resolvetimeout = 90000;
    std::int32_t il_connecttimeout = 120000;
    std::int32_t il_sendtimeout = 90000;
    std::int32_t il_receivetimeout = 100000;
    std::uint32_t iul_session = 0;
    std::uint32_t iul_connect = 0;
    std::uint32_t iul_request = 0;
    // The counter is kept whole (64 bits): its low half wraps every few seconds.
    std::uint64_t iul_frequency = 0;
    std::uint64_t iul_begin = 0;
    std::int32_t il_write_handle = 0;
    std::int32_t il_write_event = 0;
    host::ustring is_method;

  private:
    void fail(host::ustring_view as_function);
    void notify_progress(std::size_t position, std::size_t total);
    // The transfer of the open request shared by senddata and geturltofile: sends
    // `ablob_buffer`, hands the body to `a_target`, refuses a body longer than `aul_limit`
    // with 223 and stops with 12017 once `a_cancel` is set. Bytes received, 0 on failure.
    std::uint64_t transfer(const host::blob& ablob_buffer, body_target& a_target,
                           std::uint64_t aul_limit, const std::atomic<bool>* a_cancel);
};

}  // namespace http
