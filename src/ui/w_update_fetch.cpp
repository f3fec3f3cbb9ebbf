// w_update::fetch_archive: the bytes of the update archive, fetched as few as can be. A
// download that an earlier run left unfinished goes on where it stopped; an installation whose
// previous archive is kept fetches only what changed since and copies the rest from it; and
// whatever of that does not hold ends in one whole download, of which the user sees nothing
// more than of any download.

#include "archive/archive_structure.h"
#include "host/file.h"
#include "ui/delta_download.h"
#include "ui/previous_archive.h"
#include "ui/w_update.h"

namespace ui {

w_update::download_end w_update::fetch_archive(
    http::n_winhttp& an_http, host::ustring_view as_url, int ai_file, host::ustring_view as_temp,
    const std::optional<partial_download>& astr_partial, const signature::public_key* astr_key,
    std::optional<signature::signature_result>& astr_signature) {
    if (!astr_partial) {
        if (std::optional<previous_source> lstr_previous = open_previous_archive(is_default)) {
            delta_end l_delta;
            const download_end l_end = wf_bajar(
                [&](const http::download_options& astr_options) {
                    l_delta = download_delta(an_http, as_url, *lstr_previous, ai_file, astr_options,
                                             astr_key ? copies_check::none : copies_check::crc);
                    return l_delta.bytes;
                },
                as_temp);
            host::file_close(lstr_previous->file);
            if (l_end.closed || l_end.no_room) return l_end;
            if (l_delta.outcome == delta_outcome::downloaded) return l_end;
            // An assembled archive is taken when it is the new one: its structure reads as
            // the archive's, and its signature holds where updates are signed.
            if (l_delta.outcome == delta_outcome::assembled &&
                archive::structure_problem(ai_file).empty()) {
                if (astr_key == nullptr) return l_end;
                astr_signature = check_signature(as_url, ai_file, *astr_key);
                if (!astr_signature) return {0, true, false};
                if (astr_signature->check == signature::signature_check::good) return l_end;
                astr_signature.reset();
            }
            if (!host::file_set_length(ai_file, 0)) return {};
        }
    }
    return wf_bajar(
        [&](const http::download_options& astr_options) {
            http::download_options l_options = astr_options;
            if (astr_partial) {
                l_options.resume_from = astr_partial->length;
                l_options.if_range = astr_partial->validator;
            }
            return an_http.geturltofile(as_url, ai_file, l_options);
        },
        as_temp);
}

}  // namespace ui
