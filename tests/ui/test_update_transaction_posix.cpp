// The real drovak, staging on two threads, killed (SIGKILL) at moments spread over an update of
// two thousand files,
// then started once more with a download that fails: the installation is the old one or the
// new one, byte for byte, with no hidden file of ours but the lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "ui/update_procedure.h"

namespace {

using update_test::files;
using update_test::UpdateProcedure;
using clock_type = std::chrono::steady_clock;

class UpdateKilled : public UpdateProcedure {
  protected:
    void SetUp() override {
        UpdateProcedure::SetUp();
        std::vector<archive_test::entry> entries;
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "f" + std::to_string(i) + ".dat";
            entries.push_back(
                {"d" + std::to_string(i % 30) + "/" + name,
                 "new " + name + std::string(static_cast<std::size_t>(i % 700), 'x')});
            // Some files are there already with their new bytes, and are left alone.
            if (i % 2 == 0) old_files.emplace_back(name, i % 6 == 0 ? entries.back().content
                                                                     : "old " + name);
            new_files.emplace_back(name, entries.back().content);
        }
        url = serve(entries);
        for (const auto& file : archive_test::snapshot(work)) {
            old_files.push_back(file);
            new_files.push_back(file);
        }
        std::sort(old_files.begin(), old_files.end());
        std::sort(new_files.begin(), new_files.end());
    }
    void install_old() {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        for (const auto& [name, content] : old_files)
            test_support::write_file(work / name, content);
    }
    // Starts drovak on the update with Enter on its input, which stays open.
    pid_t start() {
        int input[2];
        if (pipe(input) != 0) return -1;
        const auto line = drovak(url);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(input[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(work.c_str()) != 0) _exit(127);
            setenv("DROVAK_HOST", "terminal", 1);
            setenv("TEMP", temp.c_str(), 1);
            setenv("DROVAK_WORKERS", "2", 1);
            execl(line[0].c_str(), line[0].c_str(), line[1].c_str(), nullptr);
            _exit(127);
        }
        close(input[0]);
        if (write(input[1], "\n", 1) != 1) ADD_FAILURE() << "no Enter for drovak";
        input_ = input[1];
        return pid;
    }
    // Whether the program still runs (it is not reaped here).
    static bool running(pid_t pid) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // Waits for the program's end; its wait status.
    int finish(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        close(input_);
        return status;
    }
    std::string url;
    files old_files, new_files;
    int input_ = -1;
};

// The moments of a run that the kills are spread around: the journal appears, the change is
// committed (its mark is in the journal).
enum class landmark { start, journal, commit };

bool reached(const std::filesystem::path& folder, landmark mark) {
    if (mark == landmark::start) return true;
    std::error_code none;
    if (!std::filesystem::exists(folder / ".drovak.journal", none)) return false;
    return mark == landmark::journal ||
           test_support::read_file(folder / ".drovak.journal").find("\ncommitted ") !=
               std::string::npos;
}

TEST_F(UpdateKilled, AtAnyMomentLeavesTheOldInstallationOrTheNew) {
    // One whole run tells how long each part of the update takes.
    install_old();
    const pid_t whole = start();
    std::map<landmark, clock_type::time_point> seen{{landmark::start, clock_type::now()}};
    while (waitpid(whole, nullptr, WNOHANG) == 0) {
        for (const landmark mark : {landmark::journal, landmark::commit})
            if (!seen.count(mark) && reached(work, mark)) seen[mark] = clock_type::now();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto ended = clock_type::now();
    close(input_);
    ASSERT_EQ(archive_test::snapshot(work), new_files);
    ASSERT_TRUE(seen.count(landmark::journal) && seen.count(landmark::commit))
        << "the journal and its commit were never seen";
    const std::map<landmark, clock_type::duration> lasting{
        {landmark::start, seen[landmark::journal] - seen[landmark::start]},
        {landmark::journal, seen[landmark::commit] - seen[landmark::journal]},
        {landmark::commit, ended - seen[landmark::commit]}};

    // Each kill waits for its landmark, then for a random part of what follows it.
    std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<double> part(0.0, 1.0);
    int olds = 0, news = 0;
    for (int k = 0; k < 9; ++k) {
        const landmark after = static_cast<landmark>(k % 3);
        install_old();
        const pid_t pid = start();
        while (!reached(work, after) && running(pid))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(
            std::chrono::duration_cast<clock_type::duration>(lasting.at(after) * part(random)));
        kill(pid, SIGKILL);
        finish(pid);

        const auto next = test_support::run(
            drovak("http://127.0.0.1:" + std::to_string(http_test::unused_port()) + "/x.zip"), "\n",
            environment(), work, 60, test_support::input_end::at_exit);
        EXPECT_EQ(next.exit_code, 1) << next.err;
        const auto result = archive_test::snapshot(work);
        if (result == new_files) {
            ++news;
        } else {
            ++olds;
            ASSERT_EQ(result, old_files) << "kill " << k;
        }
    }
    std::cout << "kills: " << olds << " left the old installation, " << news << " the new one\n";
    EXPECT_GT(news, 0);
}

}  // namespace
