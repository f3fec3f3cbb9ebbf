// n_runandwait: running a program or a shell verb and waiting for it.

#include "process/n_runandwait.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/kernel32.h"
#include "platform/shell32.h"

namespace process {
namespace {

// Show value of a window state; null for values outside the enumeration.
std::optional<std::int32_t> show_value(std::optional<windowstate> state) {
    // A null state gives no show value, so the launching overloads start nothing.
    if (!state) return std::nullopt;
    // normal, minimized and maximized become show values 1, 2 and 3.
    switch (*state) {
        case windowstate::normal:
            return n_runandwait::sw_shownormal;
        case windowstate::minimized:
            return n_runandwait::sw_showminimized;
        case windowstate::maximized:
            return n_runandwait::sw_showmaximized;
    }
    // Reached only for a number cast to windowstate that is none of its three names.
    return std::nullopt;
}

std::optional<std::int32_t> show_value(std::optional<trigevent> trigger) {
    // A null trigger compares unequal to hide and falls through to null.
    if (trigger == trigevent::hide) return n_runandwait::sw_hide;
    return std::nullopt;
}

}  // namespace

void n_runandwait::of_set_options(bool ab_terminate, std::optional<double> adec_seconds) {
    ib_terminate = ab_terminate;
    // A null or NaN number of seconds clears the limit, and wait_for then waits without end.
    if (!adec_seconds || std::isnan(*adec_seconds)) {
        il_millsecs.reset();
        return;
    }
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // For example, 1.5 s becomes 1500 ms and 1e10 s is clamped to 2147483647. A negative input
    // such as -2 s gives -2000, which wait_for treats as no limit.
    const double milliseconds = std::clamp(std::round(*adec_seconds * 1000.0), low, high);
    il_millsecs = static_cast<std::int32_t>(milliseconds);
    // A limit of a fraction of a millisecond is still a limit, not "wait for ever".
    if (*adec_seconds > 0 && *il_millsecs == 0) il_millsecs = 1;
}

// Only a limit above zero bounds the wait. A null, zero or negative limit takes the unbounded
// branch.
std::int32_t n_runandwait::wait_for(std::uint32_t hprocess) {
    const std::int32_t limit = il_millsecs.value_or(0);
    if (limit > 0) {
        auto result = static_cast<std::int32_t>(
            platform::WaitForSingleObject(hprocess, static_cast<platform::dword>(limit)));
        if (ib_terminate && result == wait_timeout) {
            // The process is killed with exit code 0xFFFFFFFF, and the call returns the timeout
            // code 258 without reading that exit code.
            platform::TerminateProcess(hprocess, 0xFFFFFFFFu);
            return wait_timeout;
        }
        // The query leaves the wait's result in place when it fails (no process handle).
        auto code = static_cast<platform::dword>(result);
        platform::GetExitCodeProcess(hprocess, code);
        return static_cast<std::int32_t>(code);
    }
    platform::WaitForSingleObject(hprocess, platform::infinite);
    // Starting at 0 means a failed exit-code query returns 0.
    platform::dword code = 0;
    platform::GetExitCodeProcess(hprocess, code);
    return static_cast<std::int32_t>(code);
}

std::int32_t n_runandwait::of_run(host::ustring_view as_exefullpath, std::int32_t al_showwindow) {
    // STARTF_USESHOWWINDOW is set so that the system applies wshowwindow to the new process's
    // first window.
    platform::startupinfo startup;
    startup.cb = sizeof startup;
    startup.dwflags = startf_useshowwindow;
    startup.wshowwindow = static_cast<std::uint16_t>(al_showwindow);
    platform::process_information started;
    // CreateProcessW is handed a writable copy of the command line, not the caller's view.
    host::ustring commandline(as_exefullpath);
    // The two flags are separate bits (0x10 and 0x20), so adding them gives the same value as OR.
    if (!platform::CreateProcessW(nullptr, &commandline, 0, 0, 0,
                                  create_new_console + normal_priority_class, 0, nullptr, startup,
                                  started))
        return -1;
    const std::int32_t result = wait_for(started.hprocess);
    // Both handles the creation returned are closed after the wait, whatever its result.
    platform::CloseHandle(started.hprocess);
    platform::CloseHandle(started.hthread);
    return result;
}

std::int32_t n_runandwait::of_run(host::ustring_view as_exefullpath,
                                  std::optional<windowstate> a_windowstate) {
    const auto show = show_value(a_windowstate);
    // Returns 0 without starting anything when the state has no show value.
    return show ? of_run(as_exefullpath, *show) : 0;
}

std::optional<std::int32_t> n_runandwait::of_run(host::ustring_view as_exefullpath,
                                                 std::optional<trigevent> a_windowstate) {
    const auto show = show_value(a_windowstate);
    if (!show) return std::nullopt;
    return of_run(as_exefullpath, *show);
}

std::int32_t n_runandwait::of_shellrun(host::ustring_view as_filename,
                                       host::ustring_view as_shellverb,
                                       std::int32_t al_showwindow) {
    // The info record holds pointers to these two strings, so they must stay alive until
    // ShellExecuteExW returns.
    const host::ustring verb(as_shellverb), file(as_filename);
    platform::shellexecuteinfo info;
    info.cbsize = 60;  // the record's size in the 32-bit layout
    // Without this flag no process handle comes back to wait on.
    info.fmask = platform::see_mask_nocloseprocess;
    info.hwnd = 0;  // the launcher has no window
    info.lpverb = &verb;
    info.lpfile = &file;
    info.nshow = al_showwindow;
    if (!platform::ShellExecuteExW(info)) return -1;
    const std::int32_t result = wait_for(info.hprocess);
    // Only a process handle is returned here, so only that one is closed.
    platform::CloseHandle(info.hprocess);
    return result;
}

std::int32_t n_runandwait::of_shellrun(host::ustring_view as_filename,
                                       host::ustring_view as_shellverb,
                                       std::optional<windowstate> a_windowstate) {
    const auto show = show_value(a_windowstate);
    // Returns 0 without starting anything when the state has no show value.
    return show ? of_shellrun(as_filename, as_shellverb, *show) : 0;
}

std::optional<std::int32_t> n_runandwait::of_shellrun(host::ustring_view as_filename,
                                                      host::ustring_view as_shellverb,
                                                      std::optional<trigevent> a_windowstate) {
    const auto show = show_value(a_windowstate);
    // Any trigger other than hide gives null and starts nothing.
    if (!show) return std::nullopt;
    return of_shellrun(as_filename, as_shellverb, *show);
}

}  // namespace process
