#include "tools/tool_commands.h"

namespace tools {
std::vector<command>& commands() {
    static std::vector<command> list;
    return list;
}
}  // namespace tools
