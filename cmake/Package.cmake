# Installing the library as a CMake package: find_package(qxsavevars) gives kalvex::qxsavevars
# with the host interface (include/host/) and the public include folder (include/qxsavevars/).
# The console and the plug-in are installed with it; the console finds the plug-in in
# lib/kalvex/ next to its bin/ folder.
include(CMakePackageConfigHelpers)

set(QXSAVEVARS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxsavevars)

install(TARGETS qxsavevars EXPORT qxsavevarsTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/host FILES_MATCHING PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qxsavevarsTargets NAMESPACE kalvex:: DESTINATION ${QXSAVEVARS_CMAKE_DIR})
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
