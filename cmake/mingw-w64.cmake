# Cross-builds the Windows programs on Debian with mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix-thread compilers are the ones whose libstdc++ has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_fw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_fw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_fw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${_fw_target}-windres)

# Libraries and headers come from the target's tree only; programs run on the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_fw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
