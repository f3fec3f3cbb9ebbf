// A program for the process tests, on every system. It does what its arguments say, in order:
//   pid FILE          writes its process id into FILE
//   ignore-term       ignores SIGTERM, the polite request to stop (Windows has none)
//   sleep MS          waits MS milliseconds
//   append FILE TEXT  appends TEXT and a line end to FILE
//   exit CODE         ends with CODE
// and ends with 0 after the last; with 2 when it cannot make sense of them. Files are written
// in binary mode, so a line ends in "\n" on every system.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_one = i + 1 < argc, has_two = i + 2 < argc;
        if (word == "pid" && has_one) {
            std::ofstream(argv[++i], std::ios::binary) << getpid() << "\n";
        } else if (word == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (word == "sleep" && has_one) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
        } else if (word == "append" && has_two) {
            std::ofstream(argv[i + 1], std::ios::binary | std::ios::app) << argv[i + 2] << "\n";
            i += 2;
        } else if (word == "exit" && has_one) {
            return std::atoi(argv[++i]);
        } else {
            return 2;
        }
    }
    return 0;
}
