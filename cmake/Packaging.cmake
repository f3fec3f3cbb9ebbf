# What scripts/package hands on: a Debian package of everything installed (Linux), a zip of
# the programs and their documents (Windows). `cpack` in a build folder makes the one of its
# system.
set(DROVAK_PACKAGE_MAINTAINER "ZORLumo <drovak@zorlumo.com>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME drovak)
set(CPACK_PACKAGE_VENDOR ZORLumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DROVAK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ZORLumo updater and its service classes - actualizador de ZORLumo")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_STRIP_FILES ON)

# The changelog's newest entry must be this version: the package names it as its own.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^drovak \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}', "
                        "not with an entry for version ${PROJECT_VERSION}")
endif()

if(WIN32)
    set(document_dir .)
else()
    set(document_dir share/doc/drovak)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${document_dir} COMPONENT programs)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME drovak-${PROJECT_VERSION}-win64)
    # The static libraries inside the programs bring their notices along.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt
        COMPONENT programs)
    foreach(library IN ITEMS zlib libsodium)
        install(FILES ${DROVAK_WINDOWS_PREFIX}/share/doc/${library}/copyright
            DESTINATION licenses RENAME ${library}.txt COMPONENT programs)
    endforeach()
    install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright
        DESTINATION licenses RENAME mingw-w64.txt COMPONENT programs)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # drovak_VERSION_ARCH.deb
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DROVAK_PACKAGE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # Building against the installed classes needs the headers of what they are built on.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS
        "zlib1g-dev, libminizip-dev, libcurl4-openssl-dev | libcurl-dev, libglib2.0-dev, pkg-config")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${document_dir}
        COMPONENT programs)
    # Debian's documents folder holds the changelog compressed, without a time stamp.
    set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
    add_custom_target(drovak_changelog ALL DEPENDS ${changelog_gz})
    install(FILES ${changelog_gz} DESTINATION ${document_dir} COMPONENT programs)
    # The manual pages, compressed the same way, as Debian's policy wants them.
    foreach(page IN ITEMS drovak.1 drovak-tool.1)
        set(page_gz ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
        add_custom_command(OUTPUT ${page_gz}
            COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/man/${page} > ${page_gz}
            DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
        list(APPEND manual_pages ${page_gz})
    endforeach()
    add_custom_target(drovak_manual_pages ALL DEPENDS ${manual_pages})
    install(FILES ${manual_pages} DESTINATION share/man/man1 COMPONENT programs)
endif()

include(CPack)
