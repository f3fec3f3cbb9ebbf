// Built when the Qt backend is not: the terminal backend serves every start.
#include "app/main/backend_choice.h"

namespace app {
void install_backend_for_environment(int& argc, char** argv) {
    (void)argc;
    (void)argv;
}
}  // namespace app
