include(GNUInstallDirs)
install(TARGETS mavpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/mavpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a program's completion, by its name.
set(MAVPACK_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/completion/mavpack DESTINATION ${MAVPACK_COMPLETIONS_DIR})
if(TARGET mvlmap)
  install(TARGETS mvlmap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/man/mvlmap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/mvlmap DESTINATION ${MAVPACK_COMPLETIONS_DIR})
endif()

# The Debian package: `cd build/release && cpack -G DEB` writes
# mavpack_<version>_<arch>.deb with the files installed above under /usr.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mavpack)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "MAVPACK developers")
set(CPACK_PACKAGE_CONTACT "MAVPACK developers <mavpack@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "lists, compresses and decompresses MAVORN level files")
# Lines as they appear in the package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "MAVPACK lists the levels of MAVORN level files (.MVL, .MVC, .MVR),"
  "compresses their raw map planes with RLEW and expands compressed ones."
  "Every compressed plane is verified, and a file is replaced only once its"
  "new version is complete on disk; the old one is kept under the .bak name."
  "mvlmap draws the levels as PNG pictures or in the terminal and describes"
  "level files as JSON for scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MAVPACK developers <mavpack@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(MAVPACK_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(MAVPACK_DPKG_SHLIBDEPS)
if(MAVPACK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What mavpack (static) and mvlmap (dynamic) need at run time.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  if(TARGET mvlmap)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libspng0, zlib1g")
  endif()
endif()

# `make package_source` packs the source tree, not builds or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\.git/" "\\.bak$" "/MVL[0-9]+\\.TMP$")

include(CPack)

