# The plug-in exports its module initializer and nothing else.
#   cmake -DPLUGIN=.../libqxsavevars.so -P PluginExports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(exported)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # The version node of the version script is listed as an absolute symbol.
  if(NOT line MATCHES " A ")
    list(APPEND exported ${name})
  endif()
endforeach()
if(NOT exported STREQUAL "KLInitialize_libqxsavevars")
  message(FATAL_ERROR "the plug-in exports: ${exported}")
endif()
