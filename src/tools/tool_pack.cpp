// drovak-tool pack: the publisher's archive of a folder, the same bytes for the same files,
// with the unchanged entries of the previous version's archive copied so that deltas pay off,
// and optionally signed. The archive and its signature are written under temporary names and
// take their places only once both are complete and the signature checks out.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/reproducible_zip.h"
#include "archive/zip_catalog.h"
#include "host/file.h"
#include "tools/pack_folder.h"
#include "tools/pack_signing.h"
#include "tools/tool_commands.h"
#include "tools/tool_files.h"

namespace tools {
namespace {

constexpr const char* pack_usage =
    "pack FOLDER OUT.zip [--previous OLD.zip] [--level 0-9] [--keep-times] "
    "[--sign KEY.sec --version V]";
constexpr int default_level = 6;

// Filled by parse; sign is set only when both --sign and --version were given.
struct pack_options {
    std::string folder;
    std::string out;
    std::optional<std::string> previous;
    int level = default_level;
    file_times times = file_times::fixed;
    std::optional<signing> sign;
};

// Null after a usage mistake.
std::optional<pack_options> parse(const std::vector<std::string>& args) {
    pack_options options;
    std::vector<std::string> positional;
    std::optional<std::string> key, version, level;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool valued =
            arg == "--previous" || arg == "--level" || arg == "--sign" || arg == "--version";
        // A valued option as the last argument lacks its value, which is a usage mistake; a
        // repeated option keeps its last value.
        if (valued && i + 1 == args.size()) return std::nullopt;
        if (arg == "--previous") {
            options.previous = args[++i];
        } else if (arg == "--level") {
            level = args[++i];
        } else if (arg == "--sign") {
            key = args[++i];
        } else if (arg == "--version") {
            version = args[++i];
        } else if (arg == "--keep-times") {
            options.times = file_times::kept;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || key.has_value() != version.has_value()) return std::nullopt;
    if (level) {
        // The level must be one digit: "7" gives 7, while "10" or "-1" are usage mistakes.
        if (level->size() != 1 || (*level)[0] < '0' || (*level)[0] > '9') return std::nullopt;
        options.level = (*level)[0] - '0';
    }
    options.folder = positional[0];
    options.out = positional[1];
    if (key) options.sign = signing{*key, *version};
    return options;
}

// The previous archive, open, with its catalog.
class previous_archive {
  public:
    explicit previous_archive(const std::string& name) {
        // close(), which the destructor also calls, closes the handle; problem_ records why the
        // archive is unusable, and the caller must check it before get().
        archive_.file = host::file_open_existing(text(name), host::file_access::read);
        const std::int64_t size = archive_.file < 1 ? -1 : host::file_size(archive_.file);
        if (size < 0) {
            problem_ = "cannot read the previous archive " + name;
            return;
        }
        const int file = archive_.file;
        auto catalog = archive::read_catalog(
            [file](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
                return host::file_read_at(file, offset, out, length) == static_cast<long>(length);
            },
            static_cast<std::uint64_t>(size));
        if (!catalog) {
            problem_ = name + " is not a zip archive that can be read plainly";
            return;
        }
        archive_.catalog = std::move(*catalog);
    }
    ~previous_archive() { close(); }
    previous_archive(const previous_archive&) = delete;
    previous_archive& operator=(const previous_archive&) = delete;

    const std::string& problem() const { return problem_; }
    // Returns the address even when opening failed, so the pointer is meaningful only when
    // problem() is empty.
    const archive::pack_previous* get() const { return &archive_; }
    // Sets the handle to -1 after closing, so an explicit close followed by the destructor closes
    // only once.
    void close() {
        if (archive_.file >= 1) host::file_close(archive_.file);
        archive_.file = -1;
    }

  private:
    archive::pack_previous archive_;
    std::string problem_;
};

// The archive into `out`'s staged file; empty when written.
std::string write_archive(const output_file& out, std::vector<archive::pack_input> files,
                          const archive::pack_previous* previous, int level,
                          archive::pack_summary& summary) {
    // A library writer's staged file was closed by output_file, so it is reopened here by name.
    const int file = host::file_reopen_private(out.staged_name());
    if (file < 1) return "cannot write " + host::to_codepage(out.staged_name());
    archive::pack_settings settings;
    settings.level = level;
    // hardware_concurrency may return 0, hence at least one worker.
    settings.workers = std::max(1u, std::thread::hardware_concurrency());
    const archive::pack_outcome outcome =
        archive::write_reproducible_zip(file, std::move(files), previous, settings);
    const bool closed = host::file_close(file) == 1;
    // The writer's own problem takes precedence over a failed close; summary is filled only on
    // success.
    if (!outcome.problem.empty()) return host::to_codepage(outcome.problem);
    if (!closed) return "cannot write the archive";
    summary = outcome.summary;
    return {};
}

void report(const pack_options& options, const archive::pack_summary& summary) {
    std::printf("%s: %llu entries, %llu bytes\n", options.out.c_str(),
                static_cast<unsigned long long>(summary.entries),
                static_cast<unsigned long long>(summary.size));
    if (options.previous) {
        // The share of the new archive that a holder of the previous one still fetches: 250 of
        // 1000 bytes gives 25.0 %, and an empty archive gives 0 instead of dividing by zero.
        const double share = summary.size == 0 ? 0.0
                                               : 100.0 * static_cast<double>(summary.fetched) /
                                                     static_cast<double>(summary.size);
        std::printf("copied from %s: %llu entries; a user of it fetches %llu bytes (%.1f %%)\n",
                    options.previous->c_str(), static_cast<unsigned long long>(summary.copied),
                    static_cast<unsigned long long>(summary.fetched), share);
    }
    if (options.sign)
        std::printf("signed: %s.minisig, version %s\n", options.out.c_str(),
                    options.sign->version.c_str());
}

int run_pack(const std::vector<std::string>& args) {
    const auto options = parse(args);
    if (!options) return usage(pack_usage);
    // The version is checked before any output is prepared, so a bad version leaves nothing
    // staged.
    if (options->sign)
        if (const std::string problem = version_problem(options->sign->version); !problem.empty())
            return fail(problem);

    output_file out(options->out, output_writer::library);
    if (!out.problem().empty()) return fail(out.problem());
    // A sink such as "-" or a device has no final name, and the archive must be a regular file
    // renamed into place.
    if (out.final_name().empty())
        return fail(options->out + " is not a file that can be renamed into place");
    std::optional<output_file> signature;
    if (options->sign) {
        // The signature sits beside the archive as OUT.zip.minisig and is staged the same way.
        signature.emplace(options->out + ".minisig", output_writer::library);
        if (!signature->problem().empty()) return fail(signature->problem());
    }

    // The outputs and their staged files are excluded from the listing, so packing a folder that
    // contains OUT does not pack the output or its half-written stage.
    std::vector<host::ustring> left_out{out.final_name(), out.staged_name()};
    if (signature) {
        left_out.push_back(signature->final_name());
        left_out.push_back(signature->staged_name());
    }
    folder_files found = files_to_pack(options->folder, options->times, left_out);
    if (!found.problem.empty()) return fail(found.problem);

    std::optional<previous_archive> previous;
    if (options->previous) {
        previous.emplace(*options->previous);
        if (!previous->problem().empty()) return fail(previous->problem());
    }
    archive::pack_summary summary;
    const std::string problem = write_archive(
        out, std::move(found.files), previous ? previous->get() : nullptr, options->level, summary);
    if (previous) previous->close();  // the archive may take its place
    if (!problem.empty()) return fail(problem);

    // Signing reads the staged archive, so the signature covers exactly the bytes that commit
    // renames into place.
    if (signature) {
        const std::string signing_problem =
            sign_archive(out.staged_name(), signature->staged_name(), *options->sign);
        if (!signing_problem.empty()) return fail(signing_problem);
    }
    // The archive is committed before its signature; until here both stay staged, and any earlier
    // return lets the destructors delete the staged files.
    if (!out.commit()) return fail(out.problem());
    if (signature && !signature->commit()) return fail(signature->problem());
    report(*options, summary);
    return 0;
}

// The static registration adds pack to the command list before main runs.
const registration pack_command{{"pack", pack_usage, run_pack}};

}  // namespace
}  // namespace tools
