#pragma once
// The arguments the WinHTTP stand-ins accept, judged the same way on every system before any
// of them reaches the system's HTTP library: a name that is no host, a verb or header line that
// would change the request's framing, a timeout below -1.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"
#include "platform/kernel32.h"

namespace platform::winhttp_arguments {

// True for the access types offered (default, none, named; a named proxy needs a name).
bool valid_access_type(dword access_type, const host::ustring* proxy_name);
// True when no timeout is below -1 (-1 and 0 both mean "no limit").
bool valid_timeouts(int resolve_timeout, int connect_timeout, int send_timeout,
                    int receive_timeout);
// The host of `server_name` without brackets, nullopt when the text cannot name one (empty,
// blanks, a port, a path, user information). Text with a colon must be an IPv6 literal (two
// colons at least): only its characters are judged here, the system judges the address.
std::optional<host::ustring> host_name(host::ustring_view server_name);
// True when `verb` (UTF-8) can stand on the request line as it is: an HTTP token.
bool valid_verb(std::string_view verb);

struct header_line {
    std::string name;   // UTF-8, as given
    std::string value;  // UTF-8, without surrounding blanks
};
// The header lines of `headers`, read up to `length` characters (0xFFFFFFFF: up to the first
// zero). Any line break (CR LF, CR or LF) ends a line and blank lines are skipped, so no break
// ever reaches the wire inside a header. nullopt when a line has no token name before its
// colon, or there is no line at all.
std::optional<std::vector<header_line>> header_lines(const host::ustring& headers, dword length);

// `text` without the blanks (spaces, tabs) around it.
std::string_view trim_blanks(std::string_view text);
// True when `a` and `b` are the same header name (ASCII letter case ignored).
bool same_header_name(std::string_view a, std::string_view b);

}  // namespace platform::winhttp_arguments
