#pragma once
// The bytes of the update archive, fetched as few as can be. A download that an earlier run
// left unfinished goes on where it stopped; an installation whose previous archive is kept
// fetches only what changed since and copies the rest from it; and whatever of that does not
// hold ends in one whole download, of which the user sees nothing more than of any download.

#include <cstdint>
#include <functional>
#include <optional>

#include "host/text.h"
#include "http/n_winhttp.h"
#include "signature/public_key.h"
#include "signature/verification.h"
#include "update/fetch/partial_download.h"

namespace update {

// The options of one transfer (progress and cancel), made anew for each.
using transfer_options = std::function<http::download_options()>;

// The archive at `url` fetched into the open file `file` for the installation in `folder`:
// `partial` resumed; else, with a previous archive of the installation, only what changed,
// checked quietly (its structure, and its signature with `key` when there is one: the result
// in `checked`); else, or when that does not hold, the whole archive once. The archive's
// length, or 0 when the fetch failed or was stopped (`http` tells why).
std::uint64_t fetch_archive(http::n_winhttp& http, host::ustring_view url, int file,
                            host::ustring_view folder,
                            const std::optional<partial_download>& partial,
                            const signature::public_key* key, const transfer_options& options,
                            std::optional<signature::signature_result>& checked);

}  // namespace update
