include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Two packages: the programs with their manual pages, and what a program
# needs to build against the library.
install(TARGETS mavpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/man/mavpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# Where bash-completion looks for a program's completion, by its name.
set(MAVPACK_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/mavpack DESTINATION ${MAVPACK_COMPLETIONS_DIR} COMPONENT runtime)
if(TARGET mvlmap)
  install(TARGETS mvlmap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/man/mvlmap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/mvlmap DESTINATION ${MAVPACK_COMPLETIONS_DIR} COMPONENT runtime)
  # The Tiled extension, calling the mvlmap installed beside it by its path
  # from the script, which stays right under whatever prefix or DESTDIR it
  # lands; `mvlmap tiled-install` puts the same text into a user's Tiled.
  set(MVLMAP "")
  file(RELATIVE_PATH MVLMAP_FROM_SCRIPT "${CMAKE_INSTALL_FULL_DATADIR}/mavpack/tiled"
    "${CMAKE_INSTALL_FULL_BINDIR}/mvlmap")
  configure_file(${PROJECT_SOURCE_DIR}/tiled-extension/mavorn.js ${PROJECT_BINARY_DIR}/tiled/mavorn.js @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tiled/mavorn.js DESTINATION ${CMAKE_INSTALL_DATADIR}/mavpack/tiled
    COMPONENT runtime)
endif()

# The viewer page is built by the web preset (emscripten); a host build
# installs and packs the one that preset has built, when there is one.
set(MAVPACK_VIEWER_HTML "${PROJECT_SOURCE_DIR}/build/web/mavpack-viewer.html" CACHE FILEPATH
  "The viewer page a host build installs into share/mavpack, when it exists")
install(FILES ${MAVPACK_VIEWER_HTML} DESTINATION ${CMAKE_INSTALL_DATADIR}/mavpack COMPONENT runtime OPTIONAL)

# The library: libmavpack.a, or libmavpack.so.0 with its development link.
install(TARGETS ${MAVPACK_INSTALLED_LIBRARY} EXPORT mavpackTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/mavpack DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.hpp")

# find_package(mavpack CONFIG) gives mavpack::mavpack.
set(MAVPACK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mavpack)
install(EXPORT mavpackTargets NAMESPACE mavpack:: DESTINATION ${MAVPACK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mavpackConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mavpackConfig.cmake INSTALL_DESTINATION ${MAVPACK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mavpackConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mavpackConfig.cmake ${PROJECT_BINARY_DIR}/mavpackConfigVersion.cmake
  DESTINATION ${MAVPACK_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so that the
# file stays right under whatever prefix `cmake --install` or a package puts
# it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MAVPACK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(MAVPACK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(MAVPACK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(MAVPACK_PC_PREFIX "\${pcfiledir}/${pc_up}")
  set(MAVPACK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(MAVPACK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/mavpack.pc.in ${PROJECT_BINARY_DIR}/mavpack.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mavpack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# A project that builds this one inside its own (add_subdirectory) takes
# the installation rules but packs its own packages.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# The Debian packages: `cd build/release && cpack -G DEB` writes
# mavpack_<version>_<arch>.deb with the programs and mavpack-dev_<version>_
# <arch>.deb with the library, its headers and package files, under /usr.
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET mavpack_python)
  list(APPEND CPACK_COMPONENTS_ALL python)  # python3-mavpack
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME mavpack)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME mavpack-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Each package's text under the common summary line.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "The C++20 library that mavpack and mvlmap are built on, for programs that"
  "read, check, compress and edit level files: its headers, the library,"
  "its CMake package (find_package(mavpack)) and its pkg-config file"
  "(mavpack.pc).")
if(BUILD_SHARED_LIBS)
  # libmavpack.so.0 comes with the programs' package.
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
endif()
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

