# The layers, each a library of its own in a folder of its own. A layer's headers are reachable
# only through its target: the ones code above may use are staged under
# build/include/<layer>, the ones only the layer itself (and its own white-box tests, through
# <layer>_internals) may use under build/include/<layer>-internal. So a file includes only what
# its layer links: the window sees everything below it, the data side and the address line never
# see the window, and the engine never sees a widget.
#
# Three rules hold what staging alone cannot (each fails the build with a message naming it):
#   - no include by a relative path (#include "../...") reaches round the stage;
#   - no include of a Qt module by its folder (<QtWidgets/QWidget>) the layer does not link;
#   - each layer's whole archive links alone against what it declares (its link probe), so no
#     call reaches a layer it does not link.
set(PROJECT1_INCLUDE_STAGE ${CMAKE_BINARY_DIR}/include)
# The layers that speak to the X server themselves, through libxcb: the key order, and the
# window's compose warm-up. No other layer links it.
set(PROJECT1_XCB_LAYERS project1_keyorder project1_window)
file(REMOVE_RECURSE ${PROJECT1_INCLUDE_STAGE})
set(PROJECT1_LAYER_RULES ${CMAKE_CURRENT_LIST_DIR}/layer_rules.cmake)
set(PROJECT1_LINK_PROBE_MAIN ${CMAKE_BINARY_DIR}/layer_link_probe.cpp)
file(WRITE ${PROJECT1_LINK_PROBE_MAIN} "int main() { return 0; }\n")

# Each header stands in the stage at its path from the source root: code includes it as
# "platform/db/engine.h" wherever it is.
function(project1_stage_headers stage)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS ARGN)
    set(staged ${stage}/${folder}/${header})
    get_filename_component(staged_folder ${staged} DIRECTORY)
    file(MAKE_DIRECTORY ${staged_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${staged} SYMBOLIC)
  endforeach()
endfunction()

# The Qt modules a layer links, directly or through the layers below it.
function(project1_qt_modules out)
  set(modules)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6::(.+)$")
      list(APPEND modules Qt${CMAKE_MATCH_1})
    elseif(TARGET ${item})
      get_target_property(below ${item} PROJECT1_LAYER_LINKS)
      if(below)
        list(APPEND pending ${below})
      endif()
    endif()
  endwhile()
  # QtWidgets brings QtGui, and every Qt module brings QtCore.
  if(QtWidgets IN_LIST modules)
    list(APPEND modules QtGui)
  endif()
  if(modules)
    list(APPEND modules QtCore)
  endif()
  list(REMOVE_DUPLICATES modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# project1_layer(<name> SOURCES ... HEADERS ... [INTERNAL_HEADERS ...] LINKS ... [PRIVATE_LINKS ...])
#   HEADERS           what code above may include
#   INTERNAL_HEADERS  what only the layer's own files and its white-box tests include
#   LINKS             what its headers expose (public); PRIVATE_LINKS what only its sources use
function(project1_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;HEADERS;INTERNAL_HEADERS;LINKS;PRIVATE_LINKS")
  if(("PkgConfig::XCB" IN_LIST LAYER_LINKS OR "PkgConfig::XCB" IN_LIST LAYER_PRIVATE_LINKS)
     AND NOT name IN_LIST PROJECT1_XCB_LAYERS)
    message(FATAL_ERROR "${name} links libxcb\n    rule: only ${PROJECT1_XCB_LAYERS} speak to the X server")
  endif()
  set(stage ${PROJECT1_INCLUDE_STAGE}/${name})
  set(internal_stage ${PROJECT1_INCLUDE_STAGE}/${name}-internal)
  project1_stage_headers(${stage} ${LAYER_HEADERS})
  project1_stage_headers(${internal_stage} ${LAYER_INTERNAL_HEADERS})

  add_library(${name} STATIC ${LAYER_SOURCES} ${LAYER_HEADERS} ${LAYER_INTERNAL_HEADERS})
  target_include_directories(${name} PUBLIC ${stage} PRIVATE ${internal_stage})
  target_link_libraries(${name} PUBLIC ${LAYER_LINKS} PRIVATE ${LAYER_PRIVATE_LINKS})
  set_target_properties(${name} PROPERTIES PROJECT1_LAYER_LINKS "${LAYER_LINKS};${LAYER_PRIVATE_LINKS}"
                                           PROJECT1_LAYER_PUBLIC_LINKS "${LAYER_LINKS}")

  add_library(${name}_internals INTERFACE)
  target_include_directories(${name}_internals INTERFACE ${internal_stage})
  target_link_libraries(${name}_internals INTERFACE ${name} ${LAYER_PRIVATE_LINKS})

  # The include rules, checked whenever one of the layer's files changes.
  project1_qt_modules(qt_modules ${LAYER_LINKS} ${LAYER_PRIVATE_LINKS})
  set(files)
  foreach(file IN LISTS LAYER_SOURCES LAYER_HEADERS LAYER_INTERNAL_HEADERS)
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.include_rules)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DQT_MODULES=${qt_modules}" "-DFILES=${files}"
            -DSTAMP=${stamp} -P ${PROJECT1_LAYER_RULES}
    DEPENDS ${files} ${PROJECT1_LAYER_RULES}
    COMMENT "Checking the include rules of ${name}" VERBATIM)
  add_custom_target(${name}_include_rules DEPENDS ${stamp})
  add_dependencies(${name} ${name}_include_rules)

  # The link probe: the whole archive, alone with what the layer declares.
  add_executable(${name}_links_only_what_it_declares ${PROJECT1_LINK_PROBE_MAIN})
  target_link_libraries(${name}_links_only_what_it_declares PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  set_target_properties(${name}_links_only_what_it_declares PROPERTIES AUTOMOC OFF)
  set_property(GLOBAL APPEND PROPERTY PROJECT1_LAYERS ${name})
  # One of its public and one of its internal headers, as code includes them, for the include
  # probes of the other layers.
  if(LAYER_HEADERS)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    list(GET LAYER_HEADERS 0 first)
    set_property(GLOBAL PROPERTY PROJECT1_LAYER_HEADER_${name} ${folder}/${first})
  endif()
  if(LAYER_INTERNAL_HEADERS)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    list(GET LAYER_INTERNAL_HEADERS 0 first)
    set_property(GLOBAL PROPERTY PROJECT1_LAYER_INTERNAL_HEADER_${name} ${folder}/${first})
  endif()
endfunction()
