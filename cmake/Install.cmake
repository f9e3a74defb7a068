# What an installation holds besides the programs (installed where they are
# built): the manual pages, the bash completion of flashwright-cli, and the
# Debian package that `cpack -G DEB` makes in the build folder.

set(_man_pages flashwright-cli flashwright-devsim flashwright-pack)
if(FW_BUILD_GUI)
  list(APPEND _man_pages flashwright)
endif()
foreach(_page IN LISTS _man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/man/${_page}.1.in ${PROJECT_BINARY_DIR}/man/${_page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${_page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/tools/cli/completion/flashwright-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME flashwright-cli)

set(CPACK_PACKAGE_NAME flashwright)
set(CPACK_PACKAGE_VENDOR "Flashwright")
set(CPACK_PACKAGE_CONTACT "Flashwright maintainers <flashwright@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash firmware packages onto KZT3/KZT5 devices over a serial port")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Flashwright reads a device's model and versions and downloads a firmware package to it, in a window "
       "(flashwright) or in a terminal (flashwright-cli). flashwright-devsim simulates a device on a "
       "pseudo-terminal, and flashwright-pack writes package files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # flashwright_VERSION_ARCH.deb
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries come from dpkg-shlibdeps; Qt finds its display back ends
# (platform plugins) at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(FW_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")
# The launcher and the menu entry name the installed paths, which they learn
# from CMAKE_INSTALL_PREFIX at install time: the package stages its files with
# DESTDIR, so that this is the package's prefix (/usr, whatever the build
# folder's own prefix) and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
