# Installs the built project into a scratch prefix, builds a plug-in of a project of its own
# against it (with find_package, and with pkg-config), loads that plug-in in the installed
# console, saves a workspace and runs the script back in a second console.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCXX=... -DVERSION=... -DLIBDIR=... [-DSANITIZE=ON]
#         -P ConsumerTest.cmake
cmake_minimum_required(VERSION 3.25)
set(work ${BUILD_DIR}/package-test)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})

include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(doc share/doc/qxsavevars)
foreach(file include/qxsavevars/ModuleEntry.hpp include/qxsavevars/host/vxarray.hpp
             include/qxsavevars/host/optional.hpp ${LIBDIR}/libqxsavevars.a
             ${LIBDIR}/cmake/qxsavevars/qxsavevarsConfig.cmake ${LIBDIR}/cmake/qxsavevars/qxsavevarsConfigVersion.cmake
             ${LIBDIR}/pkgconfig/qxsavevars.pc bin/kalvex ${LIBDIR}/kalvex/libqxsavevars.so
             ${doc}/README.md ${doc}/LICENSE ${doc}/class-authors-guide.md ${doc}/host-interface.md ${doc}/kvd-format.md)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed package has no ${file}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/host)
  message(FATAL_ERROR "the host interface is installed as a generic include/host/")
endif()

# The plug-in, once through find_package and once through pkg-config.
set(sanitize)
if(SANITIZE)
  set(sanitize -fsanitize=address,undefined)
endif()
run("configure the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${work}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DQXSAVEVARS_WANTED=${VERSION}
    "-DCMAKE_MODULE_LINKER_FLAGS=${sanitize}")
run("build the consumer" ${CMAKE_COMMAND} --build ${work}/consumer)
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --modversion qxsavevars)
string(STRIP "${out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version ${pc_version}, the project is ${VERSION}")
endif()
run("pkg-config" ${PKG_CONFIG} --cflags --libs qxsavevars)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
file(MAKE_DIRECTORY ${work}/pkgconfig)
run("build the consumer with pkg-config" ${CXX} -std=c++20 -shared -fPIC ${sanitize}
    ${SOURCE_DIR}/tests/package/consumer/myplugin.cpp ${pc_flags} -o ${work}/pkgconfig/libmyplugin.so)

# Each plug-in loads in the installed console, saves a workspace (a function handle goes to the
# KVD-file), and a second console runs the script back.
set(ENV{KALVEX_SETTINGS_FILE} "")
foreach(plugin ${work}/consumer/libmyplugin.so ${work}/pkgconfig/libmyplugin.so)
  get_filename_component(folder ${plugin} DIRECTORY)
  set(ENV{KALVEX_PLUGIN} ${plugin})
  file(WRITE ${folder}/save.k "x = [1.5 -2; 1/3 NaN];
s.name = 'text';
s.c = {int8(-4), single(0.1), true};
f = @(t) t + 1;
[asCode, inKvd] = kalvex.io.saveVariablesToScript('saved.k');
disp(numel(asCode)); disp(numel(inKvd));
")
  run("saving with ${plugin}" ${prefix}/bin/kalvex save.k WORKING_DIRECTORY ${folder})
  string(REGEX REPLACE "[ \n]+" " " counts "${out}")
  if(NOT counts STREQUAL " 2 1 ")
    message(FATAL_ERROR "the save reported '${counts}' (x and s written as code, f in the KVD-file expected)")
  endif()
  file(WRITE ${folder}/check.k "saved;
if ~isequaln(x, [1.5 -2; 1/3 NaN]) || ~isequal(s.name, 'text') || ~isequal(s.c, {int8(-4), single(0.1), true}) || f(1) ~= 2
  error('Consumer:differ', 'a variable came back different');
end
disp('back');
")
  run("running the script back" ${prefix}/bin/kalvex check.k WORKING_DIRECTORY ${folder})
  if(NOT out STREQUAL "back\n")
    message(FATAL_ERROR "running the script back printed: ${out}")
  endif()
endforeach()

# One version: the console, the host function version (which the script header shows) and the
# package.
run("kalvex --version" ${prefix}/bin/kalvex --version)
if(NOT out MATCHES "^kalvex ${VERSION} ")
  message(FATAL_ERROR "kalvex --version says ${out}, the project is ${VERSION}")
endif()
file(STRINGS ${work}/consumer/saved.k header LIMIT_COUNT 3)
list(GET header 2 version_line)
if(NOT version_line STREQUAL "%  KALVEX version: ${VERSION} (reference host)")
  message(FATAL_ERROR "the script header says '${version_line}', the project is ${VERSION}")
endif()
# A version the package does not offer is refused.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${work}/too-new
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DQXSAVEVARS_WANTED=${next_major}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "version")
  message(FATAL_ERROR "find_package accepted version ${next_major} of a ${VERSION} package:\n${err}")
endif()
file(REMOVE_RECURSE ${work})
message(STATUS "a plug-in built from the installed package loads, saves and runs its script back")
