// Processes: CreateProcessW, WaitForSingleObject, GetExitCodeProcess, TerminateProcess and
// ExpandEnvironmentStringsW. A child is held through a pidfd, so waiting, querying and killing
// always address that very process, never a later one that got its pid. Only our own children
// are ever reaped (waitid on the pidfd), so other code's waitpid calls are not disturbed.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>  // pidfd calls: this C library's <sys/pidfd.h> lacks C linkage
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/file.h"
#include "platform/posix/kernel_object.h"
#include "platform/posix/process_start.h"
#include "platform/posix/shell_words.h"

extern char** environ;

namespace platform {
namespace {

// Waits until `fd` is readable or `milliseconds` pass (infinite: no limit). True when readable.
bool wait_readable(int fd, dword milliseconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = -1;
        if (milliseconds != infinite) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                    .count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && milliseconds != infinite && clock::now() >= deadline) return false;
    }
}

// Children whose handles were all closed while they still ran. One thread waits for them
// and reaps each as it ends, so none is left a zombie and no pidfd stays open.
class reaper {
  public:
    // Never destroyed: its thread may still be waiting while the program ends.
    static reaper& instance() {
        static reaper* const shared = new reaper;
        return *shared;
    }

    void adopt(int pidfd) {
        std::lock_guard lock(mutex_);
        pending_.push_back(pidfd);
        if (!running_) {
            std::thread([this] { run(); }).detach();
            running_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
    }

  private:
    reaper() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void run() {
        for (;;) {
            std::vector<pollfd> entries{{wake_fd_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const int fd : pending_) entries.push_back({fd, POLLIN, 0});
            }
            if (::poll(entries.data(), entries.size(), -1) < 0) continue;
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_fd_, &count, sizeof count);
            std::lock_guard lock(mutex_);
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].revents == 0) continue;
                siginfo_t info{};
                ::waitid(P_PIDFD, static_cast<id_t>(entries[i].fd), &info, WEXITED | WNOHANG);
                ::close(entries[i].fd);
                std::erase(pending_, entries[i].fd);
            }
        }
    }

    std::mutex mutex_;
    std::vector<int> pending_;
    bool running_ = false;
    const int wake_fd_;
};

// One started child. Shared by its process and thread handles; when the last of them closes
// an unfinished child goes to the reaper.
class child_process {
  public:
    explicit child_process(int pidfd) : pidfd_(pidfd) {}
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process() {
        std::lock_guard lock(mutex_);
        if (reap_if_ended())
            ::close(pidfd_);
        else
            reaper::instance().adopt(pidfd_);
    }

    dword wait(dword milliseconds) {
        return wait_readable(pidfd_, milliseconds) ? wait_object_0 : wait_timeout;
    }

    // The exit code, or still_active while the child runs.
    dword exit_code() {
        std::lock_guard lock(mutex_);
        return reap_if_ended() ? exit_code_ : still_active;
    }

    // False with last error 5 when the child has already ended, as on Windows.
    bool terminate(dword code) {
        {
            std::lock_guard lock(mutex_);
            if (reap_if_ended() || wait_readable(pidfd_, 0)) {
                SetLastError(error_access_denied);
                return false;
            }
            termination_code_ = code;
            if (::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) != 0) {
                termination_code_.reset();
                SetLastError(win32_error_from_errno(errno));
                return false;
            }
        }
        // Windows ends the process before anyone can see it still running; SIGKILL acts
        // almost at once, so a short wait makes the next exit-code query reliable.
        wait_readable(pidfd_, 5000);
        return true;
    }

  private:
    // Called with the mutex held. Collects the exit status once the child has ended.
    bool reap_if_ended() {
        if (reaped_) return true;
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0 ||
            info.si_pid == 0)
            return false;
        reaped_ = true;
        if (info.si_code == CLD_EXITED)
            exit_code_ = static_cast<dword>(info.si_status);
        else if (termination_code_ && info.si_status == SIGKILL)
            exit_code_ = *termination_code_;
        else  // killed by a signal: reported as shells do
            exit_code_ = 128u + static_cast<dword>(info.si_status);
        return true;
    }

    std::mutex mutex_;
    const int pidfd_;  // open for the object's whole life, so waiters never see it reused
    bool reaped_ = false;
    dword exit_code_ = still_active;
    std::optional<dword> termination_code_;
};

// A handle on a child: its process, or its main thread (waiting on which waits for the process).
class child_handle : public posix::kernel_object {
  public:
    explicit child_handle(std::shared_ptr<child_process> owned) : child(std::move(owned)) {}
    const std::shared_ptr<child_process> child;
};

class process_object final : public child_handle {
    using child_handle::child_handle;
};

class thread_object final : public child_handle {
    using child_handle::child_handle;
};

dword error_from_spawn(int error_number) {
    return error_number == ENOEXEC ? error_bad_exe_format : win32_error_from_errno(error_number);
}

// posix_spawn's attribute and action objects, released however the start ends.
struct spawn_setup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    spawn_setup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
};

}  // namespace

namespace posix {

dword start_process(const process_start& request, process_information& info) {
    if (request.arguments.empty() || request.arguments[0].empty()) return error_file_not_found;
    spawn_setup setup;
    // The child starts with default signal handling and nothing blocked, whatever the caller
    // has set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!request.inherit_handles) posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!request.directory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.directory.c_str());

    std::vector<char*> argv;
    for (const auto& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed =
        request.search_path
            ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)
            : posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed != 0) return error_from_spawn(failed);

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Without a pidfd the child cannot be handed out safely: end it rather than lose it.
        const int error_number = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return win32_error_from_errno(error_number);
    }
    auto child = std::make_shared<child_process>(pidfd);
    info.hprocess = kernel_objects().add(std::make_shared<process_object>(child));
    info.hthread = kernel_objects().add(std::make_shared<thread_object>(child));
    info.dwprocessid = static_cast<dword>(pid);
    info.dwthreadid = static_cast<dword>(pid);  // the main thread's id is the pid
    return error_success;
}

}  // namespace posix

win_bool CreateProcessW(const host::ustring* application_name, host::ustring* command_line,
                        std::uintptr_t, std::uintptr_t, win_bool inherit_handles, dword,
                        std::uintptr_t environment, const host::ustring* current_directory,
                        const startupinfo&, process_information& process_info) {
    // Only the caller's own environment is passed on; a custom block is not supported.
    if (environment != 0 || (application_name == nullptr && command_line == nullptr)) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    posix::process_start request;
    if (command_line != nullptr) {
        const auto words = posix::split_shell_words(*command_line);
        if (!words) {
            SetLastError(error_invalid_parameter);
            return 0;
        }
        for (const auto& word : *words) request.arguments.push_back(host::to_codepage(word));
    }
    // With an application name that file is run as it is, and the command line only gives
    // the arguments (its first word is the program's name for itself).
    if (application_name != nullptr) {
        request.search_path = false;
        const std::string program = host::native_path(*application_name);
        if (request.arguments.empty())
            request.arguments.push_back(program);
        else
            request.arguments[0] = program;
    }
    if (current_directory != nullptr) request.directory = host::native_path(*current_directory);
    request.inherit_handles = inherit_handles != 0;
    const dword error = posix::start_process(request, process_info);
    if (error != error_success) {
        SetLastError(error);
        return 0;
    }
    return 1;
}

dword WaitForSingleObject(handle object, dword milliseconds) {
    const auto found = posix::find_kernel_object<child_handle>(object);
    return found ? found->child->wait(milliseconds) : wait_failed;
}

win_bool GetExitCodeProcess(handle process, dword& exit_code) {
    const auto found = posix::find_kernel_object<process_object>(process);
    if (!found) return 0;
    exit_code = found->child->exit_code();
    return 1;
}

win_bool TerminateProcess(handle process, dword exit_code) {
    const auto found = posix::find_kernel_object<process_object>(process);
    if (!found) return 0;
    return found->child->terminate(exit_code) ? 1 : 0;
}

dword ExpandEnvironmentStringsW(host::ustring_view source, host::ustring& destination, dword size) {
    host::ustring expanded;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] == u'%') {
            const auto close = source.find(u'%', i + 1);
            if (close != host::ustring_view::npos && close > i + 1) {
                const std::string name = host::to_codepage(source.substr(i + 1, close - i - 1));
                if (const char* value = std::getenv(name.c_str())) {
                    expanded += host::from_codepage(value);
                    i = close + 1;
                    continue;
                }
            }
            // Not a known reference: the '%' stays, and the next '%' may still open one.
        }
        expanded.push_back(source[i]);
        ++i;
    }
    const auto needed = static_cast<dword>(expanded.size() + 1);
    if (needed <= size) destination = std::move(expanded);
    return needed;
}

}  // namespace platform
