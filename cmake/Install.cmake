# What an installation holds besides the programs (installed where they are
# built): the manual pages, the bash completion of flashwright-cli, the
# package's copyright and change log, and the Debian package that
# `cpack -G DEB` makes in the build folder.

set(FW_MAINTAINER "Flashwright developers <flashwright@example.org>")

# Files are installed compressed as Debian wants them: gzip -9n, at the
# highest compression and without a name or time stamp, so that two builds of
# one source give the same bytes.
set(_compressed)
function(fw_compress file)
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nkf ${file} DEPENDS ${file} VERBATIM)
  set(_compressed ${_compressed} ${file}.gz PARENT_SCOPE)
endfunction()

set(_man_pages flashwright-cli flashwright-devsim flashwright-pack)
if(FW_BUILD_GUI)
  list(APPEND _man_pages flashwright)
endif()
foreach(_page IN LISTS _man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/man/${_page}.1.in ${PROJECT_BINARY_DIR}/man/${_page}.1 @ONLY)
  fw_compress(${PROJECT_BINARY_DIR}/man/${_page}.1)
  install(FILES ${PROJECT_BINARY_DIR}/man/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's documents, in the folder of its name.
set(_doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${_doc_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${_doc_dir}/changelog.Debian @ONLY)
fw_compress(${_doc_dir}/changelog.Debian)
install(FILES ${_doc_dir}/copyright ${_doc_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/flashwright)
add_custom_target(fw-compressed-files ALL DEPENDS ${_compressed})

install(FILES ${PROJECT_SOURCE_DIR}/tools/cli/completion/flashwright-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME flashwright-cli)

set(CPACK_PACKAGE_NAME flashwright)
set(CPACK_PACKAGE_VENDOR "Flashwright")
set(CPACK_PACKAGE_CONTACT "${FW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash firmware packages onto KZT3/KZT5 devices over a serial port")
# Lines of at most 80 characters, as dpkg shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Flashwright reads a device's model and versions and downloads a firmware\n"
       "package to it, in a window (flashwright) or in a terminal (flashwright-cli).\n"
       "flashwright-devsim simulates a device on a pseudo-terminal, and\n"
       "flashwright-pack writes package files.")
# The package's first revision of the project's version: its change log is
# changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # flashwright_VERSION-1_ARCH.deb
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
