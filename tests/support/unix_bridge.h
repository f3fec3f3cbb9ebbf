#pragma once
// Windows suites under Wine only. A program of the host system (python3, zip, the shell) is
// started through Wine, which runs it beside itself and reports neither its exit status nor
// its end. So each one runs inside a small shell script that takes its standard streams from
// and to files and writes the program's pid and, at its end, its exit status into files of a
// private folder; this side reads those files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support::unix_bridge {

// `text` in the ANSI code page as UTF-16.
std::wstring wide(const std::string& text);

// The host system's name of a Windows path (as Wine maps drives); `path` when it has none.
std::string host_path(const std::string& path);

class process {
  public:
    // Starts `argv` with `input` on stdin, extra environment "NAME=VALUE" entries and the
    // folder `cwd` (a Windows path) when given. Absolute Windows paths in the arguments (in
    // scripts too) are handed over as host paths. Throws when nothing could be started.
    process(const std::vector<std::string>& argv, const std::string& input,
            const std::vector<std::string>& env, const std::filesystem::path& cwd);
    ~process();  // ends the program if it still runs
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    // The exit status once the program has ended (128 + N when signal N ended it).
    std::optional<int> exit_code() const;
    std::string out() const;
    std::string err() const;
    void kill();

  private:
    std::filesystem::path folder_;
};

}  // namespace test_support::unix_bridge
