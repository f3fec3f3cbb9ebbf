// An extraction into a folder is one transaction: whichever call of the file service fails, or
// wherever the program dies, the next recovery leaves the folder byte for byte as it was or
// as the archive makes it, with no hidden file of ours but the lock and, after a signed update,
// the installation's state, which goes back with the files or forward with them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/failure_point.h"
#include "host/file.h"
#include "platform/kernel32.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

// A program that runs from a file of the folder for as long as this object lives. Windows lets
// the file of a running program be renamed but not deleted: an update sets it aside, and the
// set-aside copy stays until the program ends.
class running_program {
  public:
    explicit running_program(const std::filesystem::path& file) {
        host::ustring line = host::from_utf8("\"" + file.string() + "\" sleep 600000");
        platform::startupinfo startup;
        startup.cb = sizeof startup;
        EXPECT_EQ(platform::CreateProcessW(nullptr, &line, 0, 0, 0, 0, 0, nullptr, startup, info_),
                  1);
    }
    ~running_program() {
        if (info_.hprocess == 0) return;
        platform::TerminateProcess(info_.hprocess, 1);
        platform::WaitForSingleObject(info_.hprocess, platform::infinite);
        platform::CloseHandle(info_.hprocess);
        platform::CloseHandle(info_.hthread);
    }
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

  private:
    platform::process_information info_;
};

class ToolRecover : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<archive_test::entry> entries;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "kept" + std::to_string(i) + ".dat";
            old_files.emplace_back(name, "old " + name);
            entries.push_back({"sub/" + name, "new " + name});
        }
        for (int i = 0; i < 10; ++i) {
            const std::string name = "added" + std::to_string(i) + ".txt";
            entries.push_back({name, "new " + name});
        }
        // Installed already with the bytes of their entries: left as they are.
        for (int i = 0; i < 2; ++i) {
            const std::string name = "same" + std::to_string(i) + ".dat";
            old_files.emplace_back(name, "same " + name);
            entries.push_back({"sub/" + name, "same " + name});
        }
        old_files.emplace_back("untouched.ini", "the user's");
        old_files.emplace_back("programa.exe", program);
        entries.push_back({"bin/programa.exe", "new programa"});
        old_files.emplace_back("solo-lectura.cfg", "old read-only");
        entries.push_back({"solo-lectura.cfg", "new read-only"});
        // Two entries of one name: the later one wins.
        entries.push_back({"a/twice.txt", "first"});
        entries.push_back({"b/twice.txt", "second"});
        archive_test::python_zip(dir / "update.zip", entries);
        update_entries = entries;
        new_files = old_files;
        for (const auto& item : entries) {
            const std::string name = item.name.substr(item.name.rfind('/') + 1);
            bool replaced = false;
            for (auto& [existing, content] : new_files)
                if (existing == name) content = item.content, replaced = true;
            if (!replaced) new_files.emplace_back(name, item.content);
        }
        std::sort(old_files.begin(), old_files.end());
        std::sort(new_files.begin(), new_files.end());
    }
    void install_old() {
        // Windows deletes no read-only file.
        std::error_code none;
        for (const auto& item : std::filesystem::directory_iterator(folder, none))
            std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, none);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [name, content] : old_files)
            test_support::write_file(folder / name, content);
        std::filesystem::permissions(folder / "solo-lectura.cfg", std::filesystem::perms(0444));
        std::filesystem::permissions(folder / "programa.exe", std::filesystem::perms(0755));
    }
    test_support::command_result tool(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{DROVAK_TOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment{"DROVAK_HOST=terminal", workers};
        environment.insert(environment.end(), env.begin(), env.end());
        return test_support::run(argv, "", environment);
    }
    test_support::command_result extract(const std::vector<std::string>& env = {}) {
        return tool({"extract", (dir / "update.zip").string(), folder.string()}, env);
    }
    // `seen` without the set-aside copies of the running program that Windows keeps while it
    // runs (nothing else of ours may stay).
    files without_running_copies(files seen) const {
        std::erase_if(seen, [&](const auto& file) {
            return file.first.starts_with(".drovak-") &&
                   (file.first.ends_with(".del") || file.first.ends_with(".old")) &&
                   file.second == program;
        });
        return seen;
    }
    test_support::temp_dir dir;
    std::vector<archive_test::entry> update_entries;
    std::filesystem::path folder = dir / "install";
    const std::string program = test_support::read_file(DROVAK_TEST_CHILD);
    files old_files, new_files;
    // One thread stages, so that the N-th call of the file service is always the same call.
    std::string workers = "DROVAK_WORKERS=1";
};

// A failing disk, a crash, or another program that deletes the change's staged or set-aside
// files (an antivirus, a cleaner) just before the call.
enum class failure_mode { fail, crash, take_stages, take_asides };
// What changes the folder: drovak-tool extract, or drovak with a signed update, whose change
// carries the installation's state along, fetched whole, or from a server of byte ranges whole
// with its entries staged as they arrive, or as a delta from the installation's previous
// archive (the update with one entry otherwise).
enum class changer { tool_extract, signed_update, signed_arriving, signed_delta };
// The points are walked in shards that run side by side: shard k takes every point whose
// number leaves k when divided by shards. The plain pass walks every point; the passes under
// AddressSanitizer and Wine, several times slower, walk a fixed stride of them: the first
// `shards` points of every `shards * sampled_stride`.
constexpr int shards = 4;
constexpr int sampled_stride = 3;
int stride() {
#ifdef __SANITIZE_ADDRESS__
    return sampled_stride;
#else
    return test_support::under_wine() ? sampled_stride : 1;
#endif
}
struct failure_walk {
    changer by;
    failure_mode mode;
    int shard;
    int workers = 1;  // more: the points fall wherever the threads' calls meet them
};

class FailurePoints : public ToolRecover, public ::testing::WithParamInterface<failure_walk> {
  protected:
    // drovak beside its key, the update signed and served, and the installation's state of an
    // older signed update in the old folder and of this one in the new folder.
    void prepare_signed_update() {
        for (const auto& made : {bin, temp}) std::filesystem::create_directories(made);
        std::filesystem::copy_file(DROVAK_BIN, updater);
        const auto keys = signing_test::make_key_pair(dir.path(), "publisher");
        std::filesystem::copy_file(keys.public_file, bin / "drovak.pub");
        if (GetParam().by == changer::signed_delta || GetParam().by == changer::signed_arriving)
            add_large_entry();
        signing_test::sign(keys, dir / "update.zip", "timestamp:1796724000 version:2.5");
        old_files.emplace_back(".drovak.state", "drovak state 1\ntimestamp 1700000000\n");
        new_files.emplace_back(".drovak.state", "drovak state 1\ntimestamp 1796724000\n");
        std::sort(old_files.begin(), old_files.end());
        std::sort(new_files.begin(), new_files.end());
        http_test::server_options options{dir.path()};
        options.log = dir / "requests.log";
        server = std::make_unique<http_test::fixture_server>(options);
        if (GetParam().by == changer::signed_delta) keep_previous_archive(keys);
    }
    // An entry larger than the first request for the archive's end, so that its data is
    // copied by a delta, or staged from the body that comes after the end.
    void add_large_entry() {
        update_entries.push_back(large_entry);
        archive_test::python_zip(dir / "update.zip", update_entries);
        new_files.emplace_back("large.bin", large_entry.content);
    }
    // A first update from an earlier archive leaves it in the cache as the installation's
    // previous archive; the cache as it is then comes back before every change.
    void keep_previous_archive(const signing_test::key_pair& keys) {
        archive_test::python_zip(dir / "previous.zip", {{"sub/kept0.dat", "new kept0.dat"},
                                                        {"sub/kept1.dat", "an earlier kept1.dat"},
                                                        large_entry,
                                                        {"added3.txt", "new added3.txt"}});
        signing_test::sign(keys, dir / "previous.zip", "timestamp:1790000000 version:2.5");
        install_old();
        const auto first = run_updater("/previous.zip", "");
        ASSERT_EQ(first.exit_code, 0) << first.err;
        for (const auto& item : std::filesystem::recursive_directory_iterator(cache))
            if (item.is_regular_file())
                kept_cache.emplace_back(item.path(), test_support::read_file(item.path()));
        ASSERT_FALSE(kept_cache.empty());
    }
    test_support::command_result run_updater(const std::string& path,
                                             const std::string& failure_point) {
        // The user's cache folder on either system.
        std::vector<std::string> environment{"DROVAK_HOST=terminal", "TEMP=" + temp.string(),
                                             "XDG_CACHE_HOME=" + cache.string(),
                                             "LOCALAPPDATA=" + cache.string(), workers};
        if (!failure_point.empty()) environment.push_back(failure_point);
        return test_support::run({updater.string(), server->url(path) + " -n:2.5 -v:2.4"}, "\n",
                                 environment, folder, 60, test_support::input_end::at_exit);
    }
    test_support::command_result change(const std::string& failure_point) {
        if (GetParam().by == changer::tool_extract)
            return extract({failure_point, "DROVAK_FAILURE_FOLDER=" + folder.string()});
        if (GetParam().by == changer::signed_update)
            return run_updater("/update.zip", failure_point);
        if (GetParam().by == changer::signed_arriving)
            return run_updater("/_/ranges/update.zip", failure_point);
        std::filesystem::remove_all(cache);
        for (const auto& [path, content] : kept_cache) {
            std::filesystem::create_directories(path.parent_path());
            test_support::write_file(path, content);
        }
        return run_updater("/_/ranges/update.zip", failure_point);
    }
    // What the changer says when the change could be neither finished nor undone.
    std::string undecided() const {
        return GetParam().by == changer::tool_extract ? "neither finished nor undone"
                                                      : "No se Pudo Terminar la Actualización";
    }
    std::filesystem::path bin = dir / "bin", temp = dir / "temp", cache = dir / "cache";
    std::vector<std::pair<std::filesystem::path, std::string>> kept_cache;
    const archive_test::entry large_entry{"sub/large.bin", archive_test::noise(300 * 1024)};
    std::filesystem::path updater = bin / std::filesystem::path(DROVAK_BIN).filename();
    std::unique_ptr<http_test::fixture_server> server;
};

TEST_P(FailurePoints, EveryPointLeavesTheOldFolderOrTheNewOne) {
#ifndef DROVAK_FAILURE_POINTS
    GTEST_SKIP() << "this build has no failure points (configure with DROVAK_FAILURE_POINTS=ON)";
#endif
    workers = "DROVAK_WORKERS=" + std::to_string(GetParam().workers);
    if (GetParam().by != changer::tool_extract) prepare_signed_update();
    const failure_mode mode = GetParam().mode;
    const bool crash = mode == failure_mode::crash;
    const char* const armed = crash                               ? ":crash"
                              : mode == failure_mode::fail        ? ":fail"
                              : mode == failure_mode::take_stages ? ":take-stages"
                                                                  : ":take-asides";
    int olds = 0, news = 0;
    bool new_seen = false;
    std::optional<running_program> running;
    for (int point = 1 + GetParam().shard;; point += shards * stride()) {
        SCOPED_TRACE("failure point " + std::to_string(point));
        running.reset();
        install_old();
        running.emplace(folder / "programa.exe");
        const auto run = change("DROVAK_FAILURE_POINT=" + std::to_string(point) + armed);
        if (run.err.find("drovak failure point " + std::to_string(point) + "\n") ==
            std::string::npos) {
            // Past the last call of the change: it ran whole.
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(without_running_copies(archive_test::snapshot(folder)), new_files);
            EXPECT_GT(point, 50 + shards);
            // The archive's end came first, then the whole archive.
            if (GetParam().by == changer::signed_arriving) {
                EXPECT_NE(test_support::read_file(dir / "requests.log").find(" bytes=-"),
                          std::string::npos);
            }
            // The delta was made: after the archive's end it asked for the ranges it lacked.
            if (GetParam().by == changer::signed_delta) {
                EXPECT_NE(test_support::read_file(dir / "requests.log").find(" bytes=0-"),
                          std::string::npos)
                    << test_support::read_file(dir / "requests.log").substr(0, 2000);
            }
            break;
        }
        if (crash) {
            EXPECT_EQ(run.exit_code, host::failure_point::crash_status) << run.err;
        } else if (run.exit_code == 0) {
            // A failure reported as a success must have left the new folder already (a
            // replaced file or a journal that could not be deleted may stay hidden until the
            // recovery).
            auto seen = archive_test::snapshot(folder);
            std::erase_if(seen, [](const auto& file) {
                return file.first.starts_with(".drovak-") || file.first == ".drovak.journal";
            });
            EXPECT_EQ(seen, new_files);
        }
        // Where the failing disk let the change be neither finished nor undone, the changer
        // says so, and the recovery decides.
        const bool is_undecided = run.err.find(undecided()) != std::string::npos;
        const auto recovered = tool({"recover", folder.string()});
        ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
        // Nothing of the change is left hidden: the lock and the state are the folder's own.
        const auto after = without_running_copies(archive_test::snapshot(folder));
        if (after == new_files) {
            ++news;
            new_seen = true;
            if (!crash && !is_undecided) {
                EXPECT_EQ(run.exit_code, 0) << "a failed change is in place";
            }
        } else {
            ++olds;
            EXPECT_EQ(after, old_files);
            // An original set aside is gone with its copy; the change goes on without it.
            EXPECT_NE(mode, failure_mode::take_asides) << run.err;
            if (crash) {
                // Once committed, a crash is always finished forward.
                EXPECT_FALSE(new_seen) << "the old folder came back after a commit";
            } else {
                EXPECT_EQ(run.exit_code, 1);
            }
        }
        ASSERT_FALSE(HasFailure());
    }
    if (mode != failure_mode::take_asides) {
        EXPECT_GT(olds, 0);
    }
    EXPECT_GT(news, 0);
}

std::vector<failure_walk> every_walk() {
    std::vector<failure_walk> walks;
    for (const changer by : {changer::tool_extract, changer::signed_update,
                             changer::signed_arriving, changer::signed_delta})
        for (const failure_mode mode : {failure_mode::fail, failure_mode::crash})
            for (int shard = 0; shard < shards; ++shard) walks.push_back({by, mode, shard});
    for (const failure_mode mode : {failure_mode::take_stages, failure_mode::take_asides})
        for (int shard = 0; shard < shards; ++shard)
            walks.push_back({changer::tool_extract, mode, shard});
    // Crashes at every fourth point while two threads compare and stage.
    for (const changer by : {changer::tool_extract, changer::signed_update})
        walks.push_back({by, failure_mode::crash, 0, 2});
    return walks;
}

constexpr const char* mode_names[] = {"disk_error_", "crash_", "stages_taken_", "asides_taken_"};

INSTANTIATE_TEST_SUITE_P(Modes, FailurePoints, ::testing::ValuesIn(every_walk()),
                         [](const ::testing::TestParamInfo<failure_walk>& walk) {
                             const char* by = walk.param.by == changer::tool_extract ? "extract_"
                                              : walk.param.by == changer::signed_update
                                                  ? "signed_update_"
                                              : walk.param.by == changer::signed_arriving
                                                  ? "signed_arriving_"
                                                  : "signed_delta_";
                             return std::string(by) +
                                    mode_names[static_cast<int>(walk.param.mode)] +
                                    std::to_string(walk.param.shard) +
                                    (walk.param.workers > 1 ? "_two_threads" : "");
                         });

// A recovery that dies in its turn is finished by the next one: the extraction is crashed
// where the change was planned (the stages written, nothing committed) or committed (nothing
// in place yet), then every call of the recovery is crashed in turn.
enum class interrupted { planned, committed };

class RecoveryCrashes : public ToolRecover, public ::testing::WithParamInterface<interrupted> {
  protected:
    // The journal's text, or "" where there is none.
    std::string journal() {
        std::error_code none;
        return std::filesystem::exists(folder / ".drovak.journal", none)
                   ? test_support::read_file(folder / ".drovak.journal")
                   : "";
    }
    // Whether every entry the journal plans is written under its hidden name.
    bool all_staged() {
        const std::string text = journal();
        const auto plan = text.find("\nplan ");
        if (plan == std::string::npos) return false;
        int stages = 0;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            if (name.starts_with(".drovak-") && name.ends_with(".part")) ++stages;
        }
        return stages == std::stoi(text.substr(plan + 6));
    }
    // Leaves the folder as an extraction crashed at its call `point` does.
    void crash_extraction_at(int point) {
        install_old();
        extract({"DROVAK_FAILURE_POINT=" + std::to_string(point) + ":crash"});
    }
};

TEST_P(RecoveryCrashes, ANextRecoveryFinishesWhatTheLastOneLeft) {
#ifndef DROVAK_FAILURE_POINTS
    GTEST_SKIP() << "this build has no failure points (configure with DROVAK_FAILURE_POINTS=ON)";
#endif
    const bool committed = GetParam() == interrupted::committed;
    // The first crash point past the commit mark, found by halving: below it a crash leaves
    // no mark, from it on a mark or (past the last call) a finished change.
    const auto past_the_mark = [&](int at) {
        install_old();
        const auto run = extract({"DROVAK_FAILURE_POINT=" + std::to_string(at) + ":crash"});
        return run.exit_code != host::failure_point::crash_status ||
               journal().find("\ncommitted ") != std::string::npos;
    };
    int low = 1, high = 4096;
    while (low < high) {
        const int middle = (low + high) / 2;
        past_the_mark(middle) ? high = middle : low = middle + 1;
    }
    const int point = committed ? low : low - 1;
    crash_extraction_at(point);
    ASSERT_TRUE(committed ? journal().find("\ncommitted ") != std::string::npos : all_staged())
        << "crash point " << point;
    const files& expected = committed ? new_files : old_files;
    for (int recovery = 1;; ++recovery) {
        SCOPED_TRACE("recovery crashed at " + std::to_string(recovery));
        crash_extraction_at(point);
        const auto crashed = tool({"recover", folder.string()},
                                  {"DROVAK_FAILURE_POINT=" + std::to_string(recovery) + ":crash"});
        const bool reached = crashed.err.find("drovak failure point") != std::string::npos;
        ASSERT_EQ(tool({"recover", folder.string()}).exit_code, 0);
        ASSERT_EQ(archive_test::snapshot(folder), expected);
        if (!reached) break;
    }
}

INSTANTIATE_TEST_SUITE_P(States, RecoveryCrashes,
                         ::testing::Values(interrupted::planned, interrupted::committed),
                         [](const ::testing::TestParamInfo<interrupted>& state) {
                             return state.param == interrupted::planned ? "planned" : "committed";
                         });

// Another update holds the folder: nothing of it is touched, its journal included.
TEST_F(ToolRecover, AFolderLockedByAnotherUpdateIsLeftAlone) {
    install_old();
    const host::locked_file held =
        host::file_lock_exclusive(archive_test::u(folder / ".drovak.lock"));
    ASSERT_EQ(held.state, host::lock_state::held);
    test_support::write_file(folder / ".drovak.journal", "drovak journal 1\n");
    for (const auto& args :
         {std::vector<std::string>{"recover", folder.string()},
          std::vector<std::string>{"extract", (dir / "update.zip").string(), folder.string()}}) {
        const auto run = tool(args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("another update"), std::string::npos) << run.err;
    }
    host::file_close(held.file);
    auto expected = old_files;
    expected.emplace_back(".drovak.journal", "drovak journal 1\n");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(archive_test::snapshot(folder), expected);
    // Free again: the journal of a plan never finished goes, and the update runs.
    EXPECT_EQ(tool({"recover", folder.string()}).out,
              "undid the interrupted update of '" + folder.string() + "'\n");
    EXPECT_EQ(extract().exit_code, 0);
    EXPECT_EQ(archive_test::snapshot(folder), new_files);

    // A journal that cannot be read stops both, and stays.
    std::filesystem::create_directories(folder / ".drovak.journal");
    EXPECT_EQ(tool({"recover", folder.string()}).exit_code, 1);
    EXPECT_EQ(extract().exit_code, 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".drovak.journal"));
}

}  // namespace
