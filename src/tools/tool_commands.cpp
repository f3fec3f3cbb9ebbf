/*
 * Keeps the command list in a function-local static, so registrations in other files can add to it
 * during static initialization whatever their order, and prints the tool's usage and error
 * messages.
 */
#include "tools/tool_commands.h"

#include <cstdio>

namespace tools {
std::vector<command>& commands() {
    static std::vector<command> list;
    return list;
}

int usage(const char* line) {
    std::fprintf(stderr, "usage: drovak-tool %s\n", line);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "drovak-tool: %s\n", message.c_str());
    return 1;
}

host::ustring text(const std::string& argument) {
    return host::from_codepage(argument);
}
}  // namespace tools
