// CreateFileW, ReadFile, WriteFile, MoveFileExW, DeleteFileW and GetFileAttributesW: Windows
// dispositions, sharing between openers, and the last-error codes.

#include <gtest/gtest.h>

#include "host/file.h"
#include "platform/kernel32.h"
#include "support/test_support.h"

namespace {

using namespace platform;

// Paths reach the wide-character API as UTF-16 made from the path's UTF-8 text.
host::ustring u(const std::filesystem::path& path) {
    return host::from_utf8(path.string());
}

// Each test has a fresh folder; f.bin inside it is not created by the fixture, so every test
// starts with it absent.
class Kernel32File : public ::testing::Test {
  protected:
    // Opens the fixture file with no security attributes, flags or template, so only access,
    // sharing and disposition vary between calls.
    handle open(dword access, dword share, dword disposition) {
        return CreateFileW(u(file), access, share, 0, disposition, 0, 0);
    }
    test_support::temp_dir dir;
    std::filesystem::path file = dir / "f.bin";
};

TEST_F(Kernel32File, Dispositions) {
    // open_existing and truncate_existing both fail on a missing file; the first reports
    // error_file_not_found.
    EXPECT_EQ(open(generic_read, 0, open_existing), invalid_handle_value);
    EXPECT_EQ(GetLastError(), error_file_not_found);
    EXPECT_EQ(open(generic_read, 0, truncate_existing), invalid_handle_value);

    // create_new makes the file, and the write reports all 5 bytes.
    handle h = open(generic_write, 0, create_new);
    ASSERT_NE(h, invalid_handle_value);
    dword written = 0;
    EXPECT_TRUE(WriteFile(h, "hello", 5, written, 0));
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(CloseHandle(h));
    // A handle closes only once; closing it again fails with error_invalid_handle.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), error_invalid_handle);

    // create_new refuses a file that already exists.
    EXPECT_EQ(open(generic_write, 0, create_new), invalid_handle_value);
    EXPECT_EQ(GetLastError(), error_file_exists);

    // open_always succeeds on an existing file yet still sets error_already_exists; this read-only
    // handle reads the 5 bytes back and refuses writes with error_access_denied.
    h = open(generic_read, file_share_read, open_always);
    ASSERT_NE(h, invalid_handle_value);
    EXPECT_EQ(GetLastError(), error_already_exists);
    char buffer[16] = {};
    dword read = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, read, 0));
    EXPECT_EQ(std::string(buffer, read), "hello");
    EXPECT_FALSE(WriteFile(h, "x", 1, written, 0));
    EXPECT_EQ(GetLastError(), error_access_denied);
    CloseHandle(h);

    // create_always on an existing file also reports error_already_exists and truncates it to
    // empty.
    h = open(generic_write, 0, create_always);
    EXPECT_EQ(GetLastError(), error_already_exists);
    CloseHandle(h);
    EXPECT_EQ(test_support::read_file(file), "");
    // Opening a folder as a file fails with error_access_denied, not with a not-found code.
    EXPECT_EQ(CreateFileW(u(dir.path()), generic_read, 0, 0, open_existing, 0, 0),
              invalid_handle_value);
    EXPECT_EQ(GetLastError(), error_access_denied);
}

// Each case opens the file twice; the second open succeeds only if each opener's share mask admits
// the other's access, e.g. write with share-read then read with share-write opens, while read then
// read with share 0 fails because the second refuses the first's read.
TEST_F(Kernel32File, SharingBetweenOpeners) {
    test_support::write_file(file, "data");
    struct case_t {
        dword access1, share1, access2, share2;
        bool second_opens;
    };
    const dword rw = generic_read | generic_write;
    for (const case_t& c :
         {case_t{generic_read, file_share_read, generic_read, file_share_read, true},
          case_t{generic_read, file_share_read, generic_write, file_share_read, false},
          case_t{generic_read, 0, generic_read, file_share_read, false},
          case_t{generic_write, file_share_write, generic_write, file_share_write, true},
          case_t{generic_write, file_share_read, generic_read, file_share_write, true},
          case_t{generic_write, file_share_read, generic_write, file_share_read | file_share_write,
                 false},
          case_t{rw, file_share_read | file_share_write, generic_read,
                 file_share_read | file_share_write, true},
          case_t{generic_read, file_share_read, generic_read, 0, false}}) {
        const handle first = open(c.access1, c.share1, open_existing);
        ASSERT_NE(first, invalid_handle_value);
        const handle second = open(c.access2, c.share2, open_existing);
        // The message names the access and share masks of the failing case.
        EXPECT_EQ(second != invalid_handle_value, c.second_opens)
            << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        // Every refused second open must report error_sharing_violation; an opened one is closed
        // before the next case so that cases do not affect each other.
        if (second != invalid_handle_value)
            CloseHandle(second);
        else
            EXPECT_EQ(GetLastError(), error_sharing_violation);
        CloseHandle(first);
    }
    // Truncation waits for the sharing check: a file in use keeps its data.
    const handle reader = open(generic_read, file_share_read, open_existing);
    // create_always from a second opener is refused while a reader shares only reading, and the
    // file keeps its four bytes.
    EXPECT_EQ(open(generic_write, file_share_read, create_always), invalid_handle_value);
    CloseHandle(reader);
    EXPECT_EQ(test_support::read_file(file), "data");
}

// Locks taken through host::file_open and CreateFileW sharing see each other in both directions.
TEST_F(Kernel32File, HostLocksAreRespected) {
    test_support::write_file(file, "data");
    const int locked = host::file_open(u(file), host::file_mode::stream, host::file_access::read,
                                       host::file_lock::lock_read_write);
    ASSERT_GE(locked, 1);
    // Even a fully sharing open fails while the host holds a read-write lock, and DeleteFileW
    // reports a sharing violation.
    EXPECT_EQ(open(generic_read, file_share_read | file_share_write, open_existing),
              invalid_handle_value);
    EXPECT_FALSE(DeleteFileW(u(file)));
    EXPECT_EQ(GetLastError(), error_sharing_violation);
    host::file_close(locked);
    // Share mode 0 on an open handle makes a later host lock fail with -1.
    const handle h = open(generic_read, 0, open_existing);
    ASSERT_NE(h, invalid_handle_value);
    EXPECT_EQ(host::file_open(u(file), host::file_mode::stream, host::file_access::read,
                              host::file_lock::lock_read_write),
              -1);
    CloseHandle(h);
}

TEST_F(Kernel32File, MoveDeleteAndAttributes) {
    test_support::write_file(dir / "a", "a");
    test_support::write_file(dir / "b", "b");
    std::filesystem::create_directories(dir / "folder");
    // Without movefile_replace_existing, moving onto an existing file fails with
    // error_already_exists; with it, a folder target is refused with access denied, while a file
    // target is replaced, so b then holds a's content and a is gone.
    EXPECT_FALSE(MoveFileExW(u(dir / "a"), u(dir / "b"), 0));
    EXPECT_EQ(GetLastError(), error_already_exists);
    EXPECT_FALSE(MoveFileExW(u(dir / "a"), u(dir / "folder"), movefile_replace_existing));
    EXPECT_EQ(GetLastError(), error_access_denied);
    EXPECT_TRUE(MoveFileExW(u(dir / "a"), u(dir / "b"), movefile_replace_existing));
    EXPECT_EQ(test_support::read_file(dir / "b"), "a");
    // a no longer exists after the move, so moving it again reports error_file_not_found.
    EXPECT_FALSE(MoveFileExW(u(dir / "a"), u(dir / "c"), 0));
    EXPECT_EQ(GetLastError(), error_file_not_found);

    // Only the directory bit is tested for existing paths; a missing path must give
    // invalid_file_attributes as a whole.
    EXPECT_EQ(GetFileAttributesW(u(dir / "folder")) & file_attribute_directory,
              file_attribute_directory);
    EXPECT_EQ(GetFileAttributesW(u(dir / "b")) & file_attribute_directory, 0u);
    EXPECT_EQ(GetFileAttributesW(u(dir / "gone")), invalid_file_attributes);
    // DeleteFileW removes files only; a folder gives error_access_denied.
    EXPECT_FALSE(DeleteFileW(u(dir / "folder")));
    EXPECT_EQ(GetLastError(), error_access_denied);
    EXPECT_TRUE(DeleteFileW(u(dir / "b")));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

}  // namespace
