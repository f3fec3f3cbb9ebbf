// w_update::wf_ejecutar: the shell's answer, and the Spanish message for each refusal.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/terminal/terminal_backend.h"
#include "support/test_support.h"
#include "ui/shell_error_text.h"
#include "ui/w_update.h"

namespace {

auto& boxes() {
    return host::terminal::terminal_backend::recorded_boxes();
}
host::ustring u(const std::filesystem::path& path) {
    return host::from_utf8(path.string());
}

struct message_case {
    std::intptr_t code;
    const char16_t* text;
};

TEST(shell_error_text, every_code_has_its_message) {
    for (const auto& [code, text] : std::initializer_list<message_case>{
             {2, u"Fichero no encontrado"},
             {3, u"Ruta no encontrada"},
             {5, u"Acceso denegado"},
             {8, u"Fuera de memoria"},
             {11, u"Invalid EXE file or error in EXE image"},
             {26, u"A sharing violation occurred"},
             {27, u"Asociación a fichero no válida o incompleta"},
             {28, u"DDE Time out"},
             {29, u"DDE transaction failed"},
             {30, u"DDE busy"},
             {31, u"No existe ninguna asociación a la extensión del fichero"},
             {32, u"DLL no encontrada"},
             {0, u"Error desconocido"},
             {1, u"Error desconocido"},
             {4, u"Error desconocido"},
             {25, u"Error desconocido"},
             {-1, u"Error desconocido"},
         })
        EXPECT_EQ(ui::shell_error_text(code), text) << code;
}

class wf_ejecutar : public ::testing::Test {
  protected:
    void SetUp() override { boxes().clear(); }
    // The one box shown, as "TITLE|TEXT"; the icon must be the information sign.
    std::string only_box() const {
        if (boxes().size() != 1) return "boxes: " + std::to_string(boxes().size());
        EXPECT_EQ(boxes()[0].kind, host::icon::information);
        return host::to_utf8(boxes()[0].title + u"|" + boxes()[0].text);
    }
    test_support::temp_dir dir_;
    ui::w_update window_;
};

TEST_F(wf_ejecutar, a_program_is_started_without_waiting_for_it) {
    const auto script = dir_ / "start.sh";
    const auto marker = dir_ / "started";
    test_support::write_file(script,
                             "#!/bin/sh\nsleep 0.5\necho yes > '" + marker.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(window_.wf_ejecutar(u(script)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_TRUE(boxes().empty());
    for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test_support::read_file(marker), "yes\n");
}

TEST_F(wf_ejecutar, refusals_are_explained_in_a_box_titled_with_the_code) {
    test_support::write_file(dir_ / "no-extension", "text\n");
    test_support::write_file(dir_ / "broken-program", "not a program\n");
    std::filesystem::permissions(dir_ / "broken-program", std::filesystem::perms::owner_all);
    struct refusal {
        std::filesystem::path target;
        const char* box;
    };
    for (const auto& [target, box] : std::initializer_list<refusal>{
             {dir_ / "missing", "Error...2|Fichero no encontrado"},
             {dir_ / "no-folder" / "missing", "Error...3|Ruta no encontrada"},
             {dir_ / "no-extension",
              "Error...31|No existe ninguna asociación a la extensión del "
              "fichero"},
             {dir_ / "broken-program", "Error...11|Invalid EXE file or error in EXE image"},
             {"", "Error...2|Fichero no encontrado"},
         }) {
        boxes().clear();
        EXPECT_EQ(window_.wf_ejecutar(u(target)), -1) << target;
        EXPECT_EQ(only_box(), box) << target;
    }
}

TEST_F(wf_ejecutar, a_file_behind_a_closed_folder_is_access_denied) {
    // Root passes every folder, so the call runs in a child that has become "nobody".
    std::filesystem::create_directory(dir_ / "closed");
    test_support::write_file(dir_ / "closed" / "inside", "x\n");
    std::filesystem::permissions(dir_ / "closed", std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        boxes().clear();
        const bool refused = window_.wf_ejecutar(u(dir_ / "closed" / "inside")) == -1;
        ::_exit(refused && only_box() == "Error...5|Acceso denegado" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
