#include <windows.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"
#include "support/unix_bridge.h"

namespace test_support::unix_bridge {

std::wstring wide(const std::string& text) {
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length);
    return out;
}

namespace {

// `text` with every absolute Windows path in it (a whole argument, or one inside a shell
// script or an option such as --root=C:\...) replaced by the host's path. Paths end at a
// blank, a quote or a shell operator.
std::string with_host_paths(const std::string& text) {
    static const std::regex windows_path(R"((^|[^A-Za-z0-9])([A-Za-z]:[\\/][^'"\s;&|<>]*))");
    std::string out;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), windows_path), end; it != end; ++it) {
        const auto& found = *it;
        out.append(from, found[2].first);
        out += host_path(found[2].str());
        from = found[2].second;
    }
    out.append(from, text.cend());
    return out;
}

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Starts a host program by its command line; Wine hands the words over as they are.
void start_on_host(const std::string& command_line) {
    std::wstring line = wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        throw std::runtime_error("cannot start a host program: " + command_line);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
}

}  // namespace

std::string host_path(const std::string& path) {
    using unix_name_function = char*(CDECL*)(const wchar_t*);
    static const auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return path;
    char* name = unix_name(wide(path).c_str());
    if (!name) return path;
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

process::process(const std::vector<std::string>& argv, const std::string& input,
                 const std::vector<std::string>& env, const std::filesystem::path& cwd) {
    if (argv.empty()) throw std::invalid_argument("no program");
    static temp_dir bridges;  // one private folder for every bridge of this run
    static int counter = 0;
    folder_ = bridges.path() / ("bridge-" + std::to_string(++counter));
    std::filesystem::create_directory(folder_);
    const std::string host = host_path(folder_.string());
    write_file(folder_ / "in", input);

    std::string script;
    if (!cwd.empty()) script += "cd " + quoted(host_path(cwd.string())) + " || exit 127\n";
    for (const std::string& entry : env) {
        const auto equals = entry.find('=');
        script +=
            "export " + entry.substr(0, equals) + "=" + quoted(entry.substr(equals + 1)) + "\n";
    }
    for (const std::string& word : argv) script += quoted(with_host_paths(word)) + " ";
    script += "<" + quoted(host + "/in") + " >" + quoted(host + "/out") + " 2>" +
              quoted(host + "/err") + " &\n";
    script += "echo $! >" + quoted(host + "/pid") + "\n";
    script += "wait $!\necho $? >" + quoted(host + "/status.part") + "\n";
    script += "mv " + quoted(host + "/status.part") + " " + quoted(host + "/status") + "\n";
    write_file(folder_ / "run.sh", script);
    start_on_host("/bin/sh " + host + "/run.sh");
}

process::~process() {
    if (!exit_code()) {
        kill();
        // The script writes the status of the killed program into the folder: removing the
        // folder meanwhile races with it (and the removal can then spin for good under Wine).
        for (int attempt = 0; attempt < 500 && !exit_code(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<int> process::exit_code() const {
    const std::string status = file_text(folder_ / "status");
    if (status.empty()) return std::nullopt;
    return std::atoi(status.c_str());
}

std::string process::out() const {
    return file_text(folder_ / "out");
}
std::string process::err() const {
    return file_text(folder_ / "err");
}

void process::kill() {
    // The pid is written right after the start; wait for it a little if the script is slow.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string pid = file_text(folder_ / "pid");
        if (!pid.empty() && pid.back() == '\n') {
            start_on_host("/bin/kill -9 " + pid.substr(0, pid.size() - 1));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace test_support::unix_bridge
