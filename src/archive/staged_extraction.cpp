#include "archive/staged_extraction.h"

#include <filesystem>
#include <random>

#include "host/file.h"
#include "host/message_box.h"
#include "platform/kernel32.h"

namespace archive {
namespace {

void output_error_box() {
    host::message_box(u"ZLib Error in of_ExtractFile", u"Unable to open the output file!",
                      host::icon::stop_sign);
}

bool plain_file_name(host::ustring_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(host::ustring_view(u"\\/\0", 3)) == host::ustring_view::npos;
}

host::ustring folder_of(host::ustring_view path) {
    const auto last = path.find_last_of(u"\\/");
    return last == host::ustring_view::npos ? host::ustring()
                                            : host::ustring(path.substr(0, last + 1));
}

// Moves `target` aside to a new name beside it; that name, or empty when it cannot be moved.
host::ustring move_aside(const host::ustring& target) {
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        host::ustring backup =
            folder_of(target) + u".drovak-" + host::from_ascii(suffix) + u".orig";
        if (platform::MoveFileExW(target, backup, 0)) return backup;
        if (platform::GetLastError() != platform::error_already_exists) break;
    }
    return {};
}

// The replaced file's permission bits pass to its successor, so an updated program stays
// executable. Where the system has no such bits this changes nothing; a failure here costs
// only the bits, never the update.
void keep_permissions(const host::ustring& replaced, const host::ustring& successor) {
    std::error_code ignored;
    const auto status = std::filesystem::status(host::native_path(replaced), ignored);
    if (!ignored)
        std::filesystem::permissions(host::native_path(successor), status.permissions(), ignored);
}

}  // namespace

staged_extraction::~staged_extraction() {
    discard_stages();
}

bool staged_extraction::stage(std::uint32_t unzfile, host::ustring_view folder,
                              host::ustring_view name, host::ustring_view nameinzip) {
    // Entries land flat in the folder: a name that would lead elsewhere is refused.
    if (!plain_file_name(name)) {
        output_error_box();
        return false;
    }
    const host::ustring target = host::ustring(folder) + u"\\" + host::ustring(name);
    host::ustring stage = zlib_.extract_to_stage(unzfile, target, nameinzip);
    if (stage.empty()) return false;
    staged_.push_back({std::move(stage), target});
    return true;
}

bool staged_extraction::move_into_place(const staged_file& file) {
    if (!replaced_.count(file.target)) {
        const platform::dword attributes = platform::GetFileAttributesW(file.target);
        replaced_target before;
        if (attributes != platform::invalid_file_attributes) {
            if (attributes & platform::file_attribute_directory) return false;
            before.backup = move_aside(file.target);
            if (before.backup.empty()) return false;
            keep_permissions(before.backup, file.stage);
        }
        replaced_.emplace(file.target, before);
    }
    return platform::MoveFileExW(file.stage, file.target, platform::movefile_replace_existing) != 0;
}

bool staged_extraction::commit() {
    for (; moved_ < staged_.size(); ++moved_) {
        if (!move_into_place(staged_[moved_])) {
            roll_back();
            discard_stages();
            output_error_box();
            return false;
        }
    }
    for (const auto& [target, before] : replaced_)
        if (!before.backup.empty()) platform::DeleteFileW(before.backup);
    return true;
}

void staged_extraction::roll_back() {
    for (const auto& [target, before] : replaced_) {
        if (before.backup.empty())
            platform::DeleteFileW(target);
        else
            platform::MoveFileExW(before.backup, target, platform::movefile_replace_existing);
    }
    replaced_.clear();
}

void staged_extraction::discard_stages() {
    // Stages already moved into place are no longer there.
    for (std::size_t i = moved_; i < staged_.size(); ++i) platform::DeleteFileW(staged_[i].stage);
    staged_.clear();
    moved_ = 0;
}

bool extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                    host::ustring_view folder) {
    staged_extraction batch(zlib);
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        if (!batch.stage(unzfile, folder, rows.get_item_string(row, u"name"),
                         rows.get_item_string(row, u"fullname")))
            return false;
    }
    return batch.commit();
}

}  // namespace archive
