// drovak-tool pack: reproducible archives, entries copied from the previous archive, peers
// reading the result, names the updater refuses, signing, and failures that leave nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "archive/zip_catalog.h"
#include "host/file.h"
#include "host/text.h"
#include "signature/verification.h"
#include "support/archive_builders.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"
#include "tools/tool_outputs.h"
#include "update/fetch/delta_plan.h"
#include "update/trust.h"
#include "update/update_session.h"

namespace {

namespace fs = std::filesystem;

// Larger than one part of the packer, so that a file is compressed in several.
constexpr std::size_t several_parts = (5u << 20) / 2;

// Appends numbered lines until the text is at least size bytes long, then cuts it to exactly size.
// The numbers keep the lines distinct, so the text still deflates well. text_of(0) never enters
// the loop and returns an empty string.
std::string text_of(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "linea " + std::to_string(line) + " de la actualizacion de zorlumo\n";
    text.resize(size);
    return text;
}

// An archive read back: its bytes and catalog.
struct read_archive {
    // The whole archive file, read once.
    std::string bytes;
    archive::archive_catalog catalog;

    // read_catalog pulls the ranges it needs through the callback, which copies them out of bytes.
    // Any read that would pass the end of the file is refused. An archive without a catalog
    // throws, which fails the test that reads it.
    explicit read_archive(const fs::path& file) : bytes(test_support::read_file(file)) {
        auto found = archive::read_catalog(
            [this](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
                if (offset + length > bytes.size()) return false;
                std::copy_n(bytes.data() + offset, length, out);
                return true;
            },
            bytes.size());
        if (!found) throw std::runtime_error(file.string() + " has no catalog");
        catalog = std::move(*found);
    }
    // A linear search that returns the first entry with that exact name and throws when there is
    // none. entry_bytes therefore fails loudly on a missing name.
    std::size_t index(const std::string& name) const {
        for (std::size_t i = 0; i < catalog.entries.size(); ++i)
            if (catalog.entries[i].name == name) return i;
        throw std::runtime_error("no entry " + name);
    }
    // The entry's local header and stored data.
    std::string entry_bytes(const std::string& name) const {
        const std::size_t i = index(name);
        const auto& entry = catalog.entries[i];
        // The span runs from the start of the local header to the start of the data
        // (data_offsets[i]) plus compressed_size. It covers header, name, extra field and stored
        // data, so two archives can be compared entry by entry.
        return bytes.substr(entry.local_offset,
                            catalog.data_offsets[i] - entry.local_offset + entry.compressed_size);
    }
};

// Each test gets its own temporary folder. tool() puts the binary first in the argument list and
// always adds DROVAK_HOST=terminal to the environment it is given.
class PackTool : public ::testing::Test {
  protected:
    test_support::command_result tool(std::vector<std::string> args,
                                      std::vector<std::string> env = {}) {
        args.insert(args.begin(), DROVAK_TOOL_BIN);
        env.push_back("DROVAK_HOST=terminal");
        return test_support::run(args, "", env);
    }
    fs::path tree() const { return dir_ / "tree"; }
    // Parent folders are created first, so names such as "sub/deep/empty" can be written directly.
    void write(const std::string& name, const std::string& content) {
        fs::create_directories((tree() / name).parent_path());
        test_support::write_file(tree() / name, content);
    }
    // A tree with a text file in several parts, one that deflates to no gain, an empty file,
    // an executable and a name beyond ASCII.
    void make_tree() {
        write("a.txt", "hola\n");
        write("big.txt", text_of(several_parts));
        write("sub/noise.bin", archive_test::noise(300 * 1024));
        write("sub/deep/empty", "");
        write("run.sh", "#!/bin/sh\n" + text_of(2000));
        // perm_options::add keeps the file's existing bits and only adds the three execute bits.
        fs::permissions(tree() / "run.sh",
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        // Through a path of UTF-16, which every system keeps as the name it is.
        test_support::write_file(tree() / fs::path(std::u16string(u"sub/ñandú.txt")), "ave\n");
    }
    // Only regular files get the new time; folders keep theirs.
    void set_times(fs::file_time_type when) {
        for (const auto& item : fs::recursive_directory_iterator(tree()))
            if (item.is_regular_file()) fs::last_write_time(item.path(), when);
    }
    test_support::command_result pack(const std::string& out, std::vector<std::string> more = {},
                                      std::vector<std::string> env = {}) {
        // The argument order is pack TREE OUT, with any options after it.
        std::vector<std::string> args{"pack", tree().string(), (dir_ / out).string()};
        args.insert(args.end(), more.begin(), more.end());
        return tool(args, env);
    }
    // The names in the test's folder itself.
    std::set<std::string> names_here() const {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(dir_.path()))
            names.insert(item.path().filename().string());
        return names;
    }

    // The test's own temporary folder; tree() and every archive live inside it.
    test_support::temp_dir dir_;
};

// make_tree writes six files, hence "6 entries". Moving every time 400 days back must not change a
// byte, so times are not recorded unless --keep-times is given.
TEST_F(PackTool, TheSameFilesGiveTheSameBytesWhateverTheirTimes) {
    make_tree();
    ASSERT_EQ(pack("one.zip").exit_code, 0);
    const auto two = pack("two.zip");
    ASSERT_EQ(two.exit_code, 0) << two.err;
    EXPECT_NE(two.out.find("6 entries"), std::string::npos) << two.out;
    const std::string first = test_support::read_file(dir_ / "one.zip");
    EXPECT_EQ(test_support::read_file(dir_ / "two.zip"), first);

    set_times(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    ASSERT_EQ(pack("later.zip").exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir_ / "later.zip"), first);

    ASSERT_EQ(pack("kept.zip", {"--keep-times"}).exit_code, 0);
    EXPECT_NE(test_support::read_file(dir_ / "kept.zip"), first);

    // An archive written into the folder it packs is not taken into itself, nor its old copy.
    const std::string inside = (tree() / "self.zip").string();
    // The second run finds the first run's self.zip inside the tree. Both results equal first, so
    // the output is left out whether it exists yet or not.
    ASSERT_EQ(tool({"pack", tree().string(), inside}).exit_code, 0);
    ASSERT_EQ(tool({"pack", tree().string(), inside}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(inside), first);
}

TEST_F(PackTool, PeersReadTheArchiveAndFindTheFilesAsTheyAre) {
    make_tree();
    const auto packed = pack("out.zip");
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const std::string out = (dir_ / "out.zip").string();

    // -t tests every entry and -q keeps the output to a summary.
    const auto unzip = test_support::run({"unzip", "-tq", out});
    EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
    if (test_support::have_program("7z")) {
        const auto seven = test_support::run({"7z", "t", out});
        EXPECT_EQ(seven.exit_code, 0) << seven.out;
    } else {
        // A missing 7z fails the test instead of skipping it.
        ADD_FAILURE() << "7z is not installed (scripts/bootstrap installs p7zip-full)";
    }
    // Python's zipfile: every entry tests good and holds the file's bytes; names in byte order,
    // no extra field, the permission bits of the file, stored data where deflate gains nothing.
    const char* script = R"(
import os, sys, zipfile
archive, tree = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(archive)
assert z.testzip() is None
names = [i.filename for i in z.infolist()]
assert names == sorted(names, key=lambda n: n.encode()), names
for i in z.infolist():
    assert z.read(i) == open(os.path.join(tree, i.filename), 'rb').read(), i.filename
    assert i.extra == b'', i.filename
    print(i.filename, oct(i.external_attr >> 16), i.compress_type, i.date_time[0])
)";
    // Each printed line holds a name, its mode in octal, its method (0 stored, 8 deflated) and its
    // year.
    const auto python = test_support::run({"python3", "-c", script, out, tree().string()});
    ASSERT_EQ(python.exit_code, 0) << python.err;
    // Where files have no execute bits (Windows), every entry is 0644.
    const bool executable = (tool_outputs::kept_of(dir_.path(), 0755) & 0100) != 0;
    // Names come in byte order: "sub/noise.bin" sorts before "sub/ñandú.txt" because the UTF-8
    // bytes of ñ are above 'n'. Every year is 1980 because times are not kept.
    EXPECT_EQ(python.out,
              "a.txt 0o100644 0 1980\n"
              "big.txt 0o100644 8 1980\n"
              "run.sh " +
                  std::string(executable ? "0o100755" : "0o100644") +
                  " 8 1980\n"
                  "sub/deep/empty 0o100644 0 1980\n"
                  "sub/noise.bin 0o100644 0 1980\n" +
                  host::to_utf8(u"sub/ñandú.txt") + " 0o100644 0 1980\n");

    // With --level 0, no entry may be deflated, not even the highly compressible big.txt.
    ASSERT_EQ(pack("stored.zip", {"--level", "0"}).exit_code, 0);
    const read_archive stored(dir_ / "stored.zip");
    for (const auto& entry : stored.catalog.entries) EXPECT_EQ(entry.method, 0) << entry.name;
}

TEST_F(PackTool, UnchangedFilesKeepThePreviousEntryByteForByte) {
    make_tree();
    // The two extra files make eight in the new tree.
    write("same.txt", text_of(70000));
    write("old-name.txt", text_of(50000) + "renombrado");
    // The previous version by Info-ZIP, whose headers carry extra fields of their own.
    ASSERT_EQ(
        test_support::run({"sh", "-c", "cd '" + tree().string() + "' && zip -qr ../old.zip ."})
            .exit_code,
        0);
    // The next build: every file touched, one changed to another content of the same size, one
    // renamed.
    write("a.txt", "HOLA\n");
    // The renamed file keeps its content, but its entry must be written afresh under the new name;
    // the check below finds no trace of the old name in it.
    fs::rename(tree() / "old-name.txt", tree() / "new-name.txt");
    // Every file gets a new time, so whether an entry is reused cannot depend on times.
    set_times(fs::file_time_type::clock::now() + std::chrono::hours(1));

    const auto packed = pack("new.zip", {"--previous", (dir_ / "old.zip").string()});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // The count in the report equals the six names in unchanged below.
    EXPECT_NE(packed.out.find(": 6 entries;"), std::string::npos) << packed.out;
    const read_archive old_archive(dir_ / "old.zip"), new_archive(dir_ / "new.zip");
    const std::string unchanged[] = {"big.txt",        "run.sh",
                                     "same.txt",       "sub/noise.bin",
                                     "sub/deep/empty", host::to_utf8(u"sub/ñandú.txt")};
    for (const std::string& name : unchanged)
        EXPECT_EQ(new_archive.entry_bytes(name), old_archive.entry_bytes(name)) << name;
    // "hola\n" and "HOLA\n" have the same size, so reuse cannot rest on size alone.
    EXPECT_NE(new_archive.entry_bytes("a.txt"), old_archive.entry_bytes("a.txt"));
    EXPECT_EQ(new_archive.entry_bytes("new-name.txt").find("old-name"), std::string::npos);
    EXPECT_EQ(test_support::run({"unzip", "-tq", (dir_ / "new.zip").string()}).exit_code, 0);

    // The updater's delta copies those very entries from the previous archive (the empty file
    // has no data to copy).
    const update::delta_plan plan(new_archive.bytes.size(), new_archive.catalog.entries,
                                  new_archive.catalog.directory.offset, old_archive.catalog);
    // Six entries match the old archive, but the empty file has no data to copy, which leaves 5.
    EXPECT_EQ(plan.unchanged(), 5u);
    // -p writes the entry's content to stdout, showing that the rewritten entry decodes to the new
    // text.
    const auto unzipped = test_support::run({"unzip", "-p", (dir_ / "new.zip").string(), "a.txt"});
    EXPECT_EQ(unzipped.out, "HOLA\n");
}

// A folder pack refuses: what the case makes in the tree and what the one line says.
struct refusal_case {
    // Also names the instantiated test.
    const char* label;
    // Builds the case inside the tree it is given.
    std::function<void(const fs::path& tree)> make;
    // A part of the one error line that must appear.
    const char* says;
    const char* made;  // the name that must be there as it is for the case to be made
};
// Prints only the label, so failure messages name the case rather than dumping the struct.
void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.label;
}

class PackRefusals : public PackTool, public ::testing::WithParamInterface<refusal_case> {};

// Creates the missing folders, then a one-byte file.
void file_at(const fs::path& file) {
    fs::create_directories(file.parent_path());
    test_support::write_file(file, "x");
}

const refusal_case refusal_cases[] = {
    {"device", [](const fs::path& t) { file_at(t / "CON"); }, "device on Windows", "CON"},
    {"device_with_extension", [](const fs::path& t) { file_at(t / "sub/nul.txt"); },
     "device on Windows", "sub/nul.txt"},
    {"colon", [](const fs::path& t) { file_at(t / "a:b"); }, "colon", "a:b"},
    {"colon_in_a_folder", [](const fs::path& t) { file_at(t / "c:d/e.txt"); }, "colon",
     "c:d/e.txt"},
    {"final_dot", [](const fs::path& t) { file_at(t / "informe."); }, "dot or a blank", "informe."},
    {"one_bare_name_in_two_folders",
     [](const fs::path& t) {
         file_at(t / "one/x.txt");
         file_at(t / "two/X.txt");
     },
     "one/x.txt and two/X.txt would be extracted to one file", "two/X.txt"},
    {"symbolic_link",
     [](const fs::path& t) {
         file_at(t / "real.txt");
         fs::create_symlink(t / "real.txt", t / "link.txt");
     },
     "link.txt is a symbolic link", "link.txt"},
    {"empty_folder", [](const fs::path& t) { fs::create_directories(t / "nothing"); },
     "holds no file", "nothing"},
};

// OUT already holds "before". A refusal must leave it unchanged and add no name to the test's
// folder, so no temporary or partial archive survives either.
TEST_P(PackRefusals, OneLineExitOneAndNoArchive) {
    fs::create_directories(tree());
    // Windows makes no file of some of these names (or one of another name), and the standard
    // library there makes no symbolic link.
    try {
        GetParam().make(tree());
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "this system cannot make the case: " << error.what();
    }
    const fs::path made = tree() / GetParam().made;
    std::set<std::string> there;
    // The parent folder is listed instead of testing the path, so a system that took the path but
    // stored the file under another name is caught.
    for (const auto& item : fs::directory_iterator(made.parent_path()))
        there.insert(item.path().filename().string());
    if (!there.count(made.filename().string()))
        GTEST_SKIP() << "this system makes no file named " << GetParam().made;
    // An archive already at OUT stays as it was.
    test_support::write_file(dir_ / "out.zip", "before");
    const auto names = names_here();
    const auto result = pack("out.zip");
    EXPECT_EQ(result.exit_code, 1);
    // Exactly one newline means exactly one line of error.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_EQ(test_support::read_file(dir_ / "out.zip"), "before");
    EXPECT_EQ(names_here(), names);
}

INSTANTIATE_TEST_SUITE_P(Names, PackRefusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(PackTool, UsageMistakesAndBadPreviousArchives) {
    make_tree();
    // Each set must end with usage code 2: a level above the range, --level with no value, --sign
    // without --version, --version without --sign, and an unknown option.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--level", "10"},
                                                  {"--level"},
                                                  {"--sign", "k.sec"},
                                                  {"--version", "2.6"},
                                                  {"--fast"}}) {
        EXPECT_EQ(pack("out.zip", wrong).exit_code, 2) << wrong[0];
    }
    test_support::write_file(dir_ / "not.zip", "no zip at all");
    const auto bad = pack("out.zip", {"--previous", (dir_ / "not.zip").string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("not.zip is not a zip archive"), std::string::npos) << bad.err;
    // A previous archive that cannot be read stops the pack before OUT is created.
    EXPECT_FALSE(fs::exists(dir_ / "out.zip"));
}

TEST_F(PackTool, TheSignatureIsMinisignsAndTheUpdaterTakesItForThatVersion) {
    if (test_support::under_wine())
        GTEST_SKIP() << "minisign is a Linux program here, which drovak-tool.exe cannot start";
    make_tree();
    const auto keys = signing_test::make_key_pair(dir_.path(), "zorlumo");
    const auto packed =
        pack("release.zip", {"--sign", keys.secret_file.string(), "--version", "2.6"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const std::string out = (dir_ / "release.zip").string();
    const auto checked =
        test_support::run({"minisign", "-V", "-p", keys.public_file.string(), "-m", out});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;

    const auto key =
        signature::load_public_key_file(host::from_codepage(keys.public_file.string()));
    ASSERT_EQ(key.status, signature::key_status::found);
    const int file = host::file_open(host::from_codepage(out), host::file_mode::stream);
    // A handle below 1 means the open failed.
    ASSERT_GE(file, 1);
    const auto result =
        signature::verify_signature_file(file, host::from_codepage(out + ".minisig"), key.key);
    host::file_close(file);
    std::uint64_t signed_at = 0;
    // The same signature is good for 2.6 and judged other_version for 2.7, so the version given to
    // --version is bound into what was signed.
    EXPECT_EQ(update::judge_signature(result, std::nullopt, u"2.6", signed_at),
              update::trust_verdict::good);
    EXPECT_EQ(update::judge_signature(result, std::nullopt, u"2.7", signed_at),
              update::trust_verdict::other_version);

    // Without minisign, or with a key minisign cannot use, nothing is written.
    const auto names = names_here();
    // PATH points to a folder that does not exist, so minisign cannot be found.
    const auto no_minisign =
        pack("other.zip", {"--sign", keys.secret_file.string(), "--version", "2.6"},
             {"PATH=" + (dir_ / "nowhere").string()});
    EXPECT_EQ(no_minisign.exit_code, 1);
    EXPECT_NE(no_minisign.err.find("minisign"), std::string::npos) << no_minisign.err;
    test_support::write_file(dir_ / "broken.sec", "not a key\n");
    const auto broken =
        pack("other.zip", {"--sign", (dir_ / "broken.sec").string(), "--version", "2.6"});
    EXPECT_EQ(broken.exit_code, 1);
    // The only new name is broken.sec: neither failure leaves an archive, a signature or a staging
    // file.
    EXPECT_EQ(names_here().size(), names.size() + 1);  // broken.sec only
    EXPECT_FALSE(fs::exists(dir_ / "other.zip"));

    // A key with a password: minisign asks for it on pack's own input.
    const std::string locked_pub = (dir_ / "locked.pub").string();
    const std::string locked_sec = (dir_ / "locked.sec").string();
    // minisign -G reads the password twice from standard input.
    ASSERT_EQ(
        test_support::run({"minisign", "-G", "-p", locked_pub, "-s", locked_sec}, "clave\nclave\n")
            .exit_code,
        0);
    const auto wrong =
        test_support::run({DROVAK_TOOL_BIN, "pack", tree().string(), (dir_ / "locked.zip").string(),
                           "--sign", locked_sec, "--version", "2.6"},
                          "otra\n");
    // A wrong password must fail the whole pack, and no unsigned archive may be left.
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir_ / "locked.zip"));
    const auto right =
        test_support::run({DROVAK_TOOL_BIN, "pack", tree().string(), (dir_ / "locked.zip").string(),
                           "--sign", locked_sec, "--version", "2.6"},
                          "clave\n");
    EXPECT_EQ(right.exit_code, 0) << right.err;
    EXPECT_EQ(test_support::run(
                  {"minisign", "-V", "-p", locked_pub, "-m", (dir_ / "locked.zip").string()})
                  .exit_code,
              0);
}

// Every call of the file service failing in turn: the pack fails with one line and leaves
// nothing, or it got over the failure and wrote the same archive.
TEST_F(PackTool, AFailingCallLeavesNoArchiveOrTheRightOne) {
#ifndef DROVAK_FAILURE_POINTS
    // GTEST_SKIP returns from the test body, so nothing below runs in a build without failure
    // points.
    GTEST_SKIP() << "this build has no failure points (configure with DROVAK_FAILURE_POINTS=ON)";
#endif
    write("a.txt", "hola\n");
    write("sub/b.txt", text_of(several_parts));
    write("sub/c.bin", archive_test::noise(4096));
    // old.zip is packed before a.txt changes, so the reference run both copies entries from the
    // previous archive and deflates a changed one.
    ASSERT_EQ(pack("old.zip").exit_code, 0);
    write("a.txt", "HOLA\n");
    const std::vector<std::string> previous{"--previous", (dir_ / "old.zip").string()};
    ASSERT_EQ(pack("reference.zip", previous).exit_code, 0);
    const std::string reference = test_support::read_file(dir_ / "reference.zip");
    const auto names = names_here();
    int failed = 0;
    // Run N makes the N-th call fail. A run whose stderr lacks its own marker never reached point
    // N; it is still checked, then ends the loop.
    for (int point = 1;; ++point) {
        SCOPED_TRACE("failure point " + std::to_string(point));
        const auto run =
            pack("out.zip", previous, {"DROVAK_FAILURE_POINT=" + std::to_string(point) + ":fail"});
        const bool reached = run.err.find("drovak failure point " + std::to_string(point) + "\n") !=
                             std::string::npos;
        if (run.exit_code == 0) {
            EXPECT_EQ(test_support::read_file(dir_ / "out.zip"), reference);
            // Removed so the next run starts again with no OUT.
            fs::remove(dir_ / "out.zip");
        } else {
            ++failed;
            EXPECT_EQ(run.exit_code, 1) << run.err;
            EXPECT_NE(run.err.find("drovak-tool: "), std::string::npos) << run.err;
            // Compared with the names taken after the reference pack: a failed run may add
            // nothing.
            EXPECT_EQ(names_here(), names);
        }
        if (!reached) break;
    }
    // More than ten failing points keeps the loop from passing by stopping early.
    EXPECT_GT(failed, 10);
}

}  // namespace
