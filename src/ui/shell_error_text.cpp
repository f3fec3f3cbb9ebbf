/*
 * Maps a shell failure code to the text shown to the user. It searches a fixed table of twelve
 * codes, some with Spanish texts and some with English ones, and falls back to a generic
 * unknown-error text.
 */
#include "ui/shell_error_text.h"

#include <array>
#include <utility>

namespace ui {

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
    // This is a linear search, and each code appears once, so the first match is the only one.
    for (const auto& [known, text] : texts)
        if (known == code) return text;
    return u"Error desconocido";
}

}  // namespace ui
