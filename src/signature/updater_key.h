#pragma once
// The key that updates must be signed with. A build may carry one (the CMake variable
// DROVAK_UPDATE_PUBLIC_KEY, a public-key line); otherwise a publisher ships it as the key file
// drovak.pub in the program's own folder. A key that is there but bad is never taken for no
// key: the caller sees `malformed` or `unreadable` and must refuse to update.

#include <string_view>

#include "host/text.h"
#include "signature/public_key.h"

namespace signature {

enum class key_origin { none, embedded, program_folder };

struct updater_key_result {
    key_status status = key_status::absent;
    key_origin origin = key_origin::none;
    public_key key;      // when found
    host::ustring file;  // the key file looked at, when the key is not the built-in one
};

inline constexpr host::ustring_view updater_key_file_name = u"drovak.pub";

// The line built into this program, empty when none.
std::string_view embedded_key_line();
// The key from `embedded_line` when it is not empty, else from drovak.pub in `folder`. An
// empty `folder` (the program's folder could not be found) makes the key unreadable.
updater_key_result updater_key_from(std::string_view embedded_line, host::ustring_view folder);
// The updater's key: the built-in one, else drovak.pub beside the running program.
updater_key_result updater_key();

}  // namespace signature
