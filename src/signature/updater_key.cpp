/*
 * Finds the key that updates are checked with. A non-empty built-in key line is parsed and settles
 * the answer on its own, either found or malformed. Otherwise the key file beside the program is
 * loaded and its status passed on. The origin becomes none only when that file is absent.
 */
#include "signature/updater_key.h"

#include "host/program_location.h"

namespace signature {

std::string_view embedded_key_line() {
    return DROVAK_UPDATE_PUBLIC_KEY;
}

updater_key_result updater_key_from(std::string_view embedded_line, host::ustring_view folder) {
    updater_key_result result;
    if (!embedded_line.empty()) {
        result.origin = key_origin::embedded;
        const auto key = parse_public_key_line(embedded_line);
        result.status = key ? key_status::found : key_status::malformed;
        if (key) result.key = *key;
        return result;
    }
    result.origin = key_origin::program_folder;
    // Not knowing where to look is not knowing that there is no key.
    if (folder.empty()) {
        result.status = key_status::unreadable;
        return result;
    }
    result.file = host::ustring(folder);
    if (result.file.back() != u'\\' && result.file.back() != u'/') result.file += u'\\';
    result.file += updater_key_file_name;
    const key_result loaded = load_public_key_file(result.file);
    result.status = loaded.status;
    result.key = loaded.key;
    if (result.status == key_status::absent) result.origin = key_origin::none;
    return result;
}

updater_key_result updater_key() {
    return updater_key_from(embedded_key_line(), host::program_folder());
}

}  // namespace signature
