# Installing the library as a package: find_package(qxsavevars) gives kalvex::qxsavevars, and
# pkg-config --cflags --libs qxsavevars the same for other build systems. Installed:
#   include/qxsavevars/ModuleEntry.hpp   the module entry points
#   include/qxsavevars/host/             the host interface the library is written against
#   lib/libqxsavevars.a                  the library, linked whole (see cmake/Library.cmake)
#   lib/cmake/qxsavevars/, lib/pkgconfig/qxsavevars.pc
#   share/doc/qxsavevars/                the README, the licence and the documents for users
# The console and the plug-in are installed with it; the console finds the plug-in in
# lib/kalvex/ next to its bin/ folder.
include(CMakePackageConfigHelpers)

set(QXSAVEVARS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxsavevars)
set(QXSAVEVARS_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qxsavevars)

install(TARGETS qxsavevars qxsavevars_archive EXPORT qxsavevarsTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The host headers include each other by their own names ("optional.hpp"), so they work from
# host/ in the source tree and from include/qxsavevars/host/ alike.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qxsavevars/host
        FILES_MATCHING PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qxsavevarsTargets NAMESPACE kalvex:: DESTINATION ${QXSAVEVARS_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/docs/class-authors-guide.md ${PROJECT_SOURCE_DIR}/docs/host-interface.md
              ${PROJECT_SOURCE_DIR}/docs/kvd-format.md
        DESTINATION ${QXSAVEVARS_DOC_DIR})
if(TARGET qxsavevars_plugin)
  install(TARGETS qxsavevars_plugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kalvex)
endif()
if(TARGET kalvex)
  install(TARGETS kalvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qxsavevarsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qxsavevarsConfig.cmake INSTALL_DESTINATION ${QXSAVEVARS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qxsavevarsConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qxsavevarsConfig.cmake ${PROJECT_BINARY_DIR}/qxsavevarsConfigVersion.cmake
  DESTINATION ${QXSAVEVARS_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed tree may be moved.
file(RELATIVE_PATH QXSAVEVARS_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qxsavevars.pc.in ${PROJECT_BINARY_DIR}/qxsavevars.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qxsavevars.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
