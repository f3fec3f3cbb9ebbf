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
#include "update/fetch/archive_end.h"
#include "update/fetch/arrival.h"
#include "update/fetch/partial_download.h"

namespace update {

// The options of one transfer (progress and cancel), made anew for each.
using transfer_options = std::function<http::download_options()>;

// Those who work on a whole download while it arrives: `bytes` is told of every piece written
// from the archive's start on, and `end_known`, where the server answers ranges, gets the
// archive's end once it is in the file, before the body is fetched (it may read the file
// then, but not keep anything of it but what `bytes` vouches for).
struct arrival_watch {
    arrival* bytes = nullptr;
    std::function<void(const archive_end&)> end_known;
};

// The archive at `url` fetched into the open file `file` for the installation in `folder`:
// `partial` resumed; else, with a previous archive of the installation, only what changed,
// checked quietly (its structure, and its signature with `key` when there is one: the result
// in `checked`); else, or when that does not hold, the whole archive once. The archive's
// length, or 0 when the fetch failed or was stopped (`http` tells why). A whole download is
// watched by `watch`.
std::uint64_t fetch_archive(http::n_winhttp& http, host::ustring_view url, int file,
                            host::ustring_view folder,
                            const std::optional<partial_download>& partial,
                            const signature::public_key* key, const transfer_options& options,
                            std::optional<signature::signature_result>& checked,
                            const arrival_watch& watch = {});

}  // namespace update
