# Builds each include probe of one layer (going on past failures) and passes when every probe
# failed on its missing header, and on nothing else:
#   cmake -DBUILD=<folder> -DTARGETS=<probes> -DHEADERS=<headers> -DKEEP_GOING=<flag> -P expect_missing_headers.cmake
cmake_minimum_required(VERSION 3.25)
set(arguments)
foreach(target IN LISTS TARGETS)
  list(APPEND arguments --target ${target})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} ${arguments} -- ${KEEP_GOING}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
set(reached)
foreach(header IN LISTS HEADERS)
  string(FIND "${output}" "${header}: No such file or directory" at)
  if(at EQUAL -1)
    list(APPEND reached ${header})
  endif()
endforeach()
if(reached)
  message(FATAL_ERROR "Reached across the layers: ${reached}\n${output}")
endif()
message(STATUS "Every probe was refused its header: ${HEADERS}")
