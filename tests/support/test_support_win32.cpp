// Running programs from the Windows suites: Windows programs through CreateProcessW with the
// standard streams on pipes, programs of the host system through the Unix bridge (under Wine).

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"
#include "support/unix_bridge.h"

namespace test_support {
namespace {

using unix_bridge::wide;

bool is_windows_program(const std::string& program) {
    if (program.size() < 4) return false;
    std::string end = program.substr(program.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".exe";
}

// One word of a command line as the C runtime splits it again.
std::wstring quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The caller's environment with `extra` ("NAME=VALUE") entries added or replaced.
std::wstring environment_block(const std::vector<std::string>& extra) {
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)>
        entries([](const std::wstring& a, const std::wstring& b) {
            return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
        });
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p; p += std::wcslen(p) + 1) {
        const std::wstring entry = p;
        const auto equals = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        if (equals != std::wstring::npos)
            entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    ::FreeEnvironmentStringsW(current);
    for (const std::string& entry : extra) {
        const std::wstring text = wide(entry);
        const auto equals = text.find(L'=');
        entries[text.substr(0, equals)] = text.substr(equals + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : entries) block += name + L"=" + value + L'\0';
    return block + L'\0';
}

struct pipe_pair {
    HANDLE ours = nullptr, theirs = nullptr;
    ~pipe_pair() {
        if (ours) ::CloseHandle(ours);
        if (theirs) ::CloseHandle(theirs);
    }
};

// A pipe whose `theirs` end the child inherits; `theirs_reads` says which end that is.
void make_pipe(pipe_pair& pipe, bool theirs_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("pipe failed");
    pipe.theirs = theirs_reads ? read : write;
    pipe.ours = theirs_reads ? write : read;
    ::SetHandleInformation(pipe.ours, HANDLE_FLAG_INHERIT, 0);
}

command_result run_windows(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& env, const std::filesystem::path& cwd,
                           int timeout_seconds, input_end end) {
    std::wstring line;
    for (const std::string& word : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(word));
    pipe_pair in, out, err;
    make_pipe(in, true);
    make_pipe(out, false);
    make_pipe(err, false);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.theirs;
    startup.hStdOutput = out.theirs;
    startup.hStdError = err.theirs;
    std::wstring block = env.empty() ? std::wstring() : environment_block(env);
    const std::wstring folder = cwd.empty() ? std::wstring() : cwd.wstring();
    PROCESS_INFORMATION started{};
    command_result result;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          env.empty() ? nullptr : block.data(),
                          cwd.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        result.exit_code = 127;
        return result;
    }
    ::CloseHandle(started.hThread);
    for (pipe_pair* pipe : {&in, &out, &err}) {
        ::CloseHandle(pipe->theirs);
        pipe->theirs = nullptr;
    }
    // The output is what the program wrote until it ended. A process it started may hold the
    // pipes open for longer (Wine's desktop process, started by the first program that needs
    // one, keeps the handles it was given): so the readers stop once the program has ended and
    // the pipe holds nothing more, without waiting for the pipe's end.
    std::atomic<bool> ended = false;
    const auto drain = [&ended](HANDLE from, std::string& into) {
        char buffer[65536];
        for (;;) {
            const bool was_ended = ended.load();
            DWORD available = 0;
            if (!::PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr)) return;
            if (available == 0) {
                if (was_ended) return;
                ::Sleep(2);
                continue;
            }
            DWORD count = 0;
            const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
            if (!::ReadFile(from, buffer, wanted, &count, nullptr) || count == 0) return;
            into.append(buffer, count);
        }
    };
    std::thread out_reader(drain, out.ours, std::ref(result.out));
    std::thread err_reader(drain, err.ours, std::ref(result.err));
    std::thread writer([&in, &input, end] {
        DWORD count = 0;
        for (std::size_t written = 0; written < input.size(); written += count) {
            const DWORD piece =
                static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1u << 20));
            if (!::WriteFile(in.ours, input.data() + written, piece, &count, nullptr)) break;
        }
        if (end == input_end::at_exit) return;  // closed once the program has ended
        ::CloseHandle(in.ours);
        in.ours = nullptr;
    });
    const DWORD waited =
        ::WaitForSingleObject(started.hProcess, static_cast<DWORD>(timeout_seconds) * 1000u);
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    ended = true;
    DWORD code = 0;
    ::GetExitCodeProcess(started.hProcess, &code);
    // With the child gone its pipe ends are closed: a pending write fails and the reads end.
    writer.join();
    ::CloseHandle(started.hProcess);
    if (in.ours) {
        ::CloseHandle(in.ours);
        in.ours = nullptr;
    }
    out_reader.join();
    err_reader.join();
    result.exit_code = waited == WAIT_OBJECT_0 ? static_cast<int>(code) : -1;
    return result;
}

command_result run_on_host(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& env, const std::filesystem::path& cwd,
                           int timeout_seconds) {
    unix_bridge::process program(argv, input, env, cwd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    command_result result;
    while (!program.exit_code()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            program.kill();
            result.out = program.out();
            result.err = program.err();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exit_code = *program.exit_code();
    result.out = program.out();
    result.err = program.err();
    return result;
}

}  // namespace

command_result run(const std::vector<std::string>& argv, const std::string& input,
                   const std::vector<std::string>& env, const std::filesystem::path& cwd,
                   int timeout_seconds, input_end end) {
    if (argv.empty()) throw std::invalid_argument("no program");
    if (is_windows_program(argv[0]) || !under_wine())
        return run_windows(argv, input, env, cwd, timeout_seconds, end);
    return run_on_host(argv, input, env, cwd, timeout_seconds);
}

command_result shell(const std::string& script, int timeout_seconds) {
    return run({"/bin/sh", "-c", script}, "", {}, {}, timeout_seconds);
}

bool have_program(const std::string& program) {
    if (is_windows_program(program) || !under_wine()) {
        wchar_t found[MAX_PATH];
        return ::SearchPathW(nullptr, wide(program).c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
    }
    return shell("command -v '" + program + "' >/dev/null 2>&1").exit_code == 0;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // The C runtime keeps a copy of its own, where "" removes; the system's environment
    // (what the programs read) can hold an empty value.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

std::string user_tag() {
    char name[257];
    DWORD size = sizeof name;
    return ::GetUserNameA(name, &size) ? std::string(name) : std::string("user");
}

bool under_wine() {
    static const bool wine =
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

std::optional<std::string> on_small_disk(const std::filesystem::path&, int,
                                         const std::function<std::string()>&, std::string& why) {
    why = "Windows has no private mount of a small file system";
    return std::nullopt;
}

}  // namespace test_support
