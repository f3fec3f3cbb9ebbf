#pragma once
// n_runandwait: starts a program, or hands a file to the shell with a verb, waits for it to end
// (without limit, or up to a set number of milliseconds, optionally terminating it then) and
// returns its exit code; and looks up the command line that a shell verb would run for a file.
// Every call closes the handles it received before it returns.

#include <cstdint>
#include <optional>

#include "host/text.h"

namespace process {

// The host's window states.
enum class windowstate : std::int32_t { normal = 0, minimized = 1, maximized = 2 };
// The host's event triggers; the launcher knows only the one numbered 30, which starts the
// program hidden.
enum class trigevent : std::int32_t { hide = 30 };

class n_runandwait {
  public:
    // Windows values of the platform constants of the same names.
    static constexpr std::int32_t infinite = -1;
    static constexpr std::int32_t wait_abandoned = 0x80;
    static constexpr std::int32_t wait_complete = 0;
    static constexpr std::int32_t wait_object_0 = 0;
    static constexpr std::int32_t wait_timeout = 0x102;
    static constexpr std::int32_t sw_hide = 0;
    static constexpr std::int32_t sw_shownormal = 1;
    static constexpr std::int32_t sw_normal = 1;
    static constexpr std::int32_t sw_showminimized = 2;
    static constexpr std::int32_t sw_showmaximized = 3;
    static constexpr std::int32_t sw_maximize = 3;
    static constexpr std::int32_t sw_shownoactivate = 4;
    static constexpr std::int32_t sw_show = 5;
    static constexpr std::int32_t sw_minimize = 6;
    static constexpr std::int32_t sw_showminnoactive = 7;
    static constexpr std::int32_t sw_showna = 8;
    static constexpr std::int32_t sw_restore = 9;
    static constexpr std::int32_t sw_showdefault = 10;
    static constexpr std::int32_t sw_forceminimize = 11;
    static constexpr std::int32_t sw_max = 11;
    static constexpr std::int32_t startf_useshowwindow = 0x1;
    static constexpr std::int32_t startf_usesize = 0x2;
    static constexpr std::int32_t startf_useposition = 0x4;
    static constexpr std::int32_t startf_usecountchars = 0x8;
    static constexpr std::int32_t startf_usefillattribute = 0x10;
    static constexpr std::int32_t startf_runfullscreen = 0x20;
    static constexpr std::int32_t startf_forceonfeedback = 0x40;
    static constexpr std::int32_t startf_forceofffeedback = 0x80;
    static constexpr std::int32_t startf_usestdhandles = 0x100;
    static constexpr std::int32_t startf_usehotkey = 0x200;
    static constexpr std::int32_t create_default_error_mode = 0x04000000;
    static constexpr std::int32_t create_forcedos = 0x2000;
    static constexpr std::int32_t create_new_console = 0x10;
    static constexpr std::int32_t create_new_process_group = 0x200;
    static constexpr std::int32_t create_no_window = 0x08000000;
    static constexpr std::int32_t create_separate_wow_vdm = 0x800;
    static constexpr std::int32_t create_shared_wow_vdm = 0x1000;
    static constexpr std::int32_t create_suspended = 0x4;
    static constexpr std::int32_t create_unicode_environment = 0x400;
    static constexpr std::int32_t debug_process = 0x1;
    static constexpr std::int32_t debug_only_this_process = 0x2;
    static constexpr std::int32_t detached_process = 0x8;
    static constexpr std::int32_t high_priority_class = 0x80;
    static constexpr std::int32_t idle_priority_class = 0x40;
    static constexpr std::int32_t normal_priority_class = 0x20;
    static constexpr std::int32_t realtime_priority_class = 0x100;

    // When a limited wait times out, terminate the process (its exit code becomes 0xFFFFFFFF).
    bool ib_terminate = false;
    // Wait limit in milliseconds; 0, negative or null: no limit.
    std::optional<std::int32_t> il_millsecs = 0;

    // Sets the two options. Seconds become whole milliseconds, rounded to the nearest; a
    // positive limit is at least 1 ms, and limits beyond the 32-bit range are clamped to it.
    // Null seconds: no limit.
    void of_set_options(bool ab_terminate, std::optional<double> adec_seconds);

    // Runs the command line (program and arguments) and waits. The exit code; -1 when nothing
    // started; with a limit, 258 when the process was terminated and 259 when left running.
    std::int32_t of_run(host::ustring_view as_exefullpath, std::int32_t al_showwindow);
    // As above with the window state's show value; 0 (nothing started) for unknown states.
    std::int32_t of_run(host::ustring_view as_exefullpath,
                        std::optional<windowstate> a_windowstate);
    // As above, hidden for trigger 30; null (nothing started) for any other trigger.
    std::optional<std::int32_t> of_run(host::ustring_view as_exefullpath,
                                       std::optional<trigevent> a_windowstate);

    // Hands the file to the shell with the verb ("" for the default) and waits, with the
    // results of of_run.
    std::int32_t of_shellrun(host::ustring_view as_filename, host::ustring_view as_shellverb,
                             std::int32_t al_showwindow);
    std::int32_t of_shellrun(host::ustring_view as_filename, host::ustring_view as_shellverb,
                             std::optional<windowstate> a_windowstate);
    std::optional<std::int32_t> of_shellrun(host::ustring_view as_filename,
                                            host::ustring_view as_shellverb,
                                            std::optional<trigevent> a_windowstate);

    // The command line the shell would run to apply the verb ("" for the file type's default)
    // to the file, the type being the file name's last three characters; "" after a failure,
    // which is shown in a message box.
    host::ustring of_get_shellexecute(host::ustring_view as_filename,
                                      host::ustring_view as_shellverb);

  private:
    // Steps shared by of_run and of_shellrun: wait as the options say, then read the result.
    std::int32_t wait_for(std::uint32_t hprocess);
};

}  // namespace process
