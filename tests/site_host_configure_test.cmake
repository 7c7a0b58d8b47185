# Configuring with a SITE_HOST that is not a host name with an optional port
# fails at once, with a message that shows the right form; a host with a port
# configures. Run as:
#   cmake -DSOURCE=<source folder> -DSCRATCH=<scratch folder> -DGENERATOR=<generator> -P site_host_configure_test.cmake
set(bad
    "https://www.example.cn/"
    "www.example.cn/"
    "www.example.cn/1_1/"
    " www.example.cn"
    "www.example .cn"
    "www.example.cn:"
    "www.example.cn:0"
    "www.example.cn:65536"
    "user@www.example.cn"
    "-example.cn"
    "")
foreach(host IN LISTS bad)
  file(REMOVE_RECURSE "${SCRATCH}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${SCRATCH}" "-DSITE_HOST=${host}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    message(FATAL_ERROR "SITE_HOST \"${host}\" was accepted")
  endif()
  string(REPLACE "\n  " " " out "${out}")
  if(NOT out MATCHES "SITE_HOST \"[^\n]*\" is not a host name" OR
     NOT out MATCHES "-DSITE_HOST=www.example.cn" OR NOT out MATCHES "-DSITE_HOST=127.0.0.1:8443")
    message(FATAL_ERROR "SITE_HOST \"${host}\": no message with the right form:\n${out}")
  endif()
  # Refused before the compiler is even looked for.
  if(EXISTS "${SCRATCH}/CMakeFiles/${CMAKE_VERSION}/CMakeCXXCompiler.cmake")
    message(FATAL_ERROR "SITE_HOST \"${host}\": configured the compiler first")
  endif()
endforeach()

# Good hosts: a name, an address with a port; the whole project configures.
foreach(host "www.example.cn" "127.0.0.1:8443")
  file(REMOVE_RECURSE "${SCRATCH}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
                          "-DSITE_HOST=${host}" -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=OFF
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "SITE_HOST \"${host}\" was refused:\n${out}")
  endif()
  file(READ "${SCRATCH}/src/site/site_config.h" config)
  if(NOT config MATCHES "\"${host}\"")
    message(FATAL_ERROR "SITE_HOST \"${host}\" is not in site_config.h:\n${config}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
