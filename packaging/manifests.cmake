# Makes the winget manifests (version, installer, defaultLocale) for the MSI
# and the scoop manifest for the ZIP, each with its package's SHA-256:
#
#   cmake -DZORUZI_VERSION=1.0.0 -DZORUZI_MSI=zoruzi-1.0.0-x64.msi
#         -DZORUZI_ZIP=zoruzi-1.0.0-windows-x86_64.zip -DZORUZI_RELEASE_URL=https://...
#         -DZORUZI_HOMEPAGE=https://... -DZORUZI_OUTPUT=DIR -P packaging/manifests.cmake
#
# DIR then holds winget/manifests/z/Zoruzi/Zoruzi/VERSION/*.yaml, laid out as
# the winget community repository wants them, and scoop/zoruzi.json, for a
# bucket. The packages must be published at ZORUZI_RELEASE_URL under these
# names before the manifests are submitted.
cmake_minimum_required(VERSION 3.20)
foreach(variable ZORUZI_VERSION ZORUZI_MSI ZORUZI_ZIP ZORUZI_RELEASE_URL ZORUZI_HOMEPAGE
                 ZORUZI_OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "packaging/manifests.cmake: -D${variable}=... is needed")
  endif()
endforeach()
set(here "${CMAKE_CURRENT_LIST_DIR}")
include("${here}/msi_identity.cmake")
zoruzi_msi_product_code("${ZORUZI_VERSION}" ZORUZI_PRODUCT_CODE)

file(SHA256 "${ZORUZI_MSI}" ZORUZI_MSI_SHA256)
string(TOUPPER "${ZORUZI_MSI_SHA256}" ZORUZI_MSI_SHA256)
file(SHA256 "${ZORUZI_ZIP}" ZORUZI_ZIP_SHA256)
get_filename_component(ZORUZI_MSI_NAME "${ZORUZI_MSI}" NAME)
get_filename_component(ZORUZI_ZIP_NAME "${ZORUZI_ZIP}" NAME)
# "MIT License" and its copyright line, from LICENSE; the long description
# of the .deb, indented as a YAML block.
file(STRINGS "${here}/../LICENSE" license_lines LIMIT_COUNT 3)
list(GET license_lines 0 ZORUZI_LICENSE)
string(REGEX REPLACE " License$" "" ZORUZI_LICENSE "${ZORUZI_LICENSE}")
file(STRINGS "${here}/../LICENSE" ZORUZI_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
file(READ "${here}/description.txt" description)
string(STRIP "${description}" description)
string(REGEX REPLACE "\n([^\n])" "\n  \\1" description "${description}")
set(ZORUZI_DESCRIPTION "  ${description}")

set(winget "${ZORUZI_OUTPUT}/winget/manifests/z/Zoruzi/Zoruzi/${ZORUZI_VERSION}")
file(REMOVE_RECURSE "${ZORUZI_OUTPUT}/winget" "${ZORUZI_OUTPUT}/scoop")
foreach(name Zoruzi.Zoruzi Zoruzi.Zoruzi.installer Zoruzi.Zoruzi.locale.en-US)
  configure_file("${here}/winget/${name}.yaml.in" "${winget}/${name}.yaml" @ONLY)
endforeach()
configure_file("${here}/scoop/zoruzi.json.in" "${ZORUZI_OUTPUT}/scoop/zoruzi.json" @ONLY)
message(STATUS "winget manifests: ${winget}")
message(STATUS "scoop manifest: ${ZORUZI_OUTPUT}/scoop/zoruzi.json")
