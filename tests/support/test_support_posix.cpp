// Running programs on POSIX: fork and exec, with the three standard streams on pipes.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/test_support.h"

namespace test_support {

namespace {

// run() with `watch` called with the program's process id and all of its stdout so far, each
// time more of it has come.
command_result run_watched(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& env, const std::filesystem::path& cwd,
                           int timeout_seconds, input_end end,
                           const std::function<void(pid_t, const std::string&)>& watch) {
    // All three pipes are close-on-exec. The child keeps only the copies that dup2 places on
    // descriptors 0, 1 and 2, because those copies lose the flag.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    // In the child, a failed chdir or exec exits with 127, the shell's code for a command not
    // found, which the caller sees as exit_code.
    if (pid == 0) {
        // As from a terminal, whatever this process ignores (a background job ignores SIGINT).
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps pointers into `env`'s strings, which live on in the child's copy of this
        // process until exec.
        for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes the child's ends so that each pipe reports end of file once the child, and
    // anything that inherited them, has closed its copies.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A write to a child that stopped reading then fails instead of killing the test process; this
    // setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    bool writing = !input.empty();
    // With no input and after_input, stdin closes at once so the child sees end of input; with
    // at_exit it stays open until the loop ends.
    if (!writing && end == input_end::after_input) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    command_result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool out_open = true, err_open = true;
    // The loop ends only when both stdout and stderr reach end of file, or at the deadline; a
    // descendant still holding the output open keeps it waiting.
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On time out the child is killed and the loop left without draining what remains.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0},
                         {err_pipe[0], static_cast<short>(err_open ? POLLIN : 0), 0},
                         {in_pipe[1], static_cast<short>(writing ? POLLOUT : 0), 0}};
        // A failed poll, such as one interrupted by a signal, is retried with the time left.
        if (poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is handled too, since a closed pipe may report only hang-up; the read then
            // returns 0 and marks that stream closed.
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    (i == 0 ? out_open : err_open) = false;
                else
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                // The watcher gets all of stdout so far, so a cue split across two reads is still
                // found.
                if (n > 0 && i == 0 && watch) watch(pid, result.out);
            }
        }
        if (writing && (fds[2].revents & (POLLOUT | POLLERR))) {
            const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) writing = false;
            // A write error closes stdin even under at_exit; otherwise at_exit keeps it open until
            // the loop ends.
            if (!writing && (n < 0 || end == input_end::after_input)) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // Reaps the child; exit(3) gives 3, and death by SIGTERM (15) gives 128 + 15 = 143.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    // Any run whose end reaches the deadline counts as timed out, even if the program exited on
    // its own.
    if (std::chrono::steady_clock::now() >= deadline) result.exit_code = -1;
    return result;
}

}  // namespace

command_result run(const std::vector<std::string>& argv, const std::string& input,
                   const std::vector<std::string>& env, const std::filesystem::path& cwd,
                   int timeout_seconds, input_end end) {
    return run_watched(argv, input, env, cwd, timeout_seconds, end, {});
}

signalled_result run_signalled(const std::vector<std::string>& argv, const std::string& input,
                               const signal_cue& cue, const std::vector<std::string>& env,
                               const std::filesystem::path& cwd, int timeout_seconds) {
    std::optional<std::chrono::steady_clock::time_point> sent;
    signalled_result result;
    // Assigns only the command_result part, leaving signalled and after_signal for below.
    static_cast<command_result&>(result) =
        run_watched(argv, input, env, cwd, timeout_seconds, input_end::after_input,
                    [&](pid_t pid, const std::string& out) {
                        // Signals only the first time the cue appears; later output never sends it
                        // again.
                        if (sent || out.find(cue.text) == std::string::npos) return;
                        kill(pid, cue.signal_number);
                        sent = std::chrono::steady_clock::now();
                    });
    // Measured up to when run_watched returned, that is after both output pipes closed and the
    // child was reaped.
    if (sent) result.after_signal = std::chrono::steady_clock::now() - *sent;
    result.signalled = sent.has_value();
    return result;
}

command_result shell(const std::string& script, int timeout_seconds) {
    return run({"/bin/sh", "-c", script}, "", {}, {}, timeout_seconds);
}

bool have_program(const std::string& program) {
    // command -v succeeds for programs on PATH and also for shell builtins.
    return shell("command -v '" + program + "' >/dev/null 2>&1").exit_code == 0;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

// localtime_r fills the caller's struct, not shared static storage, so concurrent calls do not
// overwrite each other.
std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

// The numeric user id, such as "1000".
std::string user_tag() {
    return std::to_string(getuid());
}

bool under_wine() {
    return false;
}

std::optional<std::string> on_small_disk(const std::filesystem::path& folder, int kib,
                                         const std::function<std::string()>& task,
                                         std::string& why) {
    // The child reports the task's result through this pipe, since its memory and mounts are
    // separate from the caller's.
    int report[2];
    if (pipe(report) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(report[0]);
        const std::string size = "size=" + std::to_string(kib) + "k";
        // unshare gives the child its own mount table, and making / recursively private keeps the
        // new mount from propagating out. A tmpfs with "size=64k" for kib 64 then covers `folder`.
        // Any failed step exits with 77.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("drovak-test", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            _exit(77);
        // The task runs in the child, so changes it makes to captured variables stay there; only
        // the returned string reaches the caller.
        const std::string result = task();
        const bool sent =
            write(report[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        _exit(sent ? 0 : 1);
    }
    close(report[1]);
    std::string result;
    char buffer[512];
    // Reads until the child's write end closes; reading before waitpid keeps a result larger than
    // the pipe buffer from blocking the child forever.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Exit 77 is read as set-up being impossible here, not as a failed task.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        why = "no private mount namespace with a small tmpfs here (needs CAP_SYS_ADMIN)";
        return std::nullopt;
    }
    // Any other nonzero exit, or death by a signal, discards what was read and throws.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the task on the small disk did not finish");
    return result;
}

}  // namespace test_support
