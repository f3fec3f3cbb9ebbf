// The WinHTTP calls, forwarded to winhttp.dll, with three additions that make every system's
// WinHTTP behave like Windows's own:
// - the receive timeout also bounds the wait for the response headers
//   (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, which Wine does not derive from it);
// - a body that ends before its Content-Length fails with 12030 instead of ending quietly;
// - socket errors that Wine passes through unchanged become the WinHTTP codes Windows gives.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/handle_table.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "platform/winhttp.h"

namespace platform {
namespace {

constexpr int default_receive_timeout = 30000;

enum class internet_kind { session, connect, request };

struct internet_object {
    internet_object(HINTERNET handle, internet_kind object_kind)
        : native(handle), kind(object_kind) {}
    internet_object(const internet_object&) = delete;
    internet_object& operator=(const internet_object&) = delete;
    ~internet_object() { ::WinHttpCloseHandle(native); }

    HINTERNET native;
    internet_kind kind;
    int receive_timeout = default_receive_timeout;  // sessions and requests
    std::shared_ptr<internet_object> parent;        // a connection's session
    bool head = false;                              // requests: HEAD has no body
    std::optional<std::uint64_t> expected_length;   // of the response body, when announced
    std::uint64_t received = 0;                     // body bytes read so far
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

// Fails the call with the code Windows would give for what the system reported.
win_bool failed() {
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
    ::SetLastError(error);
    return 0;
}

void set_receive_response_timeout(const internet_object& request, int milliseconds) {
    DWORD limit = milliseconds <= 0 ? INFINITE : static_cast<DWORD>(milliseconds);
    ::WinHttpSetOption(request.native, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit,
                       sizeof(limit));
}

// The Content-Length of the response, when it has one and a body is to follow.
std::optional<std::uint64_t> announced_length(const internet_object& request) {
    DWORD status = 0, size = sizeof(status);
    if (!::WinHttpQueryHeaders(
            request.native, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    if (request.head || status < 200 || status == 204 || status == 304) return std::nullopt;
    wchar_t text[32];
    size = sizeof(text);
    if (!::WinHttpQueryHeaders(request.native, WINHTTP_QUERY_CONTENT_LENGTH,
                               WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    const unsigned long long length = std::wcstoull(text, &end, 10);
    if (end == text || *end != L'\0') return std::nullopt;
    return length;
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
    if (flags & WINHTTP_FLAG_ASYNC) {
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
    auto object = internet_objects().find(internet);
    if (!object || object->kind == internet_kind::connect) {
        ::SetLastError(object ? ERROR_WINHTTP_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!::WinHttpSetTimeouts(object->native, resolve_timeout, connect_timeout, send_timeout,
                              receive_timeout)) {
        return failed();
    }
    object->receive_timeout = receive_timeout;
    if (object->kind == internet_kind::request) {
        set_receive_response_timeout(*object, receive_timeout);
    }
    return 1;
}

hinternet WinHttpConnect(hinternet session, const host::ustring& server_name,
                         std::uint16_t server_port, dword reserved) {
    const auto owner = find_object(session, internet_kind::session);
    if (!owner) return 0;
    // WinHTTP takes an IPv6 literal without its brackets.
    host::ustring name = server_name;
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
        name = name.substr(1, name.size() - 2);
    }
    auto connect = make_object(
        ::WinHttpConnect(owner->native, win32::wide(name).c_str(), server_port, reserved),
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
    set_receive_response_timeout(*request, request->receive_timeout);
    return add_object(std::move(request));
}

win_bool WinHttpAddRequestHeaders(hinternet request, const host::ustring& headers, dword length,
                                  dword modifiers) {
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    const std::wstring text = win32::wide(headers);
    const DWORD count = length == 0xFFFFFFFFu
                            ? static_cast<DWORD>(-1)
                            : static_cast<DWORD>(std::min<std::size_t>(length, text.size()));
    return ::WinHttpAddRequestHeaders(object->native, text.c_str(), count, modifiers) ? 1
                                                                                      : failed();
}

win_bool WinHttpSendRequest(hinternet request, const host::ustring* headers, dword headers_length,
                            const void* optional, dword optional_length, dword total_length,
                            std::uintptr_t context) {
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    std::wstring text;
    const wchar_t* extra = win32::wide_or_null(headers, text);
    DWORD extra_length = 0;
    if (extra) {
        extra_length = headers_length == 0xFFFFFFFFu
                           ? static_cast<DWORD>(-1)
                           : static_cast<DWORD>(std::min<std::size_t>(headers_length, text.size()));
    }
    object->expected_length.reset();
    object->received = 0;
    return ::WinHttpSendRequest(object->native, extra, extra_length, const_cast<void*>(optional),
                                optional_length, total_length, context)
               ? 1
               : failed();
}

win_bool WinHttpWriteData(hinternet request, const void* buffer, dword bytes_to_write,
                          dword& bytes_written) {
    bytes_written = 0;
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    DWORD written = 0;
    const BOOL done = ::WinHttpWriteData(object->native, buffer, bytes_to_write, &written);
    bytes_written = written;
    return done ? 1 : failed();
}

win_bool WinHttpReceiveResponse(hinternet request, std::uintptr_t) {
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    if (!::WinHttpReceiveResponse(object->native, nullptr)) return failed();
    object->expected_length = announced_length(*object);
    object->received = 0;
    return 1;
}

win_bool WinHttpQueryDataAvailable(hinternet request, dword& bytes_available) {
    bytes_available = 0;
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(object->native, &available)) return failed();
    if (available == 0 && ended_early(*object)) return 0;
    bytes_available = available;
    return 1;
}

win_bool WinHttpReadData(hinternet request, void* buffer, dword bytes_to_read, dword& bytes_read) {
    bytes_read = 0;
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
    DWORD count = 0;
    if (!::WinHttpReadData(object->native, buffer, bytes_to_read, &count)) return failed();
    object->received += count;
    if (count == 0 && bytes_to_read > 0 && ended_early(*object)) return 0;
    bytes_read = count;
    return 1;
}

win_bool WinHttpQueryHeaders(hinternet request, dword info_level, const host::ustring* name,
                             void* buffer, dword& buffer_length, dword* index) {
    const auto object = find_object(request, internet_kind::request);
    if (!object) return 0;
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
    if (!internet_objects().remove(internet)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

}  // namespace platform
