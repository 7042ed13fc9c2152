# The library libqxsavevars, built once and linked two ways: the static library kalvex::qxsavevars
# (for programs and for the installed package) and the loadable plug-in libqxsavevars.so, which
# exports only its module entry points (initializer and terminator) and leaves every host symbol
# to the program that loads it.
#
# kalvex::qxsavevars links its archive whole: nothing in a plug-in built from the package refers
# to the module initializer or to the registered function, and a plain link would drop them.
#
# The library's sources see only host/, their own folders and the public include folder: the
# compiler's include path holds a view with exactly those folders, so nothing of the reference
# host can be included.

set(QXSAVEVARS_VIEW ${PROJECT_BINARY_DIR}/views/library)
set(QXSAVEVARS_INTERFACE_VIEW ${PROJECT_BINARY_DIR}/views/interface)
foreach(folder host files driver generator objects api)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} AND NOT EXISTS ${QXSAVEVARS_VIEW}/${folder})
    file(MAKE_DIRECTORY ${QXSAVEVARS_VIEW})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${QXSAVEVARS_VIEW}/${folder} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${QXSAVEVARS_INTERFACE_VIEW}/host)
  file(MAKE_DIRECTORY ${QXSAVEVARS_INTERFACE_VIEW})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/host ${QXSAVEVARS_INTERFACE_VIEW}/host SYMBOLIC)
endif()

add_library(qxsavevars_objects OBJECT ${QXSAVEVARS_SOURCES})
set_target_properties(qxsavevars_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_features(qxsavevars_objects PUBLIC cxx_std_20)
target_include_directories(qxsavevars_objects PRIVATE ${QXSAVEVARS_VIEW} ${PROJECT_SOURCE_DIR}/include)

add_library(qxsavevars_archive STATIC $<TARGET_OBJECTS:qxsavevars_objects>)
set_target_properties(qxsavevars_archive PROPERTIES OUTPUT_NAME qxsavevars EXPORT_NAME qxsavevars_archive)
# The project's own programs link the archive plainly (they refer to what they use), before the
# reference host.
target_compile_features(qxsavevars_archive PUBLIC cxx_std_20)
target_include_directories(qxsavevars_archive PUBLIC
  $<BUILD_INTERFACE:${QXSAVEVARS_INTERFACE_VIEW}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
add_library(qxsavevars INTERFACE)
add_library(kalvex::qxsavevars ALIAS qxsavevars)
set_target_properties(qxsavevars PROPERTIES EXPORT_NAME qxsavevars)
# (CMake does not rename a target inside $<LINK_LIBRARY> when it exports it.)
target_link_libraries(qxsavevars INTERFACE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<BUILD_INTERFACE:qxsavevars_archive>$<INSTALL_INTERFACE:kalvex::qxsavevars_archive>>")
target_compile_features(qxsavevars INTERFACE cxx_std_20)
# Installed, the host interface is include/qxsavevars/host/ beside the public header
# include/qxsavevars/ModuleEntry.hpp; in the build tree the project's own code includes host/.
target_include_directories(qxsavevars INTERFACE
  $<BUILD_INTERFACE:${QXSAVEVARS_INTERFACE_VIEW}>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(NOT KALVEX_FUZZ)
  add_library(qxsavevars_plugin MODULE $<TARGET_OBJECTS:qxsavevars_objects>)
  set_target_properties(qxsavevars_plugin PROPERTIES
    PREFIX "lib" OUTPUT_NAME qxsavevars LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/qxsavevars-plugin.map)
  target_link_options(qxsavevars_plugin PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/qxsavevars-plugin.map)
endif()
