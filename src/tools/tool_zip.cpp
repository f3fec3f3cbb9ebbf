// drovak-tool zip, gzip, gunzip, compress and uncompress: the writing side of n_zlib from the
// command line. Failures the class reports show their box on stderr; the tool adds a line
// for those it finds itself and ends with status 1 (2 for a usage mistake).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "tools/tool_commands.h"
#include "tools/tool_files.h"

namespace tools {
namespace {

constexpr const char* zip_usage = "zip ARCHIVE PATH... [--password PW] [--comment TEXT]";
constexpr const char* gzip_usage = "gzip IN OUT";
constexpr const char* gunzip_usage = "gunzip IN OUT";
constexpr const char* compress_usage = "compress IN OUT [--level N]";
constexpr const char* uncompress_usage = "uncompress IN OUT SIZE";
// Gunzip reads and writes in pieces of this size, 1 << 20 = 1048576 bytes, so memory use stays the
// same whatever the size of the file.
constexpr std::uint32_t piece_size = std::uint32_t{1} << 20;

// Options of the form "--NAME VALUE" taken out of `args`; the rest stays positional.
struct options {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> named;
    bool valid = true;
};

// Any argument equal to a listed name takes the next argument as its value, even one that looks
// like an option. For example {"a.zip", "--password", "x", "dir"} gives positional a.zip and dir
// and named (--password, x). A name given as the last argument has no value and clears `valid`. A
// repeated name is stored twice.
options parse(const std::vector<std::string>& args, const std::vector<std::string>& names) {
    options parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool taken = false;
        for (const auto& name : names) {
            if (args[i] != name) continue;
            if (i + 1 == args.size())
                parsed.valid = false;
            else
                parsed.named.emplace_back(name, args[++i]);
            taken = true;
        }
        if (!taken) parsed.positional.push_back(args[i]);
    }
    return parsed;
}

// Returns the value of the first occurrence of `name`, so for a repeated option the first one
// given wins.
std::optional<std::string> option(const options& parsed, const std::string& name) {
    for (const auto& [key, value] : parsed.named)
        if (key == name) return value;
    return std::nullopt;
}

// Only plain digits pass: no sign, space or hex. The errno and 0xFFFFFFFF checks reject overflow,
// so the uint32 casts below keep the value. For example "4294967296" gives nullopt.
std::optional<unsigned long> number(const std::string& digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (errno != 0 || value > 0xFFFFFFFFul) return std::nullopt;
    return value;
}

// A folder is added under its own name, as `zip -r` does: its entries are named relative to
// its parent. ".", ".." and "/" have no name of their own; their contents go to the top.
int add_folder(archive::n_zlib& zlib, std::uint32_t archive, std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // After trailing separators are trimmed (a lone "/" stays), "photos/2020/" becomes
    // "photos/2020", giving name "2020" and parent "photos".
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int result;
    // An empty name comes from "/" (the slash is at 0 and nothing follows it). "." and ".." name
    // no folder of their own, so their contents are imported at the top of the archive.
    if (name.empty() || name == "." || name == ".." || path == "/") {
        result = zlib.of_importfolder(archive, text(path));
    } else {
        // A bare name such as "docs" has no separator, so it is imported from the current folder
        // ".".
        const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
        result = zlib.of_importfolder(archive, text(parent), text(name));
    }
    return result == 0 ? 0 : fail("cannot read the folder " + path);
}

// The entry takes only the last part of the path: "dir/a.txt" is stored as "a.txt".
int add_file(archive::n_zlib& zlib, std::uint32_t archive, const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int result = zlib.of_importfile(archive, text(path), text(name));
    if (result == 0) return 0;
    return fail("cannot add " + path + " (" + std::to_string(result) + ")");
}

int run_zip(const std::vector<std::string>& args) {
    const options parsed = parse(args, {"--password", "--comment"});
    if (!parsed.valid || parsed.positional.size() < 2) return usage(zip_usage);
    archive::n_zlib zlib;
    if (const auto password = option(parsed, "--password")) zlib.of_setpassword(text(*password));

    // The archive is written under the staged name. Only the commit at the end makes it the
    // output, and every earlier return skips that commit.
    output_file out(parsed.positional[0], output_writer::library);
    if (!out.problem().empty()) return fail(out.problem());
    // Zero means the class failed and has already shown its own report, so the tool adds no line
    // and just returns 1.
    const std::uint32_t archive = zlib.of_zipopen(out.staged_name());
    if (archive == 0) return 1;
    // An old archive inside a folder being added is not taken into its successor.
    if (!out.final_name().empty()) archive::bindings::zip_replaces(archive, out.final_name());
    int exit_status = 0;
    // A failed path does not stop the loop: the remaining paths are still added, and the failure
    // only sets the exit status.
    for (std::size_t i = 1; i < parsed.positional.size(); ++i) {
        const std::string& path = parsed.positional[i];
        std::error_code error;
        // With an error_code, is_directory does not throw. If the check fails it gives false, so
        // the path goes to add_file, which reports the problem.
        const bool folder = std::filesystem::is_directory(host::native_path(text(path)), error);
        const int result = folder ? add_folder(zlib, archive, path) : add_file(zlib, archive, path);
        if (result != 0) exit_status = 1;
    }
    // The archive is closed even after a failed entry, so its handle is released. A missing
    // --comment becomes an empty one.
    const int closed = zlib.of_zipclose(archive, text(option(parsed, "--comment").value_or("")));
    if (closed != 0) return fail("writing the archive failed (" + std::to_string(closed) + ")");
    // One failed path is enough to keep the archive from being committed.
    if (exit_status != 0) return fail(parsed.positional[0] + " was not written");
    return out.commit() ? 0 : fail(out.problem());
}

int run_gzip(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage(gzip_usage);
    // A handle below 1 means the open failed.
    const int in = host::file_open(text(args[0]), host::file_mode::stream, host::file_access::read,
                                   host::file_lock::shared);
    if (in < 1) return fail("cannot open " + args[0]);
    output_file out(args[1], output_writer::library);
    if (!out.problem().empty()) {
        host::file_close(in);
        return fail(out.problem());
    }
    archive::n_zlib zlib;
    const std::uint32_t gzfile = zlib.of_gzopen(out.staged_name(), u"wb");
    if (gzfile == 0) {
        host::file_close(in);
        return 1;
    }
    host::blob piece;
    long count;
    bool written = true;
    // file_read fills `piece` and returns its length. The loop stops at end of input (0), on a
    // read error (negative) or when gzwrite takes fewer bytes than were read. `count` is always
    // set, because `written` starts true.
    while (written && (count = host::file_read(in, piece)) > 0)
        written = zlib.of_gzwrite(gzfile, piece) == count;
    host::file_close(in);
    // The gz file is closed on every path, so its close result is known before any error is
    // reported. A read error is reported before a write error.
    const int closed = zlib.of_gzclose(gzfile);
    if (count < 0) return fail("cannot read " + args[0]);
    if (!written || closed != 0) return fail("cannot write " + args[1]);
    return out.commit() ? 0 : fail(out.problem());
}

int run_gunzip(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage(gunzip_usage);
    // zlib would pass anything that is not gzip data through unchanged.
    host::blob start;
    const int probe = host::file_open(text(args[0]), host::file_mode::stream,
                                      host::file_access::read, host::file_lock::shared);
    if (probe < 1) return fail("cannot open " + args[0]);
    // Only the first piece is read, to check for the two gzip magic bytes 0x1f 0x8b. A file
    // shorter than two bytes is rejected.
    const long count = host::file_read(probe, start);
    host::file_close(probe);
    if (count < 2 || start.data()[0] != 0x1f || start.data()[1] != 0x8b)
        return fail(args[0] + " is not in gzip format");

    // Streamed in pieces rather than through of_gzread, which holds the whole content in
    // memory: a file of any size unpacks in little memory, and fresh memory is slow to touch.
    archive::n_zlib zlib;
    output_file out(args[1], output_writer::command);
    if (!out.problem().empty()) return fail(out.problem());
    // Mode "rb" opens the gzip file for reading.
    const std::uint32_t in = zlib.of_gzopen(text(args[0]), u"rb");
    if (in == 0) return 1;
    host::blob piece{std::vector<std::uint8_t>(piece_size)};
    int read;
    bool written = true;
    // The read call returns the number of bytes unpacked into `piece`, 0 at the end and a negative
    // value on damaged or cut-short data. A full piece is written as it is, and a shorter one is
    // cut to its `read` bytes.
    while (written && (read = archive::bindings::gzread(in, piece, piece_size)) > 0)
        written = out.write(read == static_cast<int>(piece_size) ? piece : piece.mid(1, read));
    zlib.of_gzclose(in);
    if (read < 0) return fail(args[0] + " is corrupt or cut short");
    // When a write failed, the problem `out` recorded is the one reported.
    return written && out.commit() ? 0 : fail(out.problem());
}

// The whole output of compress and uncompress, made only once the result is known.
int write_output(const std::string& name, const host::blob& data) {
    // Nothing is created until the whole result is in memory, so a failed compress or uncompress
    // leaves no output.
    output_file out(name, output_writer::command);
    return out.write(data) && out.commit() ? 0 : fail(out.problem());
}

int run_compress(const std::vector<std::string>& args) {
    const options parsed = parse(args, {"--level"});
    if (!parsed.valid || parsed.positional.size() != 2) return usage(compress_usage);
    std::optional<unsigned long> level;
    if (const auto given = option(parsed, "--level")) {
        // Any whole number up to 0xFFFFFFFF passes here. A non-number is treated as a usage
        // mistake, with status 2.
        level = number(*given);
        if (!level) return usage(compress_usage);
    }
    host::blob source;
    if (!read_whole(parsed.positional[0], source))
        return fail("cannot read " + parsed.positional[0]);
    archive::n_zlib zlib;
    host::blob packed;
    // Without --level, of_compress is used with its own default level.
    const bool done = level ? zlib.of_compress2(source, packed, static_cast<std::uint32_t>(*level))
                            : zlib.of_compress(source, packed);
    // The class reports its own failure, so the tool only returns 1.
    if (!done) return 1;
    return write_output(parsed.positional[1], packed);
}

int run_uncompress(const std::vector<std::string>& args) {
    if (args.size() != 3) return usage(uncompress_usage);
    // SIZE is passed to of_uncompress as a uint32, which the range check in `number` keeps exact.
    const auto size = number(args[2]);
    if (!size) return usage(uncompress_usage);
    host::blob source;
    if (!read_whole(args[0], source)) return fail("cannot read " + args[0]);
    archive::n_zlib zlib;
    host::blob data;
    if (!zlib.of_uncompress(source, static_cast<std::uint32_t>(*size), data)) return 1;
    return write_output(args[1], data);
}

// Each command name is paired with its usage text and its run function.
const registration zip_command{{"zip", zip_usage, run_zip}};
const registration gzip_command{{"gzip", gzip_usage, run_gzip}};
const registration gunzip_command{{"gunzip", gunzip_usage, run_gunzip}};
const registration compress_command{{"compress", compress_usage, run_compress}};
const registration uncompress_command{{"uncompress", uncompress_usage, run_uncompress}};

}  // namespace
}  // namespace tools
