# The libraries of the Linux build, from Debian's development packages.
macro(drovak_dependency package)
    find_package(${package} REQUIRED)
endmacro()
macro(drovak_pkg_dependency prefix)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
endmacro()
include(LinuxServiceDependencies)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(drovak::sodium INTERFACE IMPORTED)
target_link_libraries(drovak::sodium INTERFACE PkgConfig::SODIUM)
# The test suites need nothing beyond the C library.
add_library(drovak::test_system INTERFACE IMPORTED)
