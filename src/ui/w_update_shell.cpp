// w_update::wf_ejecutar: hands a file, program or address to the shell.

#include <string>

#include "host/message_box.h"
#include "platform/shell32.h"
#include "ui/shell_error_text.h"
#include "ui/w_update.h"

namespace ui {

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
