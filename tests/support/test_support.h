#pragma once
// Helpers shared by every test suite: a fresh temporary folder per test, whole-file I/O,
// and running a command with its output captured.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A new empty folder under the system's temporary folder, removed with everything in it.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

struct command_result {
    int exit_code = -1;  // 128 + N when killed by signal N
    std::string out;
    std::string err;
};
// When the program's stdin ends: once `input` is written, or only when the program has ended
// (for a program that takes the end of its input as a request to stop).
enum class input_end { after_input, at_exit };

// Runs `argv` (no shell) with `input` on its stdin and extra environment `env` ("NAME=VALUE"),
// in `cwd` when given; waits at most `timeout_seconds` (then kills it, exit_code -1).
command_result run(const std::vector<std::string>& argv, const std::string& input = "",
                   const std::vector<std::string>& env = {}, const std::filesystem::path& cwd = {},
                   int timeout_seconds = 120, input_end end = input_end::after_input);
// What run_signalled() sends, and when: `signal_number` once `text` shows on stdout.
struct signal_cue {
    std::string text;
    int signal_number;
};
struct signalled_result : command_result {
    bool signalled = false;                              // the cue came and the signal went
    std::chrono::steady_clock::duration after_signal{};  // from the signal to the program's end
};
// Like run(), and signals the program on the cue (POSIX programs and signals only).
signalled_result run_signalled(const std::vector<std::string>& argv, const std::string& input,
                               const signal_cue& cue, const std::vector<std::string>& env = {},
                               const std::filesystem::path& cwd = {}, int timeout_seconds = 120);
// Runs `script` through /bin/sh -c.
command_result shell(const std::string& script, int timeout_seconds = 120);

// True when `program` is found on PATH.
bool have_program(const std::string& program);

// Sets the variable `name` of this process's environment, or removes it (nullopt).
void set_environment(const std::string& name, const std::optional<std::string>& value);
// The local time of `moment`.
std::tm local_time(std::time_t moment);

// Sets the variable `name` of this process's environment for the scope, then puts back what
// was there before.
class scoped_env {
  public:
    scoped_env(const char* name, const std::string& value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A short text naming the user this process runs as (for names of shared folders).
std::string user_tag();

// Runs `task` in a child process that sees a fresh file system of `kib` KiB mounted over
// `folder` (in a mount namespace of its own) and returns what the task returned. nullopt,
// with the reason in `why`, where the system offers no such thing.
std::optional<std::string> on_small_disk(const std::filesystem::path& folder, int kib,
                                         const std::function<std::string()>& task,
                                         std::string& why);

// True when the suites run as Windows programs under Wine. Programs that are not Windows
// programs (python3, zip, the shell) then run on the host system beside Wine: paths of the
// Windows side in their arguments are handed over as the host's paths.
bool under_wine();

}  // namespace test_support
