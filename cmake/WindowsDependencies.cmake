# The libraries of the Windows build: MinGW's zlib, and minizip and libsodium from the prefix
# that scripts/build-windows fills. All static, so the programs need only system DLLs; zlib is
# named by its archive file, or the import library of zlib1.dll would be picked.
find_path(DROVAK_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(DROVAK_ZLIB_LIBRARY NAMES libz.a REQUIRED)
add_library(drovak::zlib STATIC IMPORTED)
set_target_properties(drovak::zlib PROPERTIES IMPORTED_LOCATION ${DROVAK_ZLIB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${DROVAK_ZLIB_INCLUDE_DIR})

find_path(DROVAK_MINIZIP_INCLUDE_DIR minizip/unzip.h REQUIRED)
find_library(DROVAK_MINIZIP_LIBRARY NAMES libminizip.a REQUIRED)
add_library(drovak::minizip STATIC IMPORTED)
set_target_properties(drovak::minizip PROPERTIES IMPORTED_LOCATION ${DROVAK_MINIZIP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${DROVAK_MINIZIP_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES drovak::zlib)

# libsodium as built with --enable-minimal: its headers need SODIUM_STATIC to link statically.
find_path(DROVAK_SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(DROVAK_SODIUM_LIBRARY NAMES libsodium.a REQUIRED)
add_library(drovak::sodium STATIC IMPORTED)
set_target_properties(drovak::sodium PROPERTIES IMPORTED_LOCATION ${DROVAK_SODIUM_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${DROVAK_SODIUM_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# The Windows libraries the host's services use, and those the platform stand-ins forward to.
add_library(drovak::host_system INTERFACE IMPORTED)
target_link_libraries(drovak::host_system INTERFACE shell32 ole32 user32 advapi32)
add_library(drovak::platform_system INTERFACE IMPORTED)
target_link_libraries(drovak::platform_system INTERFACE winhttp urlmon shell32 advapi32
    ole32)

# The test suites' own sockets (loopback listeners).
add_library(drovak::test_system INTERFACE IMPORTED)
target_link_libraries(drovak::test_system INTERFACE ws2_32)

# Windows defines min/max macros and the pre-Vista API unless told otherwise.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
