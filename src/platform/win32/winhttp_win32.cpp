// The WinHTTP calls, forwarded to winhttp.dll, with what it takes to make every system's
// WinHTTP behave like Windows's own:
// - arguments are judged by the shared rules (platform/winhttp_arguments.h) and calls out of
//   order are refused with 12019 before the library sees them (Wine's crashes on some);
// - the receive timeout also bounds the wait for the response headers
//   (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, which Wine does not derive from it);
// - a body that ends before its Content-Length fails with 12030 instead of ending quietly;
// - a redirect to a scheme other than http and https fails with 12156 (Wine follows it as
//   http);
// - numeric header queries are answered here, 64-bit ones included;
// - a call blocked on a request that another thread closes fails with 12017;
// - socket errors that Wine passes through unchanged become the WinHTTP codes Windows gives.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/handle_table.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "platform/winhttp.h"
#include "platform/winhttp_arguments.h"

namespace platform {
namespace {

constexpr int default_receive_timeout = 30000;
constexpr DWORD max_redirects = 10;

enum class internet_kind { session, connect, request };
// Where a request is: only the calls of its stage are taken.
enum class request_stage { created, sent, receiving };

struct internet_object {
    internet_object(HINTERNET handle, internet_kind object_kind)
        : native(handle), kind(object_kind) {}
    internet_object(const internet_object&) = delete;
    internet_object& operator=(const internet_object&) = delete;
    ~internet_object() { close(); }

    // Closes the library's handle once; a call blocked on it returns.
    void close() {
        if (HINTERNET handle = native.exchange(nullptr)) ::WinHttpCloseHandle(handle);
    }
    bool closed() const { return native.load() == nullptr; }

    std::atomic<HINTERNET> native;
    internet_kind kind;
    int receive_timeout = default_receive_timeout;  // sessions and requests
    std::shared_ptr<internet_object> parent;        // a connection's session
    // Requests only:
    bool head = false;  // HEAD has no body
    request_stage stage = request_stage::created;
    std::uint64_t body_length = 0;                 // of the request body
    std::uint64_t body_written = 0;                // request body bytes handed over so far
    std::atomic<bool> redirect_refused{false};     // to a scheme WinHTTP does not follow
    std::optional<std::uint64_t> expected_length;  // of the response body, when announced
    std::uint64_t received = 0;                    // response body bytes read so far
};

host::handle_table<internet_object>& internet_objects() {
    static host::handle_table<internet_object> table;
    return table;
}

// The object behind `internet` if it is of `kind`: else null, with 6 (unknown handle) or
// 12018 (a handle of another kind) as last error.
std::shared_ptr<internet_object> find_object(hinternet internet, internet_kind kind) {
    auto object = internet_objects().find(internet);
    if (!object) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        ::SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return object;
}

// The request behind `request` when it is at `stage`: else null, with 6, 12018 or 12019.
std::shared_ptr<internet_object> find_request(hinternet request, request_stage stage) {
    auto object = find_object(request, internet_kind::request);
    if (object && object->stage != stage) {
        ::SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        return nullptr;
    }
    return object;
}

win_bool refuse(DWORD error) {
    ::SetLastError(error);
    return 0;
}

// Fails the call with the code Windows would give for what the system reported; a call on
// an object that was closed meanwhile was cancelled by that.
win_bool failed(const internet_object* object = nullptr) {
    DWORD error = ::GetLastError();
    switch (error) {
        case WSAETIMEDOUT:
            error = ERROR_WINHTTP_TIMEOUT;
            break;
        case WSAECONNRESET:
        case WSAECONNABORTED:
            error = ERROR_WINHTTP_CONNECTION_ERROR;
            break;
        case WSAECONNREFUSED:
            error = ERROR_WINHTTP_CANNOT_CONNECT;
            break;
        default:
            break;
    }
    if (object && object->closed()) error = ERROR_WINHTTP_OPERATION_CANCELLED;
    return refuse(error);
}

void set_number_option(HINTERNET handle, DWORD option, DWORD value) {
    ::WinHttpSetOption(handle, option, &value, sizeof(value));
}

// The request's receive timeout also bounds the wait for the response headers.
void set_receive_response_timeout(const internet_object& request) {
    set_number_option(
        request.native, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
        request.receive_timeout <= 0 ? INFINITE : static_cast<DWORD>(request.receive_timeout));
}

// A header of the request (`request_headers`) or of its response as a number; nullopt when
// it is absent or not a decimal number of 64 bits.
std::optional<std::uint64_t> header_number(HINTERNET native, DWORD query, bool request_headers) {
    wchar_t text[32];
    DWORD size = sizeof(text);
    if (!::WinHttpQueryHeaders(
            native, query | (request_headers ? WINHTTP_QUERY_FLAG_REQUEST_HEADERS : 0),
            WINHTTP_HEADER_NAME_BY_INDEX, text, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    if (text[0] < L'0' || text[0] > L'9') return std::nullopt;
    errno = 0;
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(text, &end, 10);
    if (*end != L'\0' || errno == ERANGE) return std::nullopt;
    return number;
}

// Told by the library before it follows a redirect to `information` (the new URL, `length`
// characters); `context` is the request's object. A URL without a scheme is relative.
void CALLBACK on_redirect(HINTERNET, DWORD_PTR context, DWORD, LPVOID information, DWORD length) {
    if (context == 0 || information == nullptr) return;
    const std::wstring_view url(static_cast<const wchar_t*>(information),
                                ::wcsnlen(static_cast<const wchar_t*>(information), length));
    const std::size_t separator = url.find(L"://");
    if (separator == std::wstring_view::npos) return;
    const host::ustring scheme = host::lower(win32::from_wide(url.data(), separator));
    if (scheme != u"http" && scheme != u"https") {
        reinterpret_cast<internet_object*>(context)->redirect_refused = true;
    }
}

// The Content-Length of the response, when it has one and a body is to follow.
std::optional<std::uint64_t> announced_length(const internet_object& request) {
    const auto status = header_number(request.native, WINHTTP_QUERY_STATUS_CODE, false);
    if (!status || request.head || *status < 200 || *status == 204 || *status == 304) {
        return std::nullopt;
    }
    return header_number(request.native, WINHTTP_QUERY_CONTENT_LENGTH, false);
}

// True (with 12030 as last error) when the body ended before its announced length.
bool ended_early(const internet_object& request) {
    if (!request.expected_length || request.received >= *request.expected_length) return false;
    ::SetLastError(ERROR_WINHTTP_CONNECTION_ERROR);
    return true;
}

// Owns `native`; null (with the call's failure as last error) when there is none.
std::shared_ptr<internet_object> make_object(HINTERNET native, internet_kind kind) {
    if (!native) {
        failed();
        return nullptr;
    }
    return std::make_shared<internet_object>(native, kind);
}

hinternet add_object(std::shared_ptr<internet_object> object) {
    return object ? internet_objects().add(std::move(object)) : 0;
}

}  // namespace

hinternet WinHttpOpen(const host::ustring* user_agent, dword access_type,
                      const host::ustring* proxy_name, const host::ustring* proxy_bypass,
                      dword flags) {
    // Only synchronous use is offered, on every system.
    if ((flags & WINHTTP_FLAG_ASYNC) ||
        !winhttp_arguments::valid_access_type(access_type, proxy_name)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring agent, proxy, bypass;
    return add_object(make_object(::WinHttpOpen(win32::wide_or_null(user_agent, agent), access_type,
                                                win32::wide_or_null(proxy_name, proxy),
                                                win32::wide_or_null(proxy_bypass, bypass), flags),
                                  internet_kind::session));
}

win_bool WinHttpSetTimeouts(hinternet internet, int resolve_timeout, int connect_timeout,
                            int send_timeout, int receive_timeout) {
    if (!winhttp_arguments::valid_timeouts(resolve_timeout, connect_timeout, send_timeout,
                                           receive_timeout)) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    auto object = internet_objects().find(internet);
    if (!object || object->kind == internet_kind::connect) {
        return refuse(object ? ERROR_WINHTTP_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
    }
    if (!::WinHttpSetTimeouts(object->native, resolve_timeout, connect_timeout, send_timeout,
                              receive_timeout)) {
        return failed();
    }
    object->receive_timeout = receive_timeout;
    if (object->kind == internet_kind::request) {
        set_receive_response_timeout(*object);
    }
    return 1;
}

hinternet WinHttpConnect(hinternet session, const host::ustring& server_name,
                         std::uint16_t server_port, dword reserved) {
    const auto owner = find_object(session, internet_kind::session);
    if (!owner) return 0;
    // WinHTTP takes an IPv6 literal without its brackets.
    const auto name = winhttp_arguments::host_name(server_name);
    if (!name) {
        ::SetLastError(ERROR_WINHTTP_INVALID_URL);
        return 0;
    }
    auto connect = make_object(
        ::WinHttpConnect(owner->native, win32::wide(*name).c_str(), server_port, reserved),
        internet_kind::connect);
    if (connect) connect->parent = owner;
    return add_object(std::move(connect));
}

hinternet WinHttpOpenRequest(hinternet connect, const host::ustring* verb,
                             const host::ustring* object_name, const host::ustring* version,
                             const host::ustring* referrer, const host::ustring* accept_types,
                             dword flags) {
    const auto owner = find_object(connect, internet_kind::connect);
    if (!owner) return 0;
    // A verb goes on the request line as it is.
    if (verb && !verb->empty() && !winhttp_arguments::valid_verb(host::to_utf8(*verb))) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring verb_text, object_text, version_text, referrer_text, accept_text;
    // WinHTTP wants a list of accepted types; one given type is a list of one.
    const wchar_t* accept[2] = {win32::wide_or_null(accept_types, accept_text), nullptr};
    auto request = make_object(
        ::WinHttpOpenRequest(
            owner->native, win32::wide_or_null(verb, verb_text),
            win32::wide_or_null(object_name, object_text),
            win32::wide_or_null(version, version_text),
            referrer ? win32::wide_or_null(referrer, referrer_text) : WINHTTP_NO_REFERER,
            accept_types ? accept : WINHTTP_DEFAULT_ACCEPT_TYPES, flags),
        internet_kind::request);
    if (!request) return 0;
    request->head = verb && host::upper(*verb) == u"HEAD";
    request->receive_timeout = owner->parent->receive_timeout;
    set_receive_response_timeout(*request);
    set_number_option(request->native, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, max_redirects);
    set_number_option(request->native, WINHTTP_OPTION_REDIRECT_POLICY,
                      WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP);
    ::WinHttpSetStatusCallback(request->native, on_redirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
    return add_object(std::move(request));
}

win_bool WinHttpAddRequestHeaders(hinternet request, const host::ustring& headers, dword length,
                                  dword modifiers) {
    const auto object = find_request(request, request_stage::created);
    if (!object) return 0;
    const auto lines = winhttp_arguments::header_lines(headers, length);
    if (!lines) return refuse(ERROR_INVALID_PARAMETER);
    // The lines as they were read: the library never sees a break inside a header.
    std::string text;
    for (const auto& line : *lines) text += line.name + ": " + line.value + "\r\n";
    const std::wstring wide_text = win32::wide(host::from_utf8(text));
    return ::WinHttpAddRequestHeaders(object->native, wide_text.c_str(),
                                      static_cast<DWORD>(wide_text.size()), modifiers)
               ? 1
               : failed();
}

win_bool WinHttpSendRequest(hinternet request, const host::ustring* headers, dword headers_length,
                            const void* optional, dword optional_length, dword total_length,
                            std::uintptr_t) {
    const auto object = find_request(request, request_stage::created);
    if (!object) return 0;
    if (headers && !headers->empty() &&
        !WinHttpAddRequestHeaders(request, *headers, headers_length,
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return 0;
    }
    if (optional_length > 0 && !optional) return refuse(ERROR_INVALID_PARAMETER);
    // The body is as long as the request's Content-Length says, else as the caller says.
    const auto announced = header_number(object->native, WINHTTP_QUERY_CONTENT_LENGTH, true);
    const std::uint64_t body_length =
        announced ? *announced : std::max<std::uint64_t>(total_length, optional_length);
    if (optional_length > body_length) return refuse(ERROR_INVALID_PARAMETER);
    if (!::WinHttpSendRequest(object->native, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              const_cast<void*>(optional), optional_length, total_length,
                              reinterpret_cast<DWORD_PTR>(object.get()))) {
        return failed(object.get());
    }
    object->stage = request_stage::sent;
    object->body_length = body_length;
    object->body_written = optional_length;
    return 1;
}

win_bool WinHttpWriteData(hinternet request, const void* buffer, dword bytes_to_write,
                          dword& bytes_written) {
    bytes_written = 0;
    const auto object = find_request(request, request_stage::sent);
    if (!object) return 0;
    if ((bytes_to_write > 0 && !buffer) ||
        bytes_to_write > object->body_length - object->body_written) {
        return refuse(ERROR_INVALID_PARAMETER);
    }
    DWORD written = 0;
    if (!::WinHttpWriteData(object->native, buffer, bytes_to_write, &written)) {
        return failed(object.get());
    }
    object->body_written += written;
    bytes_written = written;
    return 1;
}

win_bool WinHttpReceiveResponse(hinternet request, std::uintptr_t) {
    const auto object = find_request(request, request_stage::sent);
    if (!object) return 0;
    // The whole body first.
    if (object->body_written < object->body_length) {
        return refuse(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    if (!::WinHttpReceiveResponse(object->native, nullptr)) return failed(object.get());
    if (object->redirect_refused) return refuse(ERROR_WINHTTP_REDIRECT_FAILED);
    object->stage = request_stage::receiving;
    object->expected_length = announced_length(*object);
    object->received = 0;
    return 1;
}

win_bool WinHttpQueryDataAvailable(hinternet request, dword& bytes_available) {
    bytes_available = 0;
    const auto object = find_request(request, request_stage::receiving);
    if (!object) return 0;
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(object->native, &available)) return failed(object.get());
    if (available == 0 && ended_early(*object)) return 0;
    bytes_available = available;
    return 1;
}

win_bool WinHttpReadData(hinternet request, void* buffer, dword bytes_to_read, dword& bytes_read) {
    bytes_read = 0;
    const auto object = find_request(request, request_stage::receiving);
    if (!object) return 0;
    if (bytes_to_read > 0 && !buffer) return refuse(ERROR_INVALID_PARAMETER);
    DWORD count = 0;
    if (!::WinHttpReadData(object->native, buffer, bytes_to_read, &count)) {
        return failed(object.get());
    }
    object->received += count;
    if (count == 0 && bytes_to_read > 0 && ended_early(*object)) return 0;
    bytes_read = count;
    return 1;
}

win_bool WinHttpQueryHeaders(hinternet request, dword info_level, const host::ustring* name,
                             void* buffer, dword& buffer_length, dword* index) {
    const auto object = find_request(request, request_stage::receiving);
    if (!object) return 0;
    const dword number_flags = winhttp_query_flag_number | winhttp_query_flag_number64;
    if ((info_level & number_flags) != 0) {
        // Numbers are read from the header's text here: not every WinHTTP knows 64-bit ones,
        // and a value beyond 32 bits must not be cut to fit.
        const bool wide = (info_level & winhttp_query_flag_number64) != 0;
        const dword size = wide ? sizeof(std::uint64_t) : sizeof(DWORD);
        if (!buffer || buffer_length < size) {
            buffer_length = size;
            return refuse(ERROR_INSUFFICIENT_BUFFER);
        }
        const auto value = header_number(object->native, info_level & ~number_flags, false);
        if (!value || (!wide && *value > 0xFFFFFFFFu)) {
            return refuse(ERROR_WINHTTP_HEADER_NOT_FOUND);
        }
        if (wide) {
            std::memcpy(buffer, &*value, size);
        } else {
            const auto narrow = static_cast<DWORD>(*value);
            std::memcpy(buffer, &narrow, size);
        }
        buffer_length = size;
        return 1;
    }
    std::wstring name_text;
    DWORD length = buffer_length;
    DWORD position = index ? *index : 0;
    const BOOL done = ::WinHttpQueryHeaders(
        object->native, info_level,
        name ? win32::wide_or_null(name, name_text) : WINHTTP_HEADER_NAME_BY_INDEX, buffer, &length,
        index ? &position : WINHTTP_NO_HEADER_INDEX);
    buffer_length = length;
    if (index) *index = position;
    return done ? 1 : failed();
}

win_bool WinHttpCloseHandle(hinternet internet) {
    const auto object = internet_objects().remove(internet);
    if (!object) return refuse(ERROR_INVALID_HANDLE);
    // Closed now, not when the last call still running on it lets go: that call returns.
    object->close();
    return 1;
}

}  // namespace platform
