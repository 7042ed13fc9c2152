# The configuration `make demo` builds (scripts/run-demo.sh) needs none of the packages of the
# tests and benchmarks, and offers no test or benchmark target to build.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P DemoConfigurationTest.cmake
set(work ${BUILD_DIR}/demo-configuration-test)
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}
    -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_BENCHMARKS=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_fmt=ON
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo's configuration needs a package of the tests or benchmarks:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} --target help
    RESULT_VARIABLE rc OUTPUT_VARIABLE targets)
if(NOT rc EQUAL 0 OR NOT targets MATCHES "kalvex" OR targets MATCHES "(test|bench)_")
  message(FATAL_ERROR "the demo's configuration should offer the console and no test or benchmark:\n${targets}")
endif()
file(REMOVE_RECURSE ${work})
