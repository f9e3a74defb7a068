# Platform code sits in files of its own, named for their platform:
# Name_posix.cpp builds everywhere but Windows, Name_linux.cpp only on Linux
# (sysfs, /dev/serial/by-id, Linux's ioctls and baud rates), Name_win32.cpp
# only on Windows.
#
# fw_platform_sources(VAR GLOB...) sets VAR to the files the globs find that
# belong to the platform being built.
function(fw_platform_sources var)
  file(GLOB _src CONFIGURE_DEPENDS ${ARGN})
  if(WIN32)
    list(FILTER _src EXCLUDE REGEX "_(posix|linux)\\.cpp$")
  else()
    list(FILTER _src EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(FILTER _src EXCLUDE REGEX "_linux\\.cpp$")
  endif()
  set(${var} ${_src} PARENT_SCOPE)
endfunction()
