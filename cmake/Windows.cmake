# The Windows build: the command line and the package builder (and the Win32
# window where it is built). The Qt window stays the Linux window, and the
# simulated device, which lives on a pseudo-terminal, the Linux program: the
# Windows programs are tried against it through a COM port under Wine.
set(FW_BUILD_GUI OFF CACHE BOOL "Build the Qt window" FORCE)
set(FW_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(FW_BUILD_FUZZ OFF CACHE BOOL "Build the libFuzzer targets (clang only)" FORCE)

# The programs lie at the top of the zip.
set(CMAKE_INSTALL_BINDIR . CACHE PATH "Programs")

# Windows 10 or later: the console's escape sequences. The API is called by
# its own -A or -W names, never through the UNICODE macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# At -O3, GCC 12 warns of overlapping copies inside std::string that cannot
# happen (its bug 105329); a release is built at -O2, as Debian builds its own.
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# Everything but Windows' own DLLs is linked in: the C++ and GCC run-time
# libraries and winpthreads.
add_link_options(-static)

# nlohmann-json is header-only. A cross build takes it from the build
# machine, through a folder that holds it alone, so that none of the build
# machine's other headers can come before the target's.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND AND CMAKE_CROSSCOMPILING)
  find_path(FW_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_json_include ${PROJECT_BINARY_DIR}/nlohmann-json)
  file(MAKE_DIRECTORY ${_json_include})
  file(CREATE_LINK ${FW_NLOHMANN_JSON_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_json_include})
  set(nlohmann_json_FOUND TRUE)
endif()

# GoogleTest for a cross build: built from Debian's sources (package
# googletest) with the target's compiler.
set(FW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build")

# fw_windows_resources(TARGET DESCRIPTION [ICON]): gives a Windows program its
# manifest (cmake/windows/flashwright.manifest), a version resource that names
# it and the description, and with ICON the application icon (a program that
# shows the window has it from the window's resources).
function(fw_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 _res "ICON" "" "")
  set(FW_PROGRAM ${target})
  set(FW_DESCRIPTION ${description})
  set(FW_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/flashwright.manifest)
  set(FW_ICON ${PROJECT_SOURCE_DIR}/ui/win32/flashwright.ico)
  if(_res_ICON)
    set(FW_WITH_ICON 1)
  else()
    set(FW_WITH_ICON 0)
  endif()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${FW_MANIFEST};${FW_ICON}")
  target_sources(${target} PRIVATE ${_rc})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
