// drovak_consumer URL FOLDER COMMANDLINE: downloads URL with n_winhttp, puts the body into
// FOLDER/copy.zip and reads it back with n_zlib, then runs COMMANDLINE with n_runandwait.
// One line per step on stdout; the exit status is 0 only when every step worked.
#include <cstdio>
#include <string>

#include "archive/n_zlib.h"
#include "http/n_winhttp.h"
#include "process/n_runandwait.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: drovak_consumer URL FOLDER COMMANDLINE\n", stderr);
        return 2;
    }
    http::n_winhttp client;
    host::blob body;
    const std::uint32_t received = client.geturl(host::from_utf8(argv[1]), body);
    std::printf("downloaded %u bytes (error %u)\n", received, client.lasterrornum);

    archive::n_zlib zlib;
    const host::ustring archive = host::from_utf8(std::string(argv[2]) + "/copy.zip");
    const std::uint32_t writing = zlib.of_zipopen(archive);
    const bool written = writing != 0 && zlib.of_importblob(writing, u"body.bin", body) == 0 &&
                         zlib.of_zipclose(writing, u"made by drovak_consumer") == 0;
    host::blob read_back;
    const std::uint32_t reading = zlib.of_unzopen(archive);
    const bool read = reading != 0 && zlib.of_extractblob(reading, u"body.bin", read_back);
    if (reading != 0) zlib.of_unzclose(reading);
    const bool same = written && read && read_back == body;
    std::printf("zip written %d, read back %d, same bytes %d\n", written, read, same);

    process::n_runandwait launcher;
    const std::int32_t exit_code =
        launcher.of_run(host::from_utf8(argv[3]), process::n_runandwait::sw_hide);
    std::printf("program ended with %d\n", exit_code);
    return received > 0 && same && exit_code == 0 ? 0 : 1;
}
