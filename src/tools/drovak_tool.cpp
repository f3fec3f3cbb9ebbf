// drovak-tool: the service classes from the command line. Each command lives in its own
// file and registers itself in the table of tool_commands.h.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "host/program_start.h"
#include "tools/tool_commands.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The commands take their arguments in the code page, the form main's argv has on POSIX.
    std::vector<std::string> args;
    for (const host::ustring& argument : host::start_program(argc, argv))
        args.push_back(host::to_codepage(argument));
    if (args.empty()) {
        std::fputs("usage: drovak-tool COMMAND [ARGUMENTS]\ncommands:\n", stderr);
        for (const auto& command : tools::commands()) std::fprintf(stderr, "  %s\n", command.usage);
        return 2;
    }
    for (const auto& command : tools::commands()) {
        if (args[0] == command.name) {
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "drovak-tool: unknown command '%s'\n", args[0].c_str());
    return 2;
}
