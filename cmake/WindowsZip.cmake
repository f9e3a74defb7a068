# The zip a Windows user takes: flashwright-<version>-win64.zip, written by
# `cpack` in the build folder. It holds the programs at its top, with the
# README, the project's licence and the notices of the libraries linked into
# them; its programs need no DLL beyond Windows' own.

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME flashwright)
set(CPACK_PACKAGE_VENDOR "Flashwright")
set(CPACK_PACKAGE_FILE_NAME flashwright-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/windows/THIRD-PARTY-NOTICES.txt
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# Every Windows program that this build defines goes in, wherever its target
# is made (the window's comes from its own folder): the rule runs once the
# whole project has been read.
set(FW_WINDOWS_PROGRAMS flashwright flashwright-cli flashwright-pack)
function(fw_install_windows_programs)
  foreach(_program IN LISTS FW_WINDOWS_PROGRAMS)
    if(TARGET ${_program})
      install(TARGETS ${_program} RUNTIME DESTINATION .)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL fw_install_windows_programs)

include(CPack)
