# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour) and runs
# the results under Wine. The dependencies built by scripts/build-windows live in one prefix;
# it has to be inside the find root, since a prefix outside it would be re-rooted and missed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DROVAK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DROVAK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DROVAK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DROVAK_MINGW_TRIPLET}-windres)

if(NOT DROVAK_WINDOWS_PREFIX)
    set(DROVAK_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix)
endif()
get_filename_component(DROVAK_WINDOWS_PREFIX ${DROVAK_WINDOWS_PREFIX} ABSOLUTE)
# Try-compile projects get their own copy of the cache: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DROVAK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${DROVAK_MINGW_TRIPLET} ${DROVAK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Everything static: the programs must run with nothing beside them but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
