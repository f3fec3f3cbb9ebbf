// The file service beyond MAX_PATH, through paths in their long form. Wine does not limit paths
// to MAX_PATH, so there it shows only that the long form is right; on Windows it also fails
// without it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/file.h"
#include "host/long_path_win32.h"
#include "host/wide_text_win32.h"
#include "support/test_support.h"

namespace {

// A folder path and a name of more than 260 characters together: made, written, listed,
// renamed and removed through the file service.
TEST(LongPaths, TheFileServiceWorksBeyondMaxPath) {
    const test_support::temp_dir dir;
    host::ustring folder =
        host::from_wide(dir.path().wstring().data(), dir.path().wstring().size());
    std::vector<host::ustring> folders;
    for (int depth = 0; depth < 6; ++depth) {
        folder +=
            u"\\carpeta-con-un-nombre-bastante-largo-" + host::from_ascii(std::to_string(depth));
        ASSERT_TRUE(::CreateDirectoryW(host::long_path(folder).c_str(), nullptr));
        folders.push_back(folder);
    }
    const host::ustring file = folder + u"\\un-archivo-con-un-nombre-largo-también.txt";
    ASSERT_GT(file.size(), 300u);
    const host::created_file created = host::file_create_new(file);
    ASSERT_GE(created.file, 1);
    EXPECT_EQ(host::file_write(created.file, host::blob::from_string("payload")), 7);
    EXPECT_EQ(host::file_close(created.file), 1);
    EXPECT_EQ(host::file_name_state(file), host::name_state::file);
    const host::ustring renamed = folder + u"\\otro-nombre.txt";
    EXPECT_TRUE(host::file_rename(file, renamed, host::rename_mode::keep_existing));
    EXPECT_EQ(host::folder_names(folder), std::vector<host::ustring>{u"otro-nombre.txt"});
    EXPECT_EQ(host::file_length(renamed), 7);
    EXPECT_TRUE(host::file_delete(renamed));
    EXPECT_EQ(host::file_name_state(renamed), host::name_state::free);
    // Removed here: the temporary folder's own removal takes paths as they are.
    for (auto made = folders.rbegin(); made != folders.rend(); ++made)
        EXPECT_TRUE(::RemoveDirectoryW(host::long_path(*made).c_str()));
}

}  // namespace
