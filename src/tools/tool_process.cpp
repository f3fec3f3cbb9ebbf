// drovak-tool run, shellrun and shellcmd: n_runandwait from the command line.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "process/n_runandwait.h"
#include "tools/tool_commands.h"

namespace tools {
namespace {

// timeout_seconds is null unless --timeout was given; positional keeps the remaining arguments in
// their order.
struct wait_options {
    std::optional<double> timeout_seconds;
    bool terminate = false;
    std::vector<std::string> positional;
};

// Splits --timeout SECONDS and --terminate from the other arguments; null after a mistake,
// which has been reported on stderr.
std::optional<wait_options> parse_wait_options(const std::vector<std::string>& args) {
    wait_options parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Options may stand anywhere among the positionals; a repeated --timeout keeps its last
        // value.
        if (args[i] == "--terminate") {
            parsed.terminate = true;
        } else if (args[i] == "--timeout") {
            if (i + 1 == args.size()) {
                std::fputs("drovak-tool: --timeout needs a number of seconds\n", stderr);
                return std::nullopt;
            }
            const std::string& text = args[++i];
            char* end = nullptr;
            // strtod must consume the whole text and give a finite value: "1.5" and "2e1" pass,
            // while "5s", "" and "inf" fail.
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(seconds)) {
                std::fprintf(stderr, "drovak-tool: '%s' is not a number of seconds\n",
                             text.c_str());
                return std::nullopt;
            }
            parsed.timeout_seconds = seconds;
        } else {
            parsed.positional.push_back(args[i]);
        }
    }
    return parsed;
}

// Prints the result; a result of -1 means that nothing could be started.
int report(std::int32_t result, const std::string& what) {
    // The result is printed even when it is -1, so stdout always gets one line; only -1 makes the
    // exit status 1.
    std::printf("%d\n", result);
    if (result != -1) return 0;
    std::fprintf(stderr, "drovak-tool: could not start %s\n", what.c_str());
    return 1;
}

constexpr const char* run_usage = "run [--timeout SECONDS] [--terminate] COMMANDLINE";
constexpr const char* shellrun_usage = "shellrun FILE [VERB] [--timeout SECONDS] [--terminate]";
constexpr const char* shellcmd_usage = "shellcmd FILE [VERB]";

const registration run_command{
    {"run", run_usage, [](const std::vector<std::string>& args) {
         const auto options = parse_wait_options(args);
         // The whole command line must arrive as one argument, quoted for the invoking shell.
         if (!options || options->positional.size() != 1) return usage(run_usage);
         process::n_runandwait launcher;
         launcher.of_set_options(options->terminate, options->timeout_seconds.value_or(0));
         const std::string& commandline = options->positional[0];
         return report(launcher.of_run(host::from_codepage(commandline),
                                       process::n_runandwait::sw_shownormal),
                       commandline);
     }}};

const registration shellrun_command{
    {"shellrun", shellrun_usage, [](const std::vector<std::string>& args) {
         const auto options = parse_wait_options(args);
         // One or two positionals are allowed: FILE and an optional VERB, which becomes "" when
         // absent.
         if (!options || options->positional.empty() || options->positional.size() > 2)
             return usage(shellrun_usage);
         process::n_runandwait launcher;
         launcher.of_set_options(options->terminate, options->timeout_seconds.value_or(0));
         const std::string& file = options->positional[0];
         const std::string verb = options->positional.size() == 2 ? options->positional[1] : "";
         return report(launcher.of_shellrun(host::from_codepage(file), host::from_codepage(verb),
                                            process::n_runandwait::sw_shownormal),
                       file);
     }}};

const registration shellcmd_command{
    {"shellcmd", shellcmd_usage, [](const std::vector<std::string>& args) {
         // shellcmd parses no options, so "--timeout" here counts as a positional.
         if (args.empty() || args.size() > 2) return usage(shellcmd_usage);
         process::n_runandwait launcher;
         const host::ustring command = launcher.of_get_shellexecute(
             host::from_codepage(args[0]), host::from_codepage(args.size() == 2 ? args[1] : ""));
         if (command.empty()) return 1;  // the message box has said why
         // The command found for the file and verb is printed in the locale's encoding.
         std::printf("%s\n", host::to_codepage(command).c_str());
         return 0;
     }}};

}  // namespace
}  // namespace tools
