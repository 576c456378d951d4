# Builds the include probes of every layer in one build (going on past failures) and passes when
# every refused probe failed on its missing header, and on nothing else, and every control probe
# was built:
#   cmake -DBUILD=<folder> -DTARGET=<target of all probes> -DPROBES=<refused probes>
#         -DHEADERS=<their headers> -DCONTROLS=<control probes> -DKEEP_GOING=<flag>
#         -DGENERATOR=<CMake generator> -P expect_missing_headers.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${TARGET} -- ${KEEP_GOING}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
set(reached)
foreach(probe header IN ZIP_LISTS PROBES HEADERS)
  # gcc: <probe>.cpp:1:10: fatal error: <header>: No such file or directory
  string(FIND "${output}" "${probe}.cpp:1:10: fatal error: ${header}: No such file or directory" at)
  if(at EQUAL -1)
    list(APPEND reached "${probe} (${header})")
  endif()
endforeach()
set(refused)
foreach(control IN LISTS CONTROLS)
  if(GENERATOR MATCHES "Makefiles")
    string(FIND "${output}" "Built target ${control}\n" at)
    if(at EQUAL -1)
      list(APPEND refused ${control})
    endif()
  else()
    string(REGEX MATCH "FAILED: [^\n]*/${control}\\.dir/" failed "${output}")
    if(failed)
      list(APPEND refused ${control})
    endif()
  endif()
endforeach()
if(reached OR refused)
  list(JOIN reached "\n    " reached)
  list(JOIN refused "\n    " refused)
  message(FATAL_ERROR "Reached across the layers:\n    ${reached}\n"
    "    rule: a layer includes only the headers of the layers it links, and no internal header of another\n"
    "Refused what a layer links:\n    ${refused}\n"
    "    rule: a layer includes the public headers of every layer it links\n${output}")
endif()
list(LENGTH PROBES probes)
list(LENGTH CONTROLS controls)
message(STATUS "Each of ${probes} probes was refused its header; each of ${controls} layers includes what it links")
