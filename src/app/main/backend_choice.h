#pragma once

namespace app {
// Installs the GUI backend that fits the environment: DROVAK_HOST=qt|terminal forces one;
// otherwise Qt when a display exists (DISPLAY or WAYLAND_DISPLAY), the terminal backend if not.
void install_backend_for_environment();
}  // namespace app
