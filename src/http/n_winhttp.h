#pragma once
// n_winhttp: a synchronous HTTP/HTTPS client over the WinHTTP calls of platform/winhttp.h.
// One request at a time; every operation blocks until the platform returns. Failures are
// results: the operation returns false or 0 and leaves the platform's code and text in
// lasterrornum / lasterrortext, which are never cleared by a success.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/blob.h"
#include "host/text.h"

namespace http {

class body_target;
class file_target;

// geturltofile writes the body in pieces of at most this many bytes.
inline constexpr std::size_t largest_download_piece = std::size_t{1} << 20;

// How geturltofile reports its progress, is stopped, continues after a break and resumes what
// an earlier run left; every field is optional.
struct download_options {
    // Runs on the downloading thread after each piece is written: the bytes of the resource in
    // the file so far (counted from its start) and the resource's whole length when the server
    // announced it (nullopt when it did not). Must not throw.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
    // Set to true from any thread to stop the download: it then fails with 12017 within a
    // second, even while the server sends nothing or while a continuation waits.
    const std::atomic<bool>* cancel = nullptr;
    // A body that breaks off (12030, 12002) of a resource that offers byte ranges and a
    // validator is continued from where the file stands, by at most `continuations` new
    // requests; the first waits `continuation_pause`, each further one twice as long as the one
    // before.
    std::uint32_t continuations = 3;
    std::chrono::milliseconds continuation_pause{250};
    // Bytes of the resource already in the file, which is positioned at their end, and the
    // validator (lastresource.validator) saved with them: the first request asks only for the
    // rest, and starts the file over when the resource has changed since.
    std::uint64_t resume_from = 0;
    host::ustring if_range;
};

// What the server said about the resource in its last answer to geturltofile or geturlranges.
struct resource_facts {
    host::ustring validator;  // a strong ETag, else Last-Modified; empty when there was none
    bool ranges = false;      // it answers byte ranges (Accept-Ranges: bytes, or a 206)
    std::optional<std::uint64_t> length;  // of the whole resource
};

struct byte_range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const byte_range&) const = default;
};
// What a range request asks: the ranges (ascending, not overlapping, none empty) or, when
// `ranges` is empty, the last `suffix` bytes; If-Range with `validator` when it is not empty.
struct range_request {
    std::vector<byte_range> ranges{};
    std::uint64_t suffix = 0;
    host::ustring validator{};
};
// Gets the bytes of one part as they arrive: where they stand in the resource. Returning false
// stops the transfer (it then fails with the last error the sink set).
using range_sink = std::function<bool(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;
enum class range_answer { parts, whole, failed };

// The longest Range header value geturlranges sends: servers refuse longer request headers
// (nginx keeps a request's header lines in buffers of 8 KiB, Apache takes lines of 8,190
// bytes). Some 400 ranges of a resource below 100 MB fit; callers split longer lists.
inline constexpr std::size_t largest_range_header = 8000;
// What a Range header asks for with the ranges of `astr_request` ("bytes=0-9,20-29", "bytes=-5").
std::string range_header(const range_request& astr_request);
// `ranges` in order, split into the fewest runs whose Range headers each fit
// largest_range_header.
std::vector<std::vector<byte_range>> split_range_requests(const std::vector<byte_range>& ranges);

// The error of an answer whose status is not one the request can take (a 416 or a 404 to a
// range request): ERROR_BAD_NET_RESP, with "HTTP <status>" in place of a function's name.
inline constexpr std::uint32_t unexpected_status_error = 58;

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
    // `ai_file` (open for writing in stream mode); the file's length at the end (the bytes of
    // this call plus resume_from), 0 on failure. Set-up, redirects, timeouts, error fields and
    // elapsed as geturl. A body that breaks off is continued as download_options says; an
    // answer of 200 to a request for the rest starts the file over from its start (once per
    // call), a 206 that does not go on where the file stands fails with 12152, any other
    // status with unexpected_status_error (a 416 when resume_from is already the whole
    // resource: lastresource.length then says so). A cancelled download fails with 12017, a failed
    // write as "WriteFile" with 112 (disk full), 6 (file not open) or 29; what was written
    // before a failure stays in the file. lastresource is set either way. Blocks the calling
    // thread, which alone may use the object meanwhile.
    std::uint64_t geturltofile(host::ustring_view as_urlname, int ai_file,
                               const download_options& astr_options = {});
    // GET of the byte ranges of `astr_request` in one request. A 206 hands every part's bytes
    // to `a_sink` as they arrive and answers `parts`; the caller checks which ranges came (a
    // server may send fewer, or merged ones). A part that was not asked for, a malformed part
    // or a body that ends inside a part fails with 12152. A 200 is the whole resource: with
    // `ai_whole_file` > 0 (a host file open for writing in stream mode) the file is cut to 0 and
    // the body written into it as geturltofile writes one, continuation, progress, cancel and
    // error fields included, and the bytes written are the file's length (host::file_size);
    // with 0 the body is left unread. Both answer `whole`. Any other status fails with
    // unexpected_status_error; every failure answers `failed` with the error fields set.
    // lastresource is set either way. The request asks for no content encoding. A request
    // that is not as range_request says, or whose Range header would be longer than
    // largest_range_header, fails with 87 before anything is sent.
    range_answer geturlranges(host::ustring_view as_urlname, const range_request& astr_request,
                              const range_sink& a_sink, int ai_whole_file,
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
    resource_facts lastresource;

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
    // Fails with `aul_error` as the thread's last error.
    void fail_with(std::uint32_t aul_error, host::ustring_view as_function);
    void notify_progress(std::size_t position, std::size_t total);
    // The value of a header of the open request's response (a text query of
    // platform/winhttp.h); empty when it has none.
    host::ustring response_header(std::uint32_t aul_query);
    // The transfer of the open request shared by senddata, geturltofile and geturlranges:
    // sends `ablob_buffer`, hands the response to `a_target`, refuses a body longer than
    // `aul_limit` with 223 and stops with 12017 once `a_cancel` is set. Bytes received,
    // nullopt on failure.
    std::optional<std::uint64_t> transfer(const host::blob& ablob_buffer, body_target& a_target,
                                          std::uint64_t aul_limit,
                                          const std::atomic<bool>* a_cancel);
    // One GET of the URL into `a_target`: for the rest of the resource from where the file
    // stands, when it holds some. True when the body came whole.
    bool download_once(host::ustring_view as_urlname, file_target& a_target,
                       const std::atomic<bool>* a_cancel);
    // Continues a download into `a_target` after its last request ended with `ab_done`
    // false: new requests for the rest while the break allows one. True once the body is
    // complete.
    bool continue_download(host::ustring_view as_urlname, file_target& a_target, bool ab_done,
                           const download_options& astr_options);
};

}  // namespace http
