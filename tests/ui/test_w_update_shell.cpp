// w_update::wf_ejecutar: the shell's answer, and the Spanish message for each refusal.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/test_support.h"
#include "ui/shell_error_text.h"
#include "ui/w_update.h"
#include "ui/wf_ejecutar_fixture.h"

namespace shell_test {
namespace {

// One result code and the text expected for it.
struct message_case {
    std::intptr_t code;
    const char16_t* text;
};

// The listed codes each have their own text. Any other code, including 0, 1, 4, 25 and a negative
// one, gets "Error desconocido".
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

// A target that wf_ejecutar must refuse with one box. `wine_differs` is null when Wine answers as
// Windows does; otherwise the case is skipped under Wine.
struct refusal_case {
    const char* name;
    const char* target;  // in the test's folder; empty: an empty name
    const char* box;
    const char* wine_differs;  // what Wine answers instead, where it differs from Windows
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

class wf_ejecutar_refusal : public wf_ejecutar,
                            public ::testing::WithParamInterface<refusal_case> {};

// The target is refused with -1, and exactly one box is shown, reading "Error...<code>|<text>".
TEST_P(wf_ejecutar_refusal, is_explained_in_a_box_titled_with_the_code) {
    const auto& c = GetParam();
    if (c.wine_differs && test_support::under_wine()) GTEST_SKIP() << "Wine: " << c.wine_differs;
    test_support::write_file(dir_ / "no-extension", "text\n");
    test_support::write_file(dir_ / "broken-program.exe", "not a program\n");
    // owner_all replaces the mode, so the owner may run the file and it is started as a program
    // that then fails as a broken one.
    std::filesystem::permissions(dir_ / "broken-program.exe", std::filesystem::perms::owner_all);
    // An empty `target` gives an empty path, not `dir_` itself.
    const std::filesystem::path target = *c.target ? dir_ / c.target : std::filesystem::path();
    EXPECT_EQ(window_.wf_ejecutar(u(target)), -1);
    EXPECT_EQ(only_box(), c.box);
}

INSTANTIATE_TEST_SUITE_P(
    cases, wf_ejecutar_refusal,
    ::testing::Values(
        refusal_case{"missing_file", "missing", "Error...2|Fichero no encontrado", nullptr},
        refusal_case{"missing_folder", "no-folder/missing", "Error...3|Ruta no encontrada",
                     "a file in a missing folder is reported as a missing file (2)"},
        refusal_case{"no_association", "no-extension",
                     "Error...31|No existe ninguna asociación a la extensión del fichero", nullptr},
        refusal_case{"broken_program", "broken-program.exe",
                     "Error...11|Invalid EXE file or error in EXE image", nullptr},
        refusal_case{"empty_name", "", "Error...2|Fichero no encontrado",
                     "an empty name is started as a program and fails as a broken one (11)"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace shell_test
