// w_update::wf_firma: an update is extracted only when its minisign signature, published
// beside the archive, is good for the updater's key, and when what the signature vouches for
// is this update: not an older one than the installation has, not one for another version.

#include <atomic>
#include <string>

#include "app/drovak.h"
#include "host/background_work.h"
#include "host/message_box.h"
#include "signature/minisign_lines.h"
#include "signature/verification.h"
#include "ui/w_update.h"

namespace ui {
namespace {

constexpr std::uint32_t error_file_too_large = 223;

void warn(host::ustring_view text) {
    host::message_box(u"Aviso", text, host::icon::exclamation);
}

// What the user reads when a signature does not hold.
host::ustring_view refusal_text(signature::signature_check check) {
    using signature::signature_check;
    switch (check) {
        case signature_check::missing_signature:
        case signature_check::malformed_signature:
            // A server without the signature answers with an error page, which is no
            // signature either.
            return u"Error Actualizando. La Actualización no está Firmada. Intente mas Tarde";
        case signature_check::other_key:
            return u"Error Actualizando. La Actualización está Firmada con otra Clave. Intente "
                   u"mas Tarde";
        case signature_check::bad_trusted_comment:
            return u"Error Actualizando. El Comentario Firmado de la Actualización fue Alterado. "
                   u"Intente mas Tarde";
        case signature_check::unreadable_archive:
            return u"Error Actualizando. Archivo Dañado. Intente mas Tarde";
        case signature_check::bad_signature:
        case signature_check::good:
            break;
    }
    return u"Error Actualizando. La Firma de la Actualización no es Válida. Intente mas Tarde";
}

}  // namespace

std::optional<signature::signature_result> w_update::check_signature(
    host::ustring_view as_url, int ai_archivo, const signature::public_key& astr_key) {
    std::atomic<bool> l_closed{false};
    signature::signature_result lstr_result;
    lstr_result.check = signature::signature_check::missing_signature;
    host::run_while_answering(
        [&] {
            // Small: fetched into memory, never more of it than a signature file can hold. A
            // failed fetch (no server, empty answer) is a missing signature; one that is too
            // long is no signature.
            http::n_winhttp ln_http;
            host::blob lblob_signature;
            if (ln_http.geturl(host::ustring(as_url) + u".minisig", lblob_signature,
                               signature::max_minisign_file) == 0) {
                if (ln_http.lasterrornum == error_file_too_large)
                    lstr_result.check = signature::signature_check::malformed_signature;
                return;
            }
            if (l_closed) return;
            lstr_result = signature::verify_signature_text(ai_archivo, lblob_signature, astr_key);
        },
        l_closed);
    if (l_closed) return std::nullopt;
    return lstr_result;
}

std::int16_t w_update::wf_firma(host::ustring_view as_url, int ai_archivo,
                                const signature::public_key& astr_key,
                                std::optional<std::uint64_t> aul_installed,
                                std::uint64_t& aul_signed) {
    const auto lstr_result = check_signature(as_url, ai_archivo, astr_key);
    if (!lstr_result) return -1;
    return judge_signature(*lstr_result, aul_installed, aul_signed);
}

std::int16_t w_update::judge_signature(const signature::signature_result& astr_result,
                                       std::optional<std::uint64_t> aul_installed,
                                       std::uint64_t& aul_signed) {
    if (astr_result.check != signature::signature_check::good) {
        warn(refusal_text(astr_result.check));
        return 0;
    }
    // A good signature of another update, replayed: an older one, or one for another version.
    const signature::trusted_fields& lstr_fields = astr_result.fields;
    if (!lstr_fields.timestamp) {
        warn(u"Error Actualizando. La Actualización no tiene Fecha Firmada. Intente mas Tarde");
        return 0;
    }
    if (aul_installed && *lstr_fields.timestamp < *aul_installed) {
        warn(u"Error Actualizando. La Actualización es Anterior a la Instalada. Intente mas Tarde");
        return 0;
    }
    const host::ustring ls_version = available_version(gs_archivo);
    for (const std::string& ls_signed : lstr_fields.versions) {
        if (host::from_utf8(ls_signed) != ls_version) {
            warn(
                u"Error Actualizando. La Actualización Firmada es de otra Versión. Intente mas "
                u"Tarde");
            return 0;
        }
    }
    aul_signed = *lstr_fields.timestamp;
    return 1;
}

}  // namespace ui
