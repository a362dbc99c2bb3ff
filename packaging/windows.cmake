# The Windows package, included by the top CMakeLists.txt in a Windows build:
#
#   cpack -G ZIP  (in build/windows)   zoruzi-VERSION-windows-x86_64.zip
#
# It holds zoruzi.exe (stripped: it needs nothing but Windows' own DLLs),
# README.md and LICENSE, side by side at the top of the archive.
install(TARGETS zoruzi RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_PACKAGE_NAME zoruzi)
set(CPACK_PACKAGE_VENDOR "The ZORUZI authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch INI files from a pattern file of directives")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "zoruzi-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
