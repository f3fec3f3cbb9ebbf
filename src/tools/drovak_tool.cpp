// drovak-tool: the service classes from the command line. Each command lives in its own
// file and registers itself in the table of tool_commands.h.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "host/program_start.h"
#include "tools/tool_commands.h"

namespace {

void print_usage(std::FILE* to) {
    std::fputs(
        "usage: drovak-tool COMMAND [ARGUMENTS]\n"
        "       drovak-tool --help | -h | --version\n"
        "commands:\n",
        to);
    for (const auto& command : tools::commands()) std::fprintf(to, "  %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The commands take their arguments in the code page, the form main's argv has on POSIX.
    std::vector<std::string> args;
    for (const host::ustring& argument : host::start_program(argc, argv))
        args.push_back(host::to_codepage(argument));
    if (args.empty()) {
        print_usage(stderr);
        return 2;
    }
    // Asked for, the usage is the answer and goes to stdout; without a command it is a mistake.
    if (args[0] == "--help" || args[0] == "-h") {
        print_usage(stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("drovak-tool %s\n", DROVAK_VERSION);
        return 0;
    }
    for (const auto& command : tools::commands()) {
        if (args[0] == command.name) {
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "drovak-tool: unknown command '%s'\n", args[0].c_str());
    return 2;
}
