# The layers, each a library of its own in a folder of its own. A layer's headers are reachable
# only through its target: the ones code above may use are staged under
# build/include/<layer>, the ones only the layer itself (and its own white-box tests, through
# <layer>_internals) may use under build/include/<layer>-internal. So a file includes only what
# its layer links: the window sees everything below it, the data side and the address line never
# see the window, and the engine never sees a widget.
#
# Four rules hold what staging alone cannot (each fails the build with a message naming it):
#   - a quoted include names its header by its path from the source root ("platform/db/..."),
#     so that no include relative to the file's own folder ("reader/...") reaches round the
#     stage into a layer kept in a folder below;
#   - no include by a relative path (#include "../...") reaches round the stage;
#   - no include of a Qt module by its folder (<QtWidgets/QWidget>) the layer does not link;
#   - no layer's archive leaves undefined a symbol that only a library it does not link
#     defines (one check of every layer, cmake/layer_calls.sh), so no call reaches a layer it
#     does not link.
set(PROJECT1_INCLUDE_STAGE ${CMAKE_BINARY_DIR}/include)
# The layers that speak to the X server themselves, through libxcb: the key order, and the
# window's compose warm-up. No other layer links it.
set(PROJECT1_XCB_LAYERS project1_keyorder project1_window)
file(REMOVE_RECURSE ${PROJECT1_INCLUDE_STAGE})
set(PROJECT1_LAYER_RULES ${CMAKE_CURRENT_LIST_DIR}/layer_rules.cmake)
set(PROJECT1_LAYER_CALLS ${CMAKE_CURRENT_LIST_DIR}/layer_calls.sh)
# The folders at the top of the tree that hold layers, written once every layer is defined.
set(PROJECT1_TOP_FOLDERS_FILE ${CMAKE_BINARY_DIR}/layer_top_folders.txt)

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
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top_folder "${folder}")
  set_property(GLOBAL APPEND PROPERTY PROJECT1_TOP_FOLDERS ${top_folder})
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DQT_MODULES=${qt_modules}" "-DFILES=${files}"
            -DTOP_FOLDERS_FILE=${PROJECT1_TOP_FOLDERS_FILE} -DSTAMP=${stamp} -P ${PROJECT1_LAYER_RULES}
    DEPENDS ${files} ${PROJECT1_LAYER_RULES} ${PROJECT1_TOP_FOLDERS_FILE}
    COMMENT "Checking the include rules of ${name}" VERBATIM)
  add_custom_target(${name}_include_rules DEPENDS ${stamp})
  add_dependencies(${name} ${name}_include_rules)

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

# What a layer links, directly or through what it links (a static archive's own links come
# along), as targets: the layers and the imported libraries.
function(project1_linked_closure out layer)
  get_target_property(pending ${layer} PROJECT1_LAYER_LINKS)
  set(closure)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST closure)
      continue()
    endif()
    if(NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND closure ${item})
    get_target_property(below ${item} PROJECT1_LAYER_LINKS)
    if(NOT below)
      get_target_property(below ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(below)
      list(APPEND pending ${below})
    endif()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The files that define a library's symbols: a layer's archive, an imported library's file, or
# the files a pkg-config target names.
function(project1_library_files out target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    list(FILTER links INCLUDE REGEX "^/.*\\.(so|a)(\\.[0-9.]+)?$")
    set(${out} ${links} PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()

# project1_write_call_listing(<file> <layer>...): the input of cmake/layer_calls.sh for these layers,
# each checked against every layer and every library any layer links.
function(project1_write_call_listing file)
  get_property(layers GLOBAL PROPERTY PROJECT1_LAYERS)
  set(libraries ${layers})
  set(lines)
  foreach(layer IN LISTS ARGN)
    project1_linked_closure(closure ${layer})
    list(APPEND libraries ${closure})
    list(JOIN closure " " linked)
    list(APPEND lines "layer ${layer} $<TARGET_FILE:${layer}> ${linked}")
  endforeach()
  foreach(layer IN LISTS layers)
    project1_linked_closure(closure ${layer})
    list(APPEND libraries ${closure})
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  set(library_lines)
  foreach(library IN LISTS libraries)
    project1_library_files(files ${library})
    if(files)
      list(JOIN files " " files)
      list(APPEND library_lines "library ${library} ${files}")
    endif()
  endforeach()
  list(JOIN library_lines "\n" library_text)
  list(JOIN lines "\n" layer_text)
  file(GENERATE OUTPUT ${file} CONTENT "${library_text}\n${layer_text}\n")
endfunction()

# Once every layer is defined: the top folders for the include rule, and the call rule of every
# layer, checked whenever one of the archives changes.
function(project1_check_layers)
  get_property(top_folders GLOBAL PROPERTY PROJECT1_TOP_FOLDERS)
  list(REMOVE_DUPLICATES top_folders)
  file(CONFIGURE OUTPUT ${PROJECT1_TOP_FOLDERS_FILE} CONTENT "${top_folders}\n")
  get_property(layers GLOBAL PROPERTY PROJECT1_LAYERS)
  set(listing ${CMAKE_BINARY_DIR}/layer_calls.txt)
  project1_write_call_listing(${listing} ${layers})
  set(stamp ${CMAKE_BINARY_DIR}/layer_calls.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND bash ${PROJECT1_LAYER_CALLS} ${listing} ${stamp}
    DEPENDS ${layers} ${listing} ${PROJECT1_LAYER_CALLS}
    COMMENT "Checking that every layer calls only what it links" VERBATIM)
  add_custom_target(project1_layer_calls ALL DEPENDS ${stamp})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL project1_check_layers)
