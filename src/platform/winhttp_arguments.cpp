#include "platform/winhttp_arguments.h"

#include <algorithm>
#include <cstring>

#include "platform/winhttp.h"

namespace platform::winhttp_arguments {
namespace {

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool valid_access_type(dword access_type, const host::ustring* proxy_name) {
    // A named proxy needs a non-empty name; access types other than 0, 1 and 3 are refused.
    if (access_type == winhttp_access_type_named_proxy) return proxy_name && !proxy_name->empty();
    return access_type == winhttp_access_type_default_proxy ||
           access_type == winhttp_access_type_no_proxy;
}

bool valid_timeouts(int resolve_timeout, int connect_timeout, int send_timeout,
                    int receive_timeout) {
    // -1 stands for no limit, so only values below it are refused.
    return resolve_timeout >= -1 && connect_timeout >= -1 && send_timeout >= -1 &&
           receive_timeout >= -1;
}

std::optional<host::ustring> host_name(host::ustring_view server_name) {
    // Brackets go only as a pair: "[::1]" becomes "::1", while "[::1" keeps its '[' and fails
    // below.
    if (server_name.size() >= 2 && server_name.front() == u'[' && server_name.back() == u']')
        server_name = server_name.substr(1, server_name.size() - 2);
    if (server_name.empty()) return std::nullopt;
    const auto colons = std::count(server_name.begin(), server_name.end(), u':');
    // One colon reads as "host:port" and is refused; two or more make an IPv6 literal, where dots
    // allow an IPv4 tail.
    if (colons == 1) return std::nullopt;
    const bool address = colons > 1;
    for (const char16_t c : server_name) {
        if (address) {
            const bool hex =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex && c != u':' && c != u'.') return std::nullopt;
        } else if (c <= 0x20 || c == 0x7F ||
                   (c < 0x80 && std::strchr(":/?#[]@\\%\"<>^`{|}", static_cast<char>(c)))) {
            return std::nullopt;
        }
    }
    return host::ustring(server_name);
}

bool valid_verb(std::string_view verb) {
    return is_token(verb);
}

std::optional<std::vector<header_line>> header_lines(const host::ustring& headers, dword length) {
    host::ustring_view text = headers;
    // With 0xFFFFFFFF and no zero, find gives npos and substr keeps the whole text.
    text = text.substr(0, length == 0xFFFFFFFFu ? text.find(u'\0') : length);
    const std::string bytes = host::to_utf8(text);

    std::vector<header_line> lines;
    std::size_t start = 0;
    // "<=" reads a last line with no break after it; the empty piece between CR and LF is skipped
    // as blank.
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
        const std::string_view line = std::string_view(bytes).substr(start, end - start);
        start = end + 1;
        if (trim_blanks(line).empty()) continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string_view name = trim_blanks(line.substr(0, colon));
        if (!is_token(name)) return std::nullopt;
        // Later colons stay in the value, and the value may be empty.
        lines.push_back({std::string(name), std::string(trim_blanks(line.substr(colon + 1)))});
    }
    if (lines.empty()) return std::nullopt;
    return lines;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool same_header_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace platform::winhttp_arguments
