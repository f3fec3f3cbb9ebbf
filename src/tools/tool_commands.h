#pragma once
// The commands of drovak-tool. A command file defines a static `tools::registration` that
// adds its entry; main dispatches on the first argument.

#include <functional>
#include <string>
#include <vector>

#include "host/text.h"

namespace tools {

struct command {
    const char* name;
    const char* usage;                                        // one line: "NAME ARGUMENTS"
    std::function<int(const std::vector<std::string>&)> run;  // returns the exit status
};

std::vector<command>& commands();

// Prints "usage: drovak-tool LINE" on stderr; returns the usage-mistake status 2.
int usage(const char* line);
// Prints "drovak-tool: MESSAGE" on stderr; returns the failure status 1.
int fail(const std::string& message);
// A command-line argument as text (arguments come in the locale's encoding).
host::ustring text(const std::string& argument);

struct registration {
    explicit registration(command entry) { commands().push_back(std::move(entry)); }
};

}  // namespace tools
