// w_update::wf_ejecutar: hands a file, program or address to the shell.

#include <array>
#include <utility>

#include "host/message_box.h"
#include "platform/shell32.h"
#include "ui/w_update.h"

namespace ui {
namespace {

// The shell's failure codes and what the user is told about them.
host::ustring_view shell_error_text(std::intptr_t code) {
    static constexpr std::array<std::pair<std::intptr_t, const char16_t*>, 12> texts{{
        {2, u"Fichero no encontrado"},
        {3, u"Ruta no encontrada"},
        {5, u"Acceso denegado"},
        {8, u"Fuera de memoria"},
        {11, u"Invalid EXE file or error in EXE image"},
        {26, u"A sharing violation occurred"},
        {27, u"Asociación a fichero no válida o incompleta"},
        {28, u"DDE Time out"},
        {29, u"DDE transaction failed"},
        {30, u"DDE busy"},
        {31, u"No existe ninguna asociación a la extensión del fichero"},
        {32, u"DLL no encontrada"},
    }};
    for (const auto& [known, text] : texts)
        if (known == code) return text;
    return u"Error desconocido";
}

}  // namespace

std::int16_t w_update::wf_ejecutar(host::ustring_view comando) {
    constexpr std::int32_t sw_showmaximized = 3;
    const host::ustring file(comando);
    // Default verb, no parameters, the current directory.
    const std::intptr_t result = platform::ShellExecuteW(view_ ? view_->handle() : 0, nullptr,
                                                         &file, nullptr, nullptr, sw_showmaximized);
    if (result > 32) return 1;
    host::message_box(u"Error..." + host::from_ascii(std::to_string(result)),
                      shell_error_text(result), host::icon::information);
    return -1;
}

}  // namespace ui
