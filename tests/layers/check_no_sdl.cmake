# cmake -DBINARY=<program> -DMODULE=<its SDL module> -P check_no_sdl.cmake
# Fails when the program needs SDL at start, or when the module does not carry it.
execute_process(COMMAND readelf -d ${BINARY} OUTPUT_VARIABLE program RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${BINARY}")
endif()
if(program MATCHES "libSDL2")
  message(FATAL_ERROR "${BINARY} needs SDL at start:\n${program}")
endif()
execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE module RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT module MATCHES "libSDL2")
  message(FATAL_ERROR "${MODULE} does not link SDL:\n${module}")
endif()
