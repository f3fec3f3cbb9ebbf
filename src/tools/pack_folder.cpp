/*
 * Collects the files that a pack command archives by walking a folder depth-first in sorted name
 * order. Each regular file becomes a pack_input whose entry name is its path below the root,
 * joined with slashes. folder_walk holds the state of one walk: the resolved names to skip, the
 * lower-cased base names already taken, and the result, whose problem holds the first refusal.
 * Every check fails through refuse, which stops the whole walk at once, so take returns either the
 * full list or a problem with the files gathered before it. files_to_pack adds checks on the root
 * itself and on an empty result.
 */
#include "tools/pack_folder.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>

#include "host/file.h"
#include "tools/tool_commands.h"
#include "transaction/portable_name.h"

namespace tools {
namespace {

// Execute bits for owner, group and others; any one of them set marks the entry executable.
constexpr int any_execute = 0111;

std::string shown(const host::ustring& text) {
    return host::to_codepage(text);
}

// The file's modification time as a DOS time and date in local time, within the years the
// format holds.
void set_dos_time(archive::pack_input& input) {
    std::error_code error;
    const auto written =
        std::filesystem::last_write_time(host::file_system_path(input.file), error);
    if (error) return;
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    const std::tm* local = std::localtime(&seconds);
    if (!local) return;
    // Years outside the DOS range are clamped, not wrapped: a file from 1975 gets 1980 and one
    // from 2150 gets 2107, since the year has seven bits counted from 1980.
    const int year = std::clamp(local->tm_year + 1900, 1980, 2107);
    input.dos_date =
        static_cast<std::uint16_t>((year - 1980) << 9 | (local->tm_mon + 1) << 5 | local->tm_mday);
    // Seconds are kept in two-second steps: 14:30:59 packs as 14<<11 | 30<<5 | 29.
    input.dos_time =
        static_cast<std::uint16_t>(local->tm_hour << 11 | local->tm_min << 5 | local->tm_sec / 2);
}

class folder_walk {
  public:
    // Names to leave out are resolved once here so they compare with each file's resolved name; a
    // name that does not resolve is dropped.
    folder_walk(file_times times, const std::vector<host::ustring>& left_out) : times_(times) {
        for (const host::ustring& name : left_out)
            if (const host::ustring resolved = host::file_resolved_name(name); !resolved.empty())
                left_out_.push_back(resolved);
    }

    // Takes the files of `folder`, whose entries are named `prefix` + their names.
    bool walk(const host::ustring& folder, const host::ustring& prefix) {
        const auto names = host::folder_names(folder);
        if (!names) return refuse("cannot read the folder " + shown(folder));
        std::vector<host::ustring> sorted = *names;
        std::sort(sorted.begin(), sorted.end());
        for (const host::ustring& name : sorted) {
            const host::ustring path = folder + u"\\" + name;
            const host::ustring entry = prefix + name;
            const host::file_facts facts = host::file_examine(path);
            if (facts.symlink)
                return refuse(shown(entry) + " is a symbolic link, which is not packed");
            if (facts.kind == host::file_kind::folder) {
                if (!name_can_be_extracted(name, entry) || !walk(path, entry + u"/")) return false;
                continue;
            }
            if (facts.kind != host::file_kind::regular)
                return refuse(shown(entry) + " is not a regular file");
            // Left-out files are skipped only after the link and kind checks, matched by their
            // resolved name, the same form the constructor stored.
            if (std::find(left_out_.begin(), left_out_.end(), host::file_resolved_name(path)) !=
                left_out_.end())
                continue;
            if (!name_can_be_extracted(name, entry) || !one_file_of_its_name(name, entry))
                return false;
            const std::int64_t size = host::file_length(path);
            if (size < 0) return refuse("cannot read " + shown(entry));
            archive::pack_input input;
            input.file = path;
            input.name = entry;
            input.size = static_cast<std::uint64_t>(size);
            input.executable = (facts.permissions & any_execute) != 0;
            if (times_ == file_times::kept) set_dos_time(input);
            result_.files.push_back(std::move(input));
        }
        return true;
    }

    folder_files take() { return std::move(result_); }
    bool refuse(const std::string& problem) {
        result_.problem = problem;
        return false;
    }

  private:
    bool name_can_be_extracted(const host::ustring& name, const host::ustring& entry) {
        const host::ustring problem = transaction::portable_name_problem(name, name);
        return problem.empty() ||
               refuse(shown(entry) + " is refused: " + shown(name) + " " + shown(problem));
    }

    bool one_file_of_its_name(const host::ustring& name, const host::ustring& entry) {
        // Keyed by the lower-cased base name only, so a/Read.me and b/README.ME collide even in
        // different folders; the message names the first entry recorded.
        const auto [found, fresh] = by_name_.emplace(host::lower(name), entry);
        return fresh || refuse(shown(found->second) + " and " + shown(entry) +
                               " would be extracted to one file: the updater extracts every "
                               "entry into one folder");
    }

    file_times times_;
    std::vector<host::ustring> left_out_;
    std::map<host::ustring, host::ustring> by_name_;
    folder_files result_;
};

}  // namespace

folder_files files_to_pack(const std::string& folder, file_times times,
                           const std::vector<host::ustring>& left_out) {
    folder_walk walk(times, left_out);
    const host::ustring root = text(folder);
    if (host::file_examine(root).kind != host::file_kind::folder) {
        walk.refuse(folder + " is not a folder");
        return walk.take();
    }
    if (walk.walk(root, u"")) {
        folder_files found = walk.take();
        if (found.files.empty()) found.problem = folder + " holds no file to pack";
        return found;
    }
    return walk.take();
}

}  // namespace tools
