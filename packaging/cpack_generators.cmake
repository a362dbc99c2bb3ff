# Read by cpack once per generator: a .deb carries the Debian copyright file
# and changelog, an archive the plain LICENSE. A source package installs no
# project and has no program to strip.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  set(CPACK_PRE_BUILD_SCRIPTS "")
  return()
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_ZORUZI_DEB_PROJECTS})
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_ZORUZI_ARCHIVE_PROJECTS})
endif()
