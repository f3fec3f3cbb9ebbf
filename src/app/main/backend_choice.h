#pragma once

namespace app {
// Installs the GUI backend that fits the environment: DROVAK_HOST=qt|terminal forces one;
// otherwise Qt when a display exists (DISPLAY or WAYLAND_DISPLAY), the terminal backend if not.
// The arguments go to the toolkit, which keeps them: pass main's own.
void install_backend_for_environment(int& argc, char** argv);
}  // namespace app
