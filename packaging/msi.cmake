# Builds the Windows Installer package from zoruzi.wxs with wixl, and adds
# the PATH entry (msi_path.idt) that wixl cannot express with msibuild:
#
#   cmake -DZORUZI_VERSION=1.0.0 -DZORUZI_EXE=build/windows/zoruzi.exe
#         -DZORUZI_STRIP=x86_64-w64-mingw32-strip -DZORUZI_OUTPUT=zoruzi-1.0.0-x64.msi
#         -P packaging/msi.cmake
#
# The target msi of a Windows build runs it with the build's version and
# binary; the CI's upgrade test runs it again with a higher version. The
# exe is stripped (a copy: the build's own keeps its debug information).
cmake_minimum_required(VERSION 3.20)
foreach(variable ZORUZI_VERSION ZORUZI_EXE ZORUZI_STRIP ZORUZI_OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "packaging/msi.cmake: -D${variable}=... is needed")
  endif()
endforeach()
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/msi_identity.cmake")
zoruzi_msi_product_code("${ZORUZI_VERSION}" product_code)
find_program(wixl wixl)
find_program(msibuild msibuild)
if(NOT wixl OR NOT msibuild)
  message(FATAL_ERROR "The MSI needs wixl and msibuild (Debian: apt install wixl msitools)")
endif()

get_filename_component(output "${ZORUZI_OUTPUT}" ABSOLUTE)
set(files "${output}.files")
file(REMOVE_RECURSE "${files}")
file(MAKE_DIRECTORY "${files}")
file(COPY "${source_dir}/README.md" "${source_dir}/LICENSE" DESTINATION "${files}")
execute_process(COMMAND "${ZORUZI_STRIP}" -o "${files}/zoruzi.exe" "${ZORUZI_EXE}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${wixl}" -a x64 -D "Version=${ZORUZI_VERSION}" -D "ProductCode=${product_code}"
          -D "UpgradeCode=${ZORUZI_MSI_UPGRADE_CODE}" -D "SourceDir=."
          -o "${output}.part" "${source_dir}/packaging/zoruzi.wxs"
  # wixl takes the files' names relative to where it runs.
  WORKING_DIRECTORY "${files}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${msibuild}" "${output}.part" -i "${source_dir}/packaging/msi_path.idt"
                COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${output}.part" "${output}")
file(REMOVE_RECURSE "${files}")
