# The libraries of the Linux build, from Debian's development packages.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(drovak::zlib INTERFACE IMPORTED)
target_link_libraries(drovak::zlib INTERFACE ZLIB::ZLIB)
add_library(drovak::minizip INTERFACE IMPORTED)
target_link_libraries(drovak::minizip INTERFACE PkgConfig::MINIZIP)
add_library(drovak::sodium INTERFACE IMPORTED)
target_link_libraries(drovak::sodium INTERFACE PkgConfig::SODIUM)
# What the platform stand-ins are built on: libcurl for HTTP, GIO for MIME types and the
# desktop's file associations.
add_library(drovak::platform_system INTERFACE IMPORTED)
target_link_libraries(drovak::platform_system INTERFACE CURL::libcurl PkgConfig::GIO)
# The host's services need nothing beyond the C library.
add_library(drovak::host_system INTERFACE IMPORTED)
# The test suites need nothing beyond the C library.
add_library(drovak::test_system INTERFACE IMPORTED)
