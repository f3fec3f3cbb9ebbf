#pragma once
// Stand-ins for the winhttp.dll functions the HTTP client calls, synchronous mode only, with
// the Windows names, argument order and results. Handles are 32-bit numbers (0 = none); an
// unknown or closed handle fails with ERROR_INVALID_HANDLE (6). Every failure sets the calling
// thread's last error (platform::GetLastError) to the code WinHTTP gives on Windows.
//
// A session carries the user agent, the proxy choice and four timeouts; a connection names a
// server and port; a request is one verb on one object of that server. Requests follow up to
// 10 redirects (http and https only, never from https to http), take the proxy from the usual
// environment variables, verify TLS certificates against the system store (or the file named
// by CURL_CA_BUNDLE / SSL_CERT_FILE), never decompress, and never turn a status into an error.

#include <cstdint>

#include "host/text.h"
#include "platform/kernel32.h"

namespace platform {

using hinternet = std::uint32_t;

// Error codes of these calls (Windows values).
constexpr dword error_winhttp_timeout = 12002;
constexpr dword error_winhttp_invalid_url = 12005;
constexpr dword error_winhttp_unrecognized_scheme = 12006;
constexpr dword error_winhttp_name_not_resolved = 12007;
constexpr dword error_winhttp_operation_cancelled = 12017;
constexpr dword error_winhttp_incorrect_handle_type = 12018;
constexpr dword error_winhttp_incorrect_handle_state = 12019;
constexpr dword error_winhttp_cannot_connect = 12029;
constexpr dword error_winhttp_connection_error = 12030;
constexpr dword error_winhttp_header_not_found = 12150;
constexpr dword error_winhttp_invalid_server_response = 12152;
constexpr dword error_winhttp_header_already_exists = 12155;
constexpr dword error_winhttp_redirect_failed = 12156;
constexpr dword error_winhttp_secure_failure = 12175;

constexpr dword winhttp_access_type_default_proxy = 0;
constexpr dword winhttp_access_type_no_proxy = 1;
constexpr dword winhttp_access_type_named_proxy = 3;
constexpr dword winhttp_flag_async = 0x10000000;
constexpr dword winhttp_flag_secure = 0x00800000;
constexpr std::uint16_t internet_default_port = 0;

constexpr dword winhttp_addreq_flag_add_if_new = 0x10000000;
constexpr dword winhttp_addreq_flag_add = 0x20000000;
constexpr dword winhttp_addreq_flag_coalesce_with_comma = 0x40000000;
constexpr dword winhttp_addreq_flag_replace = 0x80000000;

constexpr dword winhttp_query_content_type = 1;
constexpr dword winhttp_query_content_length = 5;
constexpr dword winhttp_query_last_modified = 11;
constexpr dword winhttp_query_status_code = 19;
constexpr dword winhttp_query_accept_ranges = 42;
constexpr dword winhttp_query_content_range = 53;
constexpr dword winhttp_query_etag = 54;
constexpr dword winhttp_query_custom = 65535;  // the header named by the call's `name`
constexpr dword winhttp_query_flag_number = 0x20000000;
constexpr dword winhttp_query_flag_number64 = 0x08000000;

// Opens a session. `proxy_name` / `proxy_bypass` are used with the named-proxy access type.
hinternet WinHttpOpen(const host::ustring* user_agent, dword access_type,
                      const host::ustring* proxy_name, const host::ustring* proxy_bypass,
                      dword flags);
// Timeouts in milliseconds on a session (for its later requests) or on a request. Resolve and
// connect bound the set-up; send and receive are inactivity limits. 0 or -1: no limit.
win_bool WinHttpSetTimeouts(hinternet internet, int resolve_timeout, int connect_timeout,
                            int send_timeout, int receive_timeout);
// A connection to `server_name` (host name, IPv4 or IPv6 literal, brackets optional) and
// `server_port` (0: 80, or 443 for secure requests). Nothing goes over the network yet.
hinternet WinHttpConnect(hinternet session, const host::ustring& server_name,
                         std::uint16_t server_port, dword reserved);
// A request for `verb` (null: GET) on `object_name` (path and query; a leading "/" is added).
hinternet WinHttpOpenRequest(hinternet connect, const host::ustring* verb,
                             const host::ustring* object_name, const host::ustring* version,
                             const host::ustring* referrer, const host::ustring* accept_types,
                             dword flags);
// Adds header lines ("Name: value", separated by CR LF); `length` 0xFFFFFFFF measures the text
// up to its first zero. `modifiers`: add, add-if-new, replace (empty value removes), or both.
win_bool WinHttpAddRequestHeaders(hinternet request, const host::ustring& headers, dword length,
                                  dword modifiers);
// Connects and starts the request. The body length is the request's Content-Length header, or
// else `total_length`; `optional` holds the first `optional_length` bytes of that body.
// `context` is not used: there are no callbacks in synchronous use.
win_bool WinHttpSendRequest(hinternet request, const host::ustring* headers, dword headers_length,
                            const void* optional, dword optional_length, dword total_length,
                            std::uintptr_t context);
// Hands one piece of the body to the transfer; returns when it has been taken.
win_bool WinHttpWriteData(hinternet request, const void* buffer, dword bytes_to_write,
                          dword& bytes_written);
// Waits for the headers of the final response.
win_bool WinHttpReceiveResponse(hinternet request, std::uintptr_t reserved);
// Waits until body bytes have arrived; `bytes_available` is 0 only at the end of the body.
win_bool WinHttpQueryDataAvailable(hinternet request, dword& bytes_available);
// Copies up to `bytes_to_read` body bytes into `buffer`, waiting for some; 0 read at the end.
win_bool WinHttpReadData(hinternet request, void* buffer, dword bytes_to_read, dword& bytes_read);
// Numeric queries of the final response (status code, Content-Length) with
// winhttp_query_flag_number: a dword in `buffer`; with winhttp_query_flag_number64 a 64-bit
// number. A missing header fails with 12150, as does a length beyond 32 bits asked as a dword.
// Text queries (Content-Type, Last-Modified, Accept-Ranges, Content-Range, ETag, or the header
// `name` with winhttp_query_custom) put the first such header's value in `buffer` as UTF-16
// with a terminating zero; `buffer_length` counts bytes: on success those written without the
// zero, and with 122 (buffer missing or too small) those needed with it.
win_bool WinHttpQueryHeaders(hinternet request, dword info_level, const host::ustring* name,
                             void* buffer, dword& buffer_length, dword* index);
// Closes any WinHTTP handle; a request still running is aborted. Any thread may close a
// request: a call blocked on it in another thread then returns false with 12017 within about
// a tenth of a second, and later calls on the handle fail with 6.
win_bool WinHttpCloseHandle(hinternet internet);

}  // namespace platform
