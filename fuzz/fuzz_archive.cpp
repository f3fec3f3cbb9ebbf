// libFuzzer target: arbitrary bytes as a zip archive, put through the structure check, then
// listed, walked and extracted by n_zlib, into buffers and, all or nothing, into a folder,
// whatever the check said. The first byte picks the password (bit 0), folder rows in the
// listing (bit 1) and the updater's whole checked path instead of the extraction alone (bit 2).

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_structure.h"
#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "host/backend.h"
#include "host/file.h"
#include "host/table.h"

namespace {

// Message boxes are expected by the thousand here; they go nowhere.
class quiet_backend : public host::backend {
  public:
    void show_message_box(host::ustring_view, host::ustring_view, host::icon) override {}
    std::unique_ptr<host::window_view> create_window(const host::window_descriptor&,
                                                     host::window_events&) override {
        return nullptr;
    }
    int run_event_loop() override { return 0; }
    void quit(int) override {}
    void set_busy_pointer() override {}
};

struct workspace {
    std::filesystem::path root;
    std::filesystem::path archive;
    std::filesystem::path folder;
    workspace() {
        root =
            std::filesystem::temp_directory_path() / ("drovak-fuzz-" + std::to_string(::getpid()));
        folder = root / "out";
        archive = root / "input.zip";
        std::filesystem::create_directories(folder);
        host::install_backend(std::make_unique<quiet_backend>());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static workspace space;
    if (size == 0) return 0;
    {
        std::ofstream out(space.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const host::ustring archive_name = host::from_utf8(space.archive.string());
    archive::n_zlib zlib;
    if (data[0] & 1) zlib.of_setpassword(u"pw");

    const int archive_file = host::file_open(archive_name, host::file_mode::stream,
                                             host::file_access::read, host::file_lock::shared);
    if (archive_file < 1) return 0;
    archive::structure_problem(archive_file);

    const host::ustring listing = zlib.of_directory(archive_name, (data[0] & 2) != 0);
    const std::uint32_t unzfile = zlib.of_unzopen(archive_name);
    if (unzfile == 0) {
        host::file_close(archive_file);
        return 0;
    }
    zlib.of_unzgetglobalcomment(unzfile);
    for (int code = zlib.of_unzgotofirstfile(unzfile); code == 0;
         code = zlib.of_unzgotonextfile(unzfile)) {
        host::blob blob;
        zlib.of_extractblob(unzfile, u"", blob);
    }
    host::table rows(&archive::d_zipdirectory());
    const host::ustring folder = host::from_utf8(space.folder.string());
    // The updater's whole path, or the extraction alone, so that archives the checks refuse
    // still reach the extraction code.
    if (data[0] & 4)
        archive::extract_archive(zlib, archive_file, rows, folder);
    else if (rows.import_string(listing) >= 0)
        archive::extract_listed(zlib, unzfile, rows, folder);
    zlib.of_unzclose(unzfile);
    host::file_close(archive_file);
    for (const auto& item : std::filesystem::directory_iterator(space.folder))
        std::filesystem::remove_all(item.path());
    return 0;
}
