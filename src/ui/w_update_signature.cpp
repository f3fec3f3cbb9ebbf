// w_update::wf_firma: an update is extracted only when the session trusts it (its signature
// good for the updater's key, and for this update); otherwise the box says why not.

#include <atomic>

#include "host/background_work.h"
#include "host/message_box.h"
#include "ui/w_update.h"

namespace ui {
namespace {

// What the user reads when a signature does not hold.
host::ustring_view refusal_text(update::trust_verdict verdict) {
    using update::trust_verdict;
    // The verdicts good, cancelled and bad_signature have no text of their own; they, and any
    // value the switch does not list, fall through to the generic text at the end.
    switch (verdict) {
        case trust_verdict::not_signed:
            return u"Error Actualizando. La Actualización no está Firmada. Intente mas Tarde";
        case trust_verdict::other_key:
            return u"Error Actualizando. La Actualización está Firmada con otra Clave. Intente "
                   u"mas Tarde";
        case trust_verdict::altered_comment:
            return u"Error Actualizando. El Comentario Firmado de la Actualización fue Alterado. "
                   u"Intente mas Tarde";
        case trust_verdict::unreadable_archive:
            return u"Error Actualizando. Archivo Dañado. Intente mas Tarde";
        case trust_verdict::no_timestamp:
            return u"Error Actualizando. La Actualización no tiene Fecha Firmada. Intente mas "
                   u"Tarde";
        case trust_verdict::older:
            return u"Error Actualizando. La Actualización es Anterior a la Instalada. Intente mas "
                   u"Tarde";
        case trust_verdict::other_version:
            return u"Error Actualizando. La Actualización Firmada es de otra Versión. Intente mas "
                   u"Tarde";
        case trust_verdict::bad_signature:
        case trust_verdict::good:
        case trust_verdict::cancelled:
            break;
    }
    return u"Error Actualizando. La Firma de la Actualización no es Válida. Intente mas Tarde";
}

}  // namespace

std::int16_t w_update::wf_firma() {
    // The same flag goes to both run_while_answering and session_->trust, which share it by
    // reference.
    std::atomic<bool> l_closed{false};
    // Starting as cancelled means that if the lambda never stores a verdict, the function returns
    // -1 without showing any box.
    update::trust_verdict l_verdict = update::trust_verdict::cancelled;
    host::run_while_answering([&] { l_verdict = session_->trust(l_closed); }, l_closed);
    // The result is 1 when trusted, -1 when cancelled with nothing shown, and 0 after the box
    // explains the refusal.
    if (l_verdict == update::trust_verdict::good) return 1;
    if (l_verdict == update::trust_verdict::cancelled) return -1;
    host::message_box(u"Aviso", refusal_text(l_verdict), host::icon::exclamation);
    return 0;
}

}  // namespace ui
