// The update where POSIX gives the folders something of its own: permission bits, symbolic
// links, setuid programs, other users, file systems mounted in a namespace of the test's, and
// the memory a run takes against servers that never end what they send.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "support/minisign_keys.h"
#include "ui/update_procedure.h"

namespace update_test {
namespace {

TEST_F(UpdateProcedure, TheSavedArchiveIsReadableByTheUserOnly) {
    const auto result = update(server().url("/_/status/404"));
    EXPECT_EQ(result.exit_code, 1);
    struct stat info {};
    ASSERT_EQ(::stat((temp / "actualizacion.zip").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UpdateProcedure, PlantedLinkAtTheArchiveNameIsNeverFollowed) {
    test_support::write_file(root / "victim", "precious");
    std::filesystem::create_symlink(root / "victim", temp / "actualizacion.zip");
    const auto result = update(serve({{"programa.exe", "version 2.5"}}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test_support::read_file(root / "victim"), "precious");
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
}

TEST_F(UpdateProcedure, ReadOnlyWorkingFolderFailsWithoutChanges) {
    if (!test_support::have_program("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // The program runs as nobody: TEMP is writable for it, the installation is not.
    std::filesystem::permissions(
        root.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    std::filesystem::permissions(temp, std::filesystem::perms::all);
    const auto url = serve({{"programa.exe", "version 2.5"}});
    const auto before = archive_test::snapshot(work);
    const auto result =
        update(url, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    if (result.err.find("Permission denied") != std::string::npos)
        GTEST_SKIP() << "the built program is not reachable as nobody: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    // Found before anything is downloaded.
    EXPECT_EQ(result.err,
              "[Aviso] Error Actualizando. No se Puede Escribir en la Carpeta del Sistema. Intente "
              "mas Tarde\n");
    EXPECT_EQ(archive_test::snapshot(work), before);
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
}

// Case twins each get their own bytes, a folder entry without its attribute stays a folder,
// and a link to a setuid program at a target name is replaced, the program left alone.
TEST_F(UpdateProcedure, EveryEntryLandsAsItself) {
    test_support::write_file(root / "setuid-program", "precious");
    std::filesystem::permissions(root / "setuid-program", std::filesystem::perms(04755));
    std::filesystem::create_symlink(root / "setuid-program", work / "herramienta");
    const auto result = update(serve({{"Leame.TXT", "upper"},
                                      {"leame.txt", "lower"},
                                      {"carpeta/", "", 0},
                                      {"carpeta/herramienta", "tool 2.5"}}));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, success_box);
    EXPECT_EQ(archive_test::snapshot(work), (files{{"Leame.TXT", "upper"},
                                                   {"config.ini", "user settings"},
                                                   {"herramienta", "tool 2.5"},
                                                   {"leame.txt", "lower"},
                                                   {"programa.exe", "version 2.4"}}));
    EXPECT_FALSE(std::filesystem::is_symlink(work / "herramienta"));
    EXPECT_EQ(std::filesystem::status(work / "herramienta").permissions() &
                  std::filesystem::perms::set_uid,
              std::filesystem::perms::none);
    EXPECT_EQ(test_support::read_file(root / "setuid-program"), "precious");
    EXPECT_EQ(std::filesystem::status(root / "setuid-program").permissions(),
              std::filesystem::perms(04755));
}

// A folder whose name holds "\" is updated itself, not the one its name would lead to if the
// "\" were a separator.
TEST_F(UpdateProcedure, AWorkingFolderWithABackslashInItsNameIsUpdatedItself) {
    const auto odd = root / "in\\stall", decoy = root / "in" / "stall";
    for (const auto& folder : {odd, decoy}) {
        std::filesystem::create_directories(folder);
        test_support::write_file(folder / "programa.exe", "version 2.4");
    }
    const auto result = test_support::run(drovak(serve({{"programa.exe", "version 2.5"}})), "\n",
                                          environment(), odd, 60, test_support::input_end::at_exit);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, success_box);
    EXPECT_EQ(archive_test::snapshot(odd), (files{{"programa.exe", "version 2.5"}}));
    EXPECT_EQ(archive_test::snapshot(decoy), (files{{"programa.exe", "version 2.4"}}));
}

struct small_folder_case {
    const char* name;
    bool small_temp;   // otherwise the working folder is the small one
    const char* size;  // of the small file system
    const char* path;  // served archive
    const char* box;
    // The served archive holds one entry of 6 GiB of zeros (28 MB packed) instead of more than
    // 1 MiB that does not compress.
    bool six_gib_entry = false;
};

class UpdateProcedureSmallFolder : public UpdateProcedure,
                                   public ::testing::WithParamInterface<small_folder_case> {};

// A small file system (tmpfs in a mount namespace of its own) for the temporary or the working
// folder, and an update that does not fit.
TEST_P(UpdateProcedureSmallFolder, RefusesTheUpdateAndChangesNothing) {
    const auto& c = GetParam();
    if (c.six_gib_entry)
        archive_test::python_zip_of_zeros(site / "update.zip", "datos.bin", std::uint64_t{6} << 30);
    else
        archive_test::python_zip(
            site / "update.zip",
            {{"programa.exe", "version 2.5"}, {"datos.bin", archive_test::noise(1100000)}});
    const auto small = root / "small";
    std::filesystem::create_directories(small);
    const std::string script = R"(mount -t tmpfs -o size="$5" tmpfs "$1" || exit 99
[ "$2" = temp ] || printf 'version 2.4' >"$1/programa.exe"
[ "$2" = temp ] || cd "$1"
"$3" "$4"
status=$?
echo "left:" $(cd "$1" && ls -A)
exit $status)";
    const auto result = test_support::run(
        {"unshare", "-rm", "/bin/sh", "-c", script, "sh", small.string(),
         c.small_temp ? "temp" : "install", DROVAK_BIN, server().url(c.path) + " -n:2.5 -v:2.4",
         c.size},
        "\n", {"DROVAK_HOST=terminal", "TEMP=" + (c.small_temp ? small : temp).string()}, work, 60,
        test_support::input_end::at_exit);
    if (result.exit_code == 99 || result.err.starts_with("unshare:"))
        GTEST_SKIP() << "no private mount namespace here: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, std::string("[Aviso] Error Actualizando. Espacio Insuficiente en la ") +
                              c.box + ". Intente mas Tarde\n");
    EXPECT_NE(result.out.find(c.small_temp ? "left: actualizacion.lock\n"
                                           : "left: .drovak.lock programa.exe\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(archive_test::snapshot(work),
              (files{{"config.ini", "user settings"}, {"programa.exe", "version 2.4"}}));
}

INSTANTIATE_TEST_SUITE_P(
    cases, UpdateProcedureSmallFolder,
    ::testing::Values(
        // The announced length does not fit: refused after the first piece.
        small_folder_case{"temp_with_length", true, "512k", "/update.zip", "Carpeta Temporal"},
        // No length announced: the disk fills up.
        small_folder_case{"temp_without_length", true, "512k",
                          "/_/slow/update.zip?length=0&piece=262144&pause=0", "Carpeta Temporal"},
        // The archive fits in TEMP, its entries not in the working folder.
        small_folder_case{"working_folder", false, "512k", "/update.zip", "Carpeta del Sistema"},
        // An entry's size beyond 4 GiB counts in full, not as the listing's 32-bit column has
        // it: it does not fit in 5 GiB, and nothing is written.
        small_folder_case{"entry_beyond_4_gib", false, "5g", "/update.zip", "Carpeta del Sistema",
                          true}),
    [](const auto& test) { return test.param.name; });

struct endless_case {
    const char* name;
    const char* query;  // of /_/endless
    // What the server got to send, in MiB, beyond what the kernel's socket buffers of both
    // ends may hold when the download stops: what was written, and what waited in curl.
    std::uint64_t least_sent, most_sent;
};

// The most a loopback connection can hold in the kernel: the largest receive buffer of one end
// and send buffer of the other, as this machine's TCP autotuning may grow them.
std::uint64_t socket_buffers_at_most() {
    const auto largest = [](const char* path) {
        std::istringstream fields(test_support::read_file(path));
        std::uint64_t least = 0, initial = 0, most = 0;
        fields >> least >> initial >> most;
        return most;
    };
    return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
}

class UpdateProcedureEndless : public UpdateProcedure,
                               public ::testing::WithParamInterface<endless_case> {};

// A body that never ends, into a temporary folder on a 256 MiB file system: the download stops
// while the margin (64 MiB, more than 1 % of it) is still free, and nothing of it stays.
TEST_P(UpdateProcedureEndless, StopsWhileTheMarginIsStillFree) {
    const auto& c = GetParam();
    const auto small = root / "small";
    std::filesystem::create_directories(small);
    const auto record = root / "sent";
    const std::string script = R"(mount -t tmpfs -o size=256m tmpfs "$1" || exit 99
"$2" "$3"
status=$?
echo "left:" $(cd "$1" && ls -A)
exit $status)";
    const std::string url =
        server().url(std::string("/_/endless?record=") + record.string() + c.query);
    const auto result = test_support::run({"unshare", "-rm", "/bin/sh", "-c", script, "sh",
                                           small.string(), DROVAK_BIN, url + " -n:2.5 -v:2.4"},
                                          "\n", {"DROVAK_HOST=terminal", "TEMP=" + small.string()},
                                          work, 120, test_support::input_end::at_exit);
    if (result.exit_code == 99 || result.err.starts_with("unshare:"))
        GTEST_SKIP() << "no private mount namespace here: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "[Aviso] Error Actualizando. Espacio Insuficiente en la Carpeta Temporal. Intente "
              "mas Tarde\n");
    EXPECT_NE(result.out.find("left: actualizacion.lock\n"), std::string::npos) << result.out;
    EXPECT_EQ(archive_test::snapshot(work),
              (files{{"config.ini", "user settings"}, {"programa.exe", "version 2.4"}}));
    // The server writes down what it sent once it sees the connection closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(std::filesystem::exists(record));
    const std::uint64_t sent = std::stoull(test_support::read_file(record));
    EXPECT_GE(sent, c.least_sent << 20);
    EXPECT_LE(sent, (c.most_sent << 20) + socket_buffers_at_most());
}

INSTANTIATE_TEST_SUITE_P(
    cases, UpdateProcedureEndless,
    ::testing::Values(
        // Piece by piece until 64 MiB (and a piece) are left: 191 MiB of the 256 written.
        endless_case{"without_length", "", 190, 191 + 4},
        // A length that fits, but not with the margin: refused after the first piece.
        endless_case{"announced_beyond_the_margin", "&length=209715200", 0, 4}),
    [](const auto& test) { return test.param.name; });

class EndlessSignature : public UpdateProcedure, public ::testing::WithParamInterface<const char*> {
  protected:
    // A copy of drovak with a key beside it updates from `path` under /usr/bin/time: the
    // outcome, and the peak resident memory in KiB.
    std::pair<test_support::command_result, long> measured_update(const std::string& path) {
        const auto measured = root / "peak";
        auto result =
            test_support::run({"/usr/bin/time", "-f", "%M", "-o", measured.string(),
                               program.string(), server().url(path) + " -n:2.5 -v:2.4"},
                              "\n", environment(), work, 60, test_support::input_end::at_exit);
        // The last line: time puts "Command exited with non-zero status 1" before it.
        std::string report = test_support::read_file(measured);
        while (!report.empty() && report.back() == '\n') report.pop_back();
        return {result, std::stol(report.substr(report.rfind('\n') + 1))};
    }
    std::filesystem::path program = root / "drovak";
};

// A signature that never ends is read no further than a signature file can go. Compared with
// one that is as plainly none but short, whatever memory the endless one takes more is its own.
TEST_P(EndlessSignature, IsRefusedInLittleMemory) {
    if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time is not installed";
    std::filesystem::copy_file(DROVAK_BIN, program);
    const auto keys = signing_test::make_key_pair(root.path(), "signer");
    std::filesystem::copy_file(keys.public_file, root / "drovak.pub");
    serve({{"programa.exe", "version 2.5"}});
    test_support::write_file(site / "update.zip.minisig", "no signature\n");
    const auto [short_one, short_kib] = measured_update("/update.zip");
    const auto [result, peak_kib] =
        measured_update(std::string("/_/endless_signature/") + GetParam() + "/update.zip");
    const std::string refused =
        "[Aviso] Error Actualizando. La Actualización no está Firmada. Intente mas Tarde\n";
    EXPECT_EQ(short_one.err, refused);
    EXPECT_EQ(result.err, refused);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(archive_test::snapshot(work),
              (files{{"config.ini", "user settings"}, {"programa.exe", "version 2.4"}}));
    std::printf("peak resident memory: %ld KiB, with a short signature %ld KiB\n", peak_kib,
                short_kib);
    // What the HTTP layer holds of a body before it is read (4 MiB) is the most it may take.
    EXPECT_LT(peak_kib, short_kib + 16 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EndlessSignature, ::testing::Values("announced", "unannounced"),
                         [](const auto& each) { return std::string(each.param); });

}  // namespace
}  // namespace update_test
