# Read by cpack once per generator: a .deb carries the Debian copyright file
# and changelog, an archive the plain LICENSE.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_ZORUZI_DEB_PROJECTS})
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_ZORUZI_ARCHIVE_PROJECTS})
endif()
