#pragma once
// The commands of drovak-tool. A command file defines a static `tools::registration` that
// adds its entry; main dispatches on the first argument.

#include <functional>
#include <string>
#include <vector>

namespace tools {

struct command {
    const char* name;
    const char* usage;  // one line: "NAME ARGUMENTS"
    std::function<int(const std::vector<std::string>&)> run;  // returns the exit status
};

std::vector<command>& commands();

struct registration {
    explicit registration(command entry) { commands().push_back(std::move(entry)); }
};

}  // namespace tools
