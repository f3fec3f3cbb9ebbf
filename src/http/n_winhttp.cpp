// Session and request set-up, and the error fields of n_winhttp.

#include "http/n_winhttp.h"

#include "platform/kernel32.h"
#include "platform/winhttp.h"

namespace http {
namespace {

// True when `scheme` is a URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(host::ustring_view scheme) {
    // ASCII letters only.
    const auto letter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    // For example, "1http" is rejected, and the URL is then read as having no scheme.
    if (scheme.empty() || !letter(scheme.front())) return false;
    for (const char16_t c : scheme) {
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// Splits "host:port" (or "[v6]:port"): the port when it is 1 to 65535, the host without it.
// Anything else is left whole, for the connection to judge.
std::uint16_t split_port(host::ustring& server) {
    // The last colon is taken, so "[::1]:8080" splits before "8080".
    const std::size_t colon = server.rfind(u':');
    if (colon == host::ustring::npos) return 0;
    const host::ustring_view name = host::ustring_view(server).substr(0, colon);
    const host::ustring_view digits = host::ustring_view(server).substr(colon + 1);
    const bool bracketed = !name.empty() && name.front() == u'[' && name.back() == u']';
    // A bare IPv6 address such as "::1" has colons before the last one and is left whole.
    if (!bracketed && name.find(u':') != host::ustring_view::npos) return 0;  // bare IPv6
    std::uint32_t port = 0;
    // More than five digits are rejected before the sum, so `port` cannot overflow.
    if (digits.size() > 5) return 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') return 0;
        port = port * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    // "example:8080" gives 8080 and leaves "example". "host:00" is rejected. "host:" gives 0, so
    // the caller keeps the scheme's port.
    if (port > 65535 || (port == 0 && !digits.empty())) return 0;
    server.resize(colon);  // "host:" with an empty port means the scheme's port
    return static_cast<std::uint16_t>(port);
}

}  // namespace

n_winhttp::n_winhttp() {
    platform::large_integer frequency;
    platform::QueryPerformanceFrequency(frequency);
    // The counter frequency comes as two 32-bit halves, joined into one 64-bit value.
    iul_frequency = (std::uint64_t{frequency.high_part} << 32) | frequency.low_part;
}

n_winhttp::~n_winhttp() {
    closehandles();
}

void n_winhttp::settimeouts(std::int32_t al_resolvetimeout, std::int32_t al_connecttimeout,
                            std::int32_t al_sendtimeout, std::int32_t al_receivetimeout) {
    il_resolvetimeout = al_resolvetimeout;
    il_connecttimeout = al_connecttimeout;
    il_sendtimeout = al_sendtimeout;
    il_receivetimeout = al_receivetimeout;
}

bool n_winhttp::open(host::ustring_view as_method, host::ustring_view as_url) {
    // The handles of a request that was prepared and never sent cannot be reached any more.
    closehandles();

    // Only a scheme at the very start counts: a "://" later in a path or query names no host.
    std::uint16_t lui_port = internet_default_http_port;
    std::uint32_t lul_flags = 0;
    host::ustring_view ls_rest = as_url;
    // When the text before the first "://" is not a scheme, the whole URL is read as host and
    // path.
    const std::size_t ll_separator = as_url.find(u"://");
    if (ll_separator != host::ustring_view::npos && is_scheme(as_url.substr(0, ll_separator))) {
        ls_rest = as_url.substr(ll_separator + 3);
        // Compares the first five characters case-insensitively; for any scheme that fails the
        // compare, the HTTP port stays and the secure flag stays off.
        if (host::lower(host::left(as_url, 5)) == u"https") {
            lui_port = internet_default_https_port;
            lul_flags |= winhttp_flag_secure;
        }
    }
    const std::size_t ll_slash = ls_rest.find(u'/');
    // The server is everything up to the first "/"; the object is the rest without that slash, and
    // empty when there is none.
    host::ustring ls_server(ls_rest.substr(0, ll_slash));
    const host::ustring ls_object(
        ll_slash == host::ustring_view::npos ? host::ustring_view() : ls_rest.substr(ll_slash + 1));
    if (const std::uint16_t lui_explicit = split_port(ls_server); lui_explicit != 0)
        lui_port = lui_explicit;

    const host::ustring ls_agent = u"n_winhttp";
    iul_session =
        platform::WinHttpOpen(&ls_agent, winhttp_access_type_default_proxy, nullptr, nullptr, 0);
    // No handle is open yet, so the error is recorded directly rather than through fail.
    if (iul_session == 0) {
        lasterrornum = geterrormsg(u"WinHttpOpen", lasterrortext);
        return false;
    }
    if (!platform::WinHttpSetTimeouts(iul_session, il_resolvetimeout, il_connecttimeout,
                                      il_sendtimeout, il_receivetimeout)) {
        // fail also closes the session already opened, so a failed open leaves no handles behind.
        fail(u"WinHttpSetTimeouts");
        return false;
    }
    iul_connect = platform::WinHttpConnect(iul_session, ls_server, lui_port, 0);
    if (iul_connect == 0) {
        fail(u"WinHttpConnect");
        return false;
    }
    is_method = host::upper(as_method);
    iul_request = platform::WinHttpOpenRequest(iul_connect, &is_method, &ls_object, nullptr,
                                               nullptr, nullptr, lul_flags);
    if (iul_request == 0) {
        fail(u"WinHttpOpenRequest");
        return false;
    }
    return true;
}

bool n_winhttp::setrequestheader(host::ustring_view as_name, host::ustring_view as_value) {
    // Name and value are trimmed and the line ends with CR LF. A length of 0xFFFFFFFF lets WinHTTP
    // take the length from the string.
    const host::ustring ls_header = host::trim(as_name) + u": " + host::trim(as_value) + u"\r\n";
    if (platform::WinHttpAddRequestHeaders(iul_request, ls_header, 0xFFFFFFFFu,
                                           winhttp_addreq_flag_add | winhttp_addreq_flag_replace))
        return true;
    fail(u"WinHttpAddRequestHeaders");
    return false;
}

void n_winhttp::closehandles() {
    // Closes the request, then the connection, then the session, children before their parents.
    // Each handle is zeroed, so a repeated call does nothing.
    for (std::uint32_t* handle : {&iul_request, &iul_connect, &iul_session}) {
        if (*handle != 0) {
            platform::WinHttpCloseHandle(*handle);
            *handle = 0;
        }
    }
}

std::uint32_t n_winhttp::geterrormsg(host::ustring_view as_function, host::ustring& as_msgtext) {
    const std::uint32_t lul_error = platform::GetLastError();
    // The message is read into 255 characters, trimmed, and put after the function's name and a
    // blank line.
    host::ustring ls_buffer = host::space(255);
    platform::FormatMessageW(platform::format_message_from_system, 0, lul_error, 0, ls_buffer, 255,
                             0);
    as_msgtext = host::ustring(as_function) + u":\r\n\r\n" + host::trim(ls_buffer);
    return lul_error;
}

void n_winhttp::fail(host::ustring_view as_function) {
    lasterrornum = geterrormsg(as_function, lasterrortext);
    closehandles();
}

// Sets the thread's last error first, so the geterrormsg inside fail reports this code.
void n_winhttp::fail_with(std::uint32_t aul_error, host::ustring_view as_function) {
    platform::SetLastError(aul_error);
    fail(as_function);
}

}  // namespace http
