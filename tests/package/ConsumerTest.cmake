# Installs the built project into a scratch prefix and configures and builds a small consumer
# project against it with find_package.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCXX=... -P ConsumerTest.cmake
set(work ${BUILD_DIR}/package-test)
file(REMOVE_RECURSE ${work})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix)
foreach(file include/host/vxarray.hpp include/qxsavevars/ModuleEntry.hpp
             lib/cmake/qxsavevars/qxsavevarsConfig.cmake lib/cmake/qxsavevars/qxsavevarsConfigVersion.cmake)
  if(NOT EXISTS ${work}/prefix/${file})
    message(FATAL_ERROR "the installed package has no ${file}")
  endif()
endforeach()
run("configure the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${work}/consumer
    -DCMAKE_PREFIX_PATH=${work}/prefix -DCMAKE_CXX_COMPILER=${CXX})
run("build the consumer" ${CMAKE_COMMAND} --build ${work}/consumer)
# A version the package does not offer is refused.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${work}/too-new
    -DCMAKE_PREFIX_PATH=${work}/prefix -DCMAKE_CXX_COMPILER=${CXX} -DQXSAVEVARS_WANTED=2
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "version")
  message(FATAL_ERROR "find_package accepted version 2 of a 0.x package:\n${err}")
endif()
file(REMOVE_RECURSE ${work})
message(STATUS "the consumer project builds against the installed package")
