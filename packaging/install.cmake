# Install rules and packages. Included at the end of the top CMakeLists.txt,
# once the zoruzi target exists.
#
#   cmake --install BUILD [--prefix P]   binary, manual page, completion, docs
#   cpack -G DEB  (in BUILD)             zoruzi_VERSION-REV_ARCH.deb
#   cpack -G TGZ  (in BUILD)             zoruzi-VERSION-Linux.tar.gz
#
# Install components: the unnamed default one holds what every install gets;
# "license" is the LICENSE file, which a .deb carries as its copyright file
# instead; "debian" (never installed by cmake --install) holds the files
# Debian wants under /usr/share/doc/zoruzi.

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages and Debian changelogs are installed gzipped, without a time
# stamp or name in the header so that two builds give the same bytes.
find_program(ZORUZI_GZIP gzip)
set(zoruzi_generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
function(zoruzi_gzip source name out_var)
  if(NOT ZORUZI_GZIP)
    set(${out_var} "${source}" PARENT_SCOPE)
    return()
  endif()
  set(out "${zoruzi_generated}/${name}.gz")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${zoruzi_generated}/${name}"
    COMMAND "${ZORUZI_GZIP}" -9nf "${zoruzi_generated}/${name}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

zoruzi_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/zoruzi.1" zoruzi.1 zoruzi_man_page)
zoruzi_gzip("${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog" changelog.Debian
            zoruzi_debian_changelog)
add_custom_target(zoruzi_docs ALL DEPENDS "${zoruzi_man_page}" "${zoruzi_debian_changelog}")

install(TARGETS zoruzi RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${zoruzi_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES completion/zoruzi.bash
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME zoruzi)
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT license)
install(FILES packaging/debian/copyright "${zoruzi_debian_changelog}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME zoruzi
        COMPONENT debian EXCLUDE_FROM_ALL)

# The package's revision comes from the top entry of the Debian changelog,
# which must be for this version of the tool, so the two cannot disagree.
file(STRINGS packaging/debian/changelog zoruzi_changelog_top LIMIT_COUNT 1)
if(NOT zoruzi_changelog_top MATCHES "^zoruzi \\(([^-)]+)-([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: the first line must read "
                      "'zoruzi (VERSION-REVISION) ...', not '${zoruzi_changelog_top}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog: its top entry is for ${CMAKE_MATCH_1}; "
                      "add an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")
# The manual page's header names the version too.
file(STRINGS doc/zoruzi.1 zoruzi_man_header REGEX "^\\.TH ")
if(NOT zoruzi_man_header MATCHES "\"zoruzi ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "doc/zoruzi.1: its .TH line must name \"zoruzi ${PROJECT_VERSION}\"")
endif()

set(ZORUZI_PACKAGE_MAINTAINER "The ZORUZI authors <zoruzi@example.org>"
    CACHE STRING "Maintainer field of the .deb")

set(CPACK_PACKAGE_NAME zoruzi)
set(CPACK_PACKAGE_VENDOR "The ZORUZI authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch INI files from a pattern file of directives")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_SOURCE_DIR}/packaging/description.txt")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
# Stripped by packaging/strip_binaries.cmake instead, the way Debian does.
set(CPACK_STRIP_FILES OFF)
set(CPACK_ZORUZI_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/strip_binaries.cmake")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/out/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORUZI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Which install components go into which package (read by cpack per generator).
set(CPACK_ZORUZI_DEB_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_ZORUZI_ARCHIVE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};license;/")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack_generators.cmake")

include(CPack)

# The installed files' own checks: the completion on a table of command
# lines, and the manual page formatted without a warning.
if(ZORUZI_TESTS)
  add_test(NAME completion
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/completion_test.sh"
                   "${CMAKE_CURRENT_SOURCE_DIR}/completion/zoruzi.bash" "$<TARGET_FILE:zoruzi>")
  find_program(ZORUZI_GROFF groff)
  if(ZORUZI_GROFF)
    add_test(NAME man_page
             COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/man_page_test.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/doc/zoruzi.1")
  endif()
endif()
