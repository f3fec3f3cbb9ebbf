// drovak-tool list, extract and crc: the reading side of n_zlib from the command line. The
// class's message boxes go to stderr; the exit status is 0 only when everything worked.

#include <cstdio>
#include <string>
#include <vector>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "host/file.h"
#include "host/table.h"
#include "tools/tool_commands.h"

namespace tools {
namespace {

constexpr const char* list_usage = "list ARCHIVE [--subdirs]";
constexpr const char* extract_usage = "extract ARCHIVE DIR [--password PW]";
constexpr const char* crc_usage = "crc FILE";

int list(const std::vector<std::string>& args) {
    const bool subdirs = args.size() == 2 && args[1] == "--subdirs";
    if (args.size() != 1 && !subdirs) return usage(list_usage);
    archive::n_zlib zlib;
    const std::uint32_t unzfile = zlib.of_unzopen(text(args[0]));
    if (unzfile == 0) return 1;
    zlib.of_unzclose(unzfile);
    const std::string listing = host::to_utf8(zlib.of_directory(text(args[0]), subdirs));
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

int extract(const std::vector<std::string>& args) {
    const bool with_password = args.size() == 4 && args[2] == "--password";
    if (args.size() != 2 && !with_password) return usage(extract_usage);
    archive::n_zlib zlib;
    if (with_password) zlib.of_setpassword(text(args[3]));
    host::table rows(&archive::d_zipdirectory());
    return archive::extract_archive(zlib, text(args[0]), rows, text(args[1])) ? 0 : 1;
}

int crc(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage(crc_usage);
    archive::n_zlib zlib;
    const host::ustring name = text(args[0]);
    const std::uint32_t value = zlib.of_getfilecrc(name);
    // 0 is also the CRC of an empty file; only a file that is not one is an error.
    if (value == 0 && host::file_length(name) != 0) {
        std::fprintf(stderr, "drovak-tool: cannot read '%s'\n", args[0].c_str());
        return 1;
    }
    std::printf("%08x\n", value);
    return 0;
}

const registration list_command{{"list", list_usage, list}};
const registration extract_command{{"extract", extract_usage, extract}};
const registration crc_command{{"crc", crc_usage, crc}};

}  // namespace
}  // namespace tools
