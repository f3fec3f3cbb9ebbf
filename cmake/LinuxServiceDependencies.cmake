# What the service classes n_winhttp, n_zlib and n_runandwait are built on under Linux, as
# drovak:: targets: zlib and minizip for archives, libcurl and GIO for the platform stand-ins.
# Read by the build and, installed as drovakDependencies.cmake, by the CMake package, each
# defining drovak_dependency(PACKAGE) and drovak_pkg_dependency(PREFIX MODULE...) its own way.
if(TARGET drovak::platform_system)
    return()  # a second find_package(drovak) in the same scope
endif()
drovak_dependency(ZLIB)
drovak_dependency(CURL)
drovak_dependency(PkgConfig)
drovak_pkg_dependency(DROVAK_MINIZIP minizip)
drovak_pkg_dependency(DROVAK_GIO gio-2.0 gio-unix-2.0)

add_library(drovak::zlib INTERFACE IMPORTED)
target_link_libraries(drovak::zlib INTERFACE ZLIB::ZLIB)
add_library(drovak::minizip INTERFACE IMPORTED)
target_link_libraries(drovak::minizip INTERFACE PkgConfig::DROVAK_MINIZIP)
# What the platform stand-ins are built on: libcurl for HTTP, GIO for MIME types and the
# desktop's file associations.
add_library(drovak::platform_system INTERFACE IMPORTED)
target_link_libraries(drovak::platform_system INTERFACE CURL::libcurl PkgConfig::DROVAK_GIO)
# The host's services need nothing beyond the C library.
add_library(drovak::host_system INTERFACE IMPORTED)
