// drovak-tool get, post, urlencode, hex and mime: n_winhttp from the command line. A failed
// transfer ends with status 1 and "#NUMBER" and the client's error text on stderr; a usage
// mistake with status 2.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "http/n_winhttp.h"
#include "tools/tool_commands.h"
#include "tools/tool_files.h"

namespace tools {
namespace {

constexpr const char* get_usage = "get URL [-o FILE]";
constexpr const char* post_usage = "post URL FILE MIMETYPE";
constexpr const char* urlencode_usage = "urlencode TEXT";
constexpr const char* hex_usage = "hex NUMBER DIGITS";
constexpr const char* mime_usage = "mime FILE";

// Converts to the locale's code page and adds a line break, one line per result.
void print(const host::ustring& line) {
    std::fputs((host::to_codepage(line) + "\n").c_str(), stdout);
}

// "#NUMBER" and the error text, its line breaks as the terminal writes them.
int client_failure(const http::n_winhttp& client) {
    // The client's CRLF breaks become LF before conversion, so "a\r\nb" prints as two lines after
    // the number.
    std::fprintf(
        stderr, "#%u %s\n", client.lasterrornum,
        host::to_codepage(host::replace_all(client.lasterrortext, u"\r\n", u"\n")).c_str());
    return 1;
}

bool write_stdout(const host::blob& data) {
    // Flushed here so that a write error on stdout is seen before the command reports success.
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() &&
           std::fflush(stdout) == 0;
}

int run_get(const std::vector<std::string>& args) {
    std::string url, output = "-";
    // The first argument that is not part of a -o pair is the URL, and a second one is a usage
    // mistake; a later -o replaces an earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (url.empty()) {
            url = args[i];
        } else {
            return usage(get_usage);
        }
    }
    if (url.empty()) return usage(get_usage);
    // Prepared first, so that an output that cannot be written is named before the download.
    output_file out(output, output_writer::command);
    if (!out.problem().empty()) return fail(out.problem());
    http::n_winhttp client;
    host::blob body = host::blob::empty();
    // A zero length with lasterrornum 0 is an empty but successful download and is still written;
    // only a nonzero error number marks failure.
    const std::uint32_t length = client.geturl(text(url), body);
    if (length == 0 && client.lasterrornum != 0) return client_failure(client);
    if (!out.write(body) || !out.commit()) return fail(out.problem());
    // The byte count goes to stderr, so stdout carries only the body when the output is "-".
    std::fprintf(stderr, "%u bytes in %.3f s\n", length, client.elapsed);
    return 0;
}

int run_post(const std::vector<std::string>& args) {
    // Arguments are URL, FILE and MIMETYPE in that order; the file is read whole before any
    // request is made.
    if (args.size() != 3) return usage(post_usage);
    host::blob data;
    if (!read_whole(args[1], data)) return fail("cannot read " + args[1]);
    http::n_winhttp client;
    host::blob response = host::blob::empty();
    const std::uint32_t length = client.posturl(text(args[0]), data, text(args[2]), response);
    if (length == 0 && client.lasterrornum != 0) return client_failure(client);
    // The response goes unstaged, straight to stdout.
    if (!write_stdout(response)) return fail("cannot write stdout");
    return 0;
}

int run_urlencode(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage(urlencode_usage);
    print(http::n_winhttp().urlencode(text(args[0])));
    return 0;
}

// A whole number in decimal or 0x hexadecimal within [low, high].
std::optional<long long> parse_number(const std::string& argument, long long low, long long high) {
    try {
        std::size_t used = 0;
        // Base 0 takes decimal, 0x hexadecimal and leading-0 octal, and skips leading whitespace.
        // used must reach the end, so "12abc" fails while "0x1F" gives 31. Non-numbers and values
        // beyond long long throw, which the catch turns into null.
        const long long value = std::stoll(argument, &used, 0);
        if (used != argument.size() || value < low || value > high) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int run_hex(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage(hex_usage);
    // The ranges match the target types, so the casts below keep the value: the number fits
    // uint32_t and the digit count fits int16_t.
    const auto number = parse_number(args[0], 0, 0xFFFFFFFFll);
    const auto digits = parse_number(args[1], -32768, 32767);
    if (!number || !digits) return usage(hex_usage);
    print(http::n_winhttp().hex(static_cast<std::uint32_t>(*number),
                                static_cast<std::int16_t>(*digits)));
    return 0;
}

int run_mime(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage(mime_usage);
    host::blob data;
    if (!read_whole(args[0], data)) return fail("cannot read " + args[0]);
    http::n_winhttp client;
    // Both the file name and its bytes are passed; a null type means the client recorded an error,
    // which is reported like a failed transfer.
    const auto type = client.getmimetype(text(args[0]), data);
    if (!type) return client_failure(client);
    print(*type);
    return 0;
}

// Each static registration adds its command to the list during static initialization, before main
// dispatches.
const registration get_command({"get", get_usage, run_get});
const registration post_command({"post", post_usage, run_post});
const registration urlencode_command({"urlencode", urlencode_usage, run_urlencode});
const registration hex_command({"hex", hex_usage, run_hex});
const registration mime_command({"mime", mime_usage, run_mime});

}  // namespace
}  // namespace tools
