# Cross-builds the Windows zoruzi.exe (x86-64) with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix). The posix flavour of the compiler is the one
# whose C++ library has std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(ZORUZI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORUZI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORUZI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORUZI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORUZI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked whole (the C++ runtime, libgcc and winpthreads), so
# that it needs nothing but the DLLs that come with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
