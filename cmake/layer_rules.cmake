# The include rules of one layer, run by the build whenever one of its files changes:
#   cmake -DLAYER=<name> -DQT_MODULES=<QtCore;QtGui;...> -DFILES=<files>
#         -DTOP_FOLDERS_FILE=<file> -DSTAMP=<file> -P layer_rules.cmake
# A relative include reaches round the staged headers, and so does a quoted include by a path
# from the file's own folder (the compiler looks there first: "reader/table_reader.h" from
# platform/db/ finds the reader's header, a layer above); a Qt module's folder reaches a module
# the layer does not link, since every Qt module's headers stand side by side. TOP_FOLDERS_FILE
# holds the folders at the top of the tree that hold layers (platform;ui;...).
cmake_minimum_required(VERSION 3.25)
file(READ ${TOP_FOLDERS_FILE} top_folders)
string(STRIP "${top_folders}" top_folders)
list(JOIN top_folders "|" top_pattern)
list(JOIN top_folders "/, " top_names)
set(broken)
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*[\"<]\\.\\./")
      list(APPEND broken "${file}: ${line}\n    rule: no relative includes, a layer's header is included by its path from the source root")
    elseif(line MATCHES "#[ \t]*include[ \t]*\"" AND NOT line MATCHES "#[ \t]*include[ \t]*\"(${top_pattern})/")
      list(APPEND broken "${file}: ${line}\n    rule: a quoted include starts with a top folder (${top_names}/), not at the file's own folder")
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Qt[A-Za-z]+)/")
      set(module ${CMAKE_MATCH_1})
      if(NOT module IN_LIST QT_MODULES)
        list(APPEND broken "${file}: ${line}\n    rule: ${LAYER} does not link ${module}, and a layer includes only the Qt modules it links")
      endif()
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n" report)
  message(FATAL_ERROR "The include rules of the layer ${LAYER} are broken:\n${report}")
endif()
file(TOUCH ${STAMP})
