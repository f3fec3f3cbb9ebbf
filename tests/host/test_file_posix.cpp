// Host files and what only POSIX systems give: locks seen from a forked process, links, FIFOs
// and the umask.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/file.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
using host::file_access;
using host::file_lock;
using host::file_mode;
using host::file_write_mode;
using test_support::read_file;
using test_support::write_file;

// Opens `path` the given way in a second process: true when that process got a file number.
bool other_process_opens(const std::filesystem::path& path, file_access access, file_lock lock,
                         file_write_mode write_mode = file_write_mode::append) {
    // The forked child tries the open and reports through its exit status; _exit ends it without
    // running the parent's exit handlers or test teardown a second time.
    const pid_t child = fork();
    if (child == 0) {
        const int file = host::file_open(u(path), file_mode::stream, access, lock, write_mode);
        _exit(file >= 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that ends by a signal counts as kept out.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The holder opens first with its access and lock, then the other tries; other_gets_in is the
// expected outcome for both the forked and the in-process try.
struct lock_case {
    const char* name;
    file_access holder_access;
    file_lock holder_lock;
    file_access other_access;
    file_lock other_lock;
    bool other_gets_in;
};

class file_locks : public ::testing::TestWithParam<lock_case> {};

TEST_P(file_locks, keep_other_processes_out_as_promised) {
    const auto& c = GetParam();
    test_support::temp_dir folder;
    const auto path = folder / "locked";
    write_file(path, "content");
    const int held = host::file_open(u(path), file_mode::stream, c.holder_access, c.holder_lock,
                                     file_write_mode::append);
    ASSERT_GE(held, 1);
    EXPECT_EQ(other_process_opens(path, c.other_access, c.other_lock), c.other_gets_in);
    // Within the process a second opener is kept out the same way.
    const int second = host::file_open(u(path), file_mode::stream, c.other_access, c.other_lock,
                                       file_write_mode::append);
    EXPECT_EQ(second >= 1, c.other_gets_in);
    if (second >= 1) host::file_close(second);
    host::file_close(held);
    // Once the holder closes, the other opens in every case.
    EXPECT_TRUE(other_process_opens(path, c.other_access, c.other_lock));
}

constexpr auto R = file_access::read;
constexpr auto W = file_access::write;
constexpr auto shared = file_lock::shared;
constexpr auto lock_write = file_lock::lock_write;
constexpr auto lock_all = file_lock::lock_read_write;

// The holder's lock keeps out what it names; a shared holder also blocks an opener whose lock
// would exclude it, as the last three refusals show.
INSTANTIATE_TEST_SUITE_P(
    cases, file_locks,
    ::testing::Values(lock_case{"write_lock_keeps_writers_out", W, lock_write, W, shared, false},
                      lock_case{"write_lock_lets_readers_in", W, lock_write, R, shared, true},
                      lock_case{"full_lock_keeps_readers_out", W, lock_all, R, shared, false},
                      lock_case{"full_lock_of_a_reader", R, lock_all, R, shared, false},
                      lock_case{"shared_lets_writers_in", W, shared, W, shared, true},
                      lock_case{"shared_reader_blocks_a_full_lock", R, shared, R, lock_all, false},
                      lock_case{"shared_writer_blocks_a_write_lock", W, shared, W, lock_write,
                                false},
                      lock_case{"two_shared_readers", R, shared, R, shared, true}),
    [](const auto& test) { return test.param.name; });

TEST(file_locks, a_refused_replace_leaves_the_content) {
    test_support::temp_dir folder;
    const auto path = folder / "locked";
    write_file(path, "precious");
    // A reader holding a full lock.
    const int held = host::file_open(u(path), file_mode::stream, R, lock_all);
    ASSERT_GE(held, 1);
    // A refused replace must be refused before anything cuts the file, or "precious" would be
    // lost.
    EXPECT_FALSE(other_process_opens(path, W, lock_write, file_write_mode::replace));
    host::file_close(held);
    EXPECT_EQ(read_file(path), "precious");
}

TEST(file_safety, never_writes_through_a_planted_symlink) {
    test_support::temp_dir folder;
    write_file(folder / "target", "keep");
    // The name the archive would take is a link to target; file_open must refuse rather than write
    // through it, and target keeps its content.
    std::filesystem::create_symlink(folder / "target", folder / "actualizacion.zip");
    EXPECT_EQ(host::file_open(u(folder / "actualizacion.zip"), file_mode::stream, W, lock_write,
                              file_write_mode::replace),
              -1);
    EXPECT_EQ(read_file(folder / "target"), "keep");
}

TEST(file_safety, refuses_a_planted_fifo_without_hanging) {
    test_support::temp_dir folder;
    const auto fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO would wait for its other end; both opens give -1 at once instead, and so does
    // a folder.
    EXPECT_EQ(host::file_open(u(fifo), file_mode::stream, W, lock_write), -1);
    EXPECT_EQ(host::file_open(u(fifo), file_mode::stream, R, shared), -1);
    EXPECT_EQ(host::file_open(u(folder.path()), file_mode::stream, R, shared), -1);
}

TEST(file_safety, new_files_are_not_writable_by_others) {
    test_support::temp_dir folder;
    // A zero umask leaves file_open alone to decide the bits; 0644 means no write for group or
    // others even then. The old mask comes back at once.
    const mode_t old_mask = umask(0);
    const int file = host::file_open(u(folder / "new"), file_mode::stream, W, lock_write);
    umask(old_mask);
    ASSERT_GE(file, 1);
    host::file_close(file);
    struct stat info {};
    ASSERT_EQ(stat((folder / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace

// Only those who may change a folder may open its lock: nobody else can hold it, read-lock it
// or write into it. A lock of ours left with wider bits, or written into, is mended.
TEST(file_safety, a_lock_is_open_only_to_those_who_may_change_its_folder) {
    // Opening the lock as another user needs root to switch users and setpriv to do it.
    if (::geteuid() != 0 || !test_support::have_program("setpriv"))
        GTEST_SKIP() << "a second user needs root and setpriv";
    const test_support::temp_dir dir;
    // The lock is read-write for exactly the classes that may write the folder: 0755 gives 0600,
    // 0775 gives 0660, 0777 gives 0666.
    for (const auto& [folder_mode, lock_mode] :
         {std::pair{0755, 0600}, {0775, 0660}, {0777, 0666}}) {
        const auto folder = dir / std::to_string(folder_mode);
        std::filesystem::create_directory(folder);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(folder.c_str(), static_cast<mode_t>(folder_mode));
        const auto lock = folder / ".drovak.lock";
        const host::locked_file held = host::file_lock_exclusive(u(lock));
        ASSERT_EQ(held.state, host::lock_state::held);
        struct stat info {};
        ASSERT_EQ(::stat(lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(lock_mode)) << folder_mode;
        // setpriv switches to uid and gid 65534 with no extra groups, and the shell opens the lock
        // for reading on descriptor 3; that works only in the 0777 folder.
        const auto other =
            test_support::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                               "-c", "exec 3<'" + lock.string() + "'"});
        EXPECT_EQ(other.exit_code == 0, folder_mode == 0777) << folder_mode << other.err;
        host::file_close(held.file);
    }
    const auto lock = dir / std::to_string(0755) / ".drovak.lock";
    ::chmod(lock.c_str(), 0666);
    write_file(lock, std::string(4096, 'x'));
    const host::locked_file again = host::file_lock_exclusive(u(lock));
    ASSERT_EQ(again.state, host::lock_state::held);
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    host::file_close(again.file);
}
