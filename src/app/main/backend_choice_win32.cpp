// Built for Windows: the native window, unless DROVAK_HOST=terminal asks for the terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main/backend_choice.h"
#include "host/win32/win32_backend.h"

namespace app {

void install_backend_for_environment(int& argc, char** argv) {
    (void)argc;
    (void)argv;
    const char* forced = std::getenv("DROVAK_HOST");
    if (forced && std::strcmp(forced, "terminal") == 0) return;
    auto native = host::win32::win32_backend::start();
    if (!native) {
        std::fputs("drovak: no window can be made; the terminal shows the window\n", stderr);
        return;
    }
    host::install_backend(std::move(native));
}

}  // namespace app
