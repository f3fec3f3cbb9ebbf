// w_update::wf_firma: an update is extracted only when its minisign signature, published
// beside the archive, is good for the updater's key.

#include <atomic>

#include "host/background_work.h"
#include "host/message_box.h"
#include "signature/verification.h"
#include "ui/w_update.h"

namespace ui {
namespace {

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
        case signature_check::legacy_too_large:
            return u"Error Actualizando. Firma sin Resumen para un Archivo tan Grande. Intente "
                   u"mas Tarde";
        case signature_check::bad_signature:
        case signature_check::good:
            break;
    }
    return u"Error Actualizando. La Firma de la Actualización no es Válida. Intente mas Tarde";
}

}  // namespace

std::int16_t w_update::wf_firma(host::ustring_view as_url, int ai_archivo,
                                const signature::public_key& astr_key) {
    std::atomic<bool> l_closed{false};
    signature::signature_check l_check = signature::signature_check::missing_signature;
    host::run_while_answering(
        [&] {
            // Small: fetched whole into memory. A failed fetch (no server, empty answer) is
            // a missing signature.
            http::n_winhttp ln_http;
            host::blob lblob_signature;
            if (ln_http.geturl(host::ustring(as_url) + u".minisig", lblob_signature) == 0) return;
            if (l_closed) return;
            l_check = signature::verify_signature_text(ai_archivo, lblob_signature, astr_key).check;
        },
        l_closed);
    if (l_closed) return -1;
    if (l_check == signature::signature_check::good) return 1;
    host::message_box(u"Aviso", refusal_text(l_check), host::icon::exclamation);
    return 0;
}

}  // namespace ui
