// drovak-tool list, extract and crc: the reading side of n_zlib from the command line. The
// class's message boxes go to stderr; the exit status is 0 only when everything worked.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "host/file.h"
#include "host/table.h"
#include "tools/tool_commands.h"
#include "transaction/folder_transaction.h"

namespace tools {
namespace {

constexpr const char* list_usage = "list ARCHIVE [--subdirs]";
constexpr const char* extract_usage =
    "extract ARCHIVE DIR [--password PW]   (all or nothing; files already holding their entry's "
    "bytes are left as they are)";
constexpr const char* recover_usage = "recover FOLDER";
constexpr const char* crc_usage = "crc FILE";

// The archive, opened once for everything that reads it; -1 when it cannot be, which the
// archive service then reports as an archive that cannot be opened.
int open_archive(const std::string& name) {
    // Callers close the handle only when it is 1 or more, the same test that treats anything less
    // as not open.
    return host::file_open(text(name), host::file_mode::stream, host::file_access::read,
                           host::file_lock::shared);
}

int list(const std::vector<std::string>& args) {
    // --subdirs is taken only as the second of exactly two arguments; any other shape prints the
    // usage.
    const bool subdirs = args.size() == 2 && args[1] == "--subdirs";
    if (args.size() != 1 && !subdirs) return usage(list_usage);
    const int file = open_archive(args[0]);
    archive::n_zlib zlib;
    // A zero handle means no archive was opened; every later step tests it.
    const std::uint32_t unzfile = zlib.open_archive_file(file);
    std::string listing;
    // The listing is built fully before the archive is closed and is printed only afterwards, so a
    // failed open prints nothing to stdout and exits 1.
    if (unzfile != 0) listing = host::to_utf8(zlib.directory_listing(unzfile, subdirs));
    if (unzfile != 0) zlib.of_unzclose(unzfile);
    if (file >= 1) host::file_close(file);
    if (unzfile == 0) return 1;
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

// Claims `folder` for one update (its lock, and what an interrupted one left there finished);
// null after a message saying why the folder cannot be changed now.
std::unique_ptr<transaction::folder_claim> take_folder(const std::string& folder) {
    auto claim = std::make_unique<transaction::folder_claim>(text(folder));
    // Only a held claim is handed back; unfinished falls through to explain why the recovery it
    // carries did not finish.
    switch (claim->state()) {
        case transaction::claim_state::held:
            return claim;
        case transaction::claim_state::taken_by_another:
            fail("another update of '" + folder + "' is running");
            return nullptr;
        case transaction::claim_state::cannot_lock:
            fail("cannot lock '" + folder +
                 "' for an update (is it a folder that can be written?)");
            return nullptr;
        case transaction::claim_state::unfinished:
            break;
    }
    const transaction::recovery_result& recovery = claim->recovery();
    switch (recovery.stop) {
        // none is grouped with cannot_finish_now, so an unfinished claim with no stated reason
        // still gets a message.
        case transaction::recovery_stop::none:
        case transaction::recovery_stop::cannot_finish_now:
            fail("an interrupted update of '" + folder +
                 "' cannot be finished now (a file in use, or a failing disk); nothing else was "
                 "done");
            break;
        case transaction::recovery_stop::damaged:
            fail("the journal of an interrupted update of '" + folder +
                 "' is damaged or does not match the files there; nothing was changed, and its "
                 "hidden .drovak- files are kept");
            break;
        case transaction::recovery_stop::foreign:
            fail("the interrupted update of '" + folder + "' was left by the user '" +
                 host::to_utf8(recovery.owner) +
                 "'; only that user can finish it, and nothing was changed");
            break;
    }
    // Every path past the first switch returns null, so a caller never gets a claim over an
    // unfinished folder.
    return nullptr;
}

int extract(const std::vector<std::string>& args) {
    const bool with_password = args.size() == 4 && args[2] == "--password";
    if (args.size() != 2 && !with_password) return usage(extract_usage);
    const int file = open_archive(args[0]);
    archive::extraction_outcome outcome = archive::extraction_outcome::failed;
    // The claim lives to the end of this block, so the folder stays claimed for the whole
    // extraction; when it cannot be taken, the outcome stays failed.
    if (const auto claim = take_folder(args[1])) {
        archive::n_zlib zlib;
        if (with_password) zlib.of_setpassword(text(args[3]));
        host::table rows(&archive::d_zipdirectory());
        outcome = archive::extract_archive(zlib, file, rows, text(args[1]));
        if (outcome == archive::extraction_outcome::unfinished)
            fail("the extraction into '" + args[1] +
                 "' could be neither finished nor undone; the next extract or recover into it "
                 "finishes it");
    }
    if (file >= 1) host::file_close(file);
    // unfinished, like failed, exits 1; only extracted gives 0.
    return outcome == archive::extraction_outcome::extracted ? 0 : 1;
}

int recover(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage(recover_usage);
    const auto claim = take_folder(args[0]);
    if (!claim) return 1;
    const transaction::recovery_result& recovery = claim->recovery();
    // recover does no work of its own: it reports the recovery the claim carries, and an undone
    // update still exits 0.
    if (!recovery.found_journal)
        std::printf("nothing to recover in '%s'\n", args[0].c_str());
    else if (recovery.outcome == transaction::change_outcome::done)
        std::printf("finished the interrupted update of '%s'\n", args[0].c_str());
    else
        std::printf("undid the interrupted update of '%s'\n", args[0].c_str());
    return 0;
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
    // The CRC is printed as eight lowercase hex digits, zero-padded.
    std::printf("%08x\n", value);
    return 0;
}

// Each registration adds its command to the table that drovak-tool searches by name; the same
// usage string appears in the help listing and is passed to usage when the arguments are wrong.
const registration list_command{{"list", list_usage, list}};
const registration extract_command{{"extract", extract_usage, extract}};
const registration recover_command{{"recover", recover_usage, recover}};
const registration crc_command{{"crc", crc_usage, crc}};

}  // namespace
}  // namespace tools
