# The Windows packages, included by the top CMakeLists.txt in a Windows build:
#
#   cpack -G ZIP  (in build/windows)   zoruzi-VERSION-windows-x86_64.zip
#   target msi                         zoruzi-VERSION-x64.msi (packaging/msi.cmake)
#   target manifests                   the ZIP, the MSI, and beside them
#                                      manifests/winget/... and manifests/scoop/zoruzi.json
#
# The ZIP holds zoruzi.exe (stripped: it needs nothing but Windows' own DLLs),
# README.md and LICENSE, side by side at the top of the archive; the MSI
# installs the same three files.
install(TARGETS zoruzi RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_PACKAGE_NAME zoruzi)
set(CPACK_PACKAGE_VENDOR "The ZORUZI authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch INI files from a pattern file of directives")
set(CPACK_GENERATOR ZIP)
set(zoruzi_zip_name "zoruzi-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_PACKAGE_FILE_NAME "${zoruzi_zip_name}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Where the packages will be published, which the manifests name. Nothing is
# published by the build.
set(ZORUZI_RELEASE_URL "https://example.org/zoruzi/releases/${PROJECT_VERSION}"
    CACHE STRING "Where the release's ZIP and MSI will be downloaded from")
set(ZORUZI_HOMEPAGE "https://example.org/zoruzi" CACHE STRING "The project's home page")

set(zoruzi_msi "${CMAKE_CURRENT_BINARY_DIR}/zoruzi-${PROJECT_VERSION}-x64.msi")
set(zoruzi_zip "${CMAKE_CURRENT_BINARY_DIR}/${zoruzi_zip_name}.zip")
add_custom_command(
  OUTPUT "${zoruzi_msi}"
  COMMAND "${CMAKE_COMMAND}" "-DZORUZI_VERSION=${PROJECT_VERSION}"
          "-DZORUZI_EXE=$<TARGET_FILE:zoruzi>" "-DZORUZI_STRIP=${CMAKE_STRIP}"
          "-DZORUZI_OUTPUT=${zoruzi_msi}" -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/msi.cmake"
  DEPENDS zoruzi packaging/msi.cmake packaging/msi_identity.cmake packaging/zoruzi.wxs
          packaging/msi_path.idt README.md LICENSE
  COMMENT "Building zoruzi-${PROJECT_VERSION}-x64.msi"
  VERBATIM)
add_custom_target(msi DEPENDS "${zoruzi_msi}")
add_custom_target(manifests
  COMMAND "${CMAKE_CPACK_COMMAND}" -G ZIP --config "${CMAKE_CURRENT_BINARY_DIR}/CPackConfig.cmake"
  COMMAND "${CMAKE_COMMAND}" "-DZORUZI_VERSION=${PROJECT_VERSION}" "-DZORUZI_MSI=${zoruzi_msi}"
          "-DZORUZI_ZIP=${zoruzi_zip}" "-DZORUZI_RELEASE_URL=${ZORUZI_RELEASE_URL}"
          "-DZORUZI_HOMEPAGE=${ZORUZI_HOMEPAGE}"
          "-DZORUZI_OUTPUT=${CMAKE_CURRENT_BINARY_DIR}/manifests"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/packaging/manifests.cmake"
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  COMMENT "Packing the ZIP and making the winget and scoop manifests"
  VERBATIM)
add_dependencies(manifests msi)
