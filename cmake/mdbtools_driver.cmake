# mdbtools' ODBC driver, as the machine that runs the program has it: where Debian's
# odbc-mdbtools puts it, unless this machine has it elsewhere. The driver's registration tool
# writes this path into odbcinst.ini.
find_file(PROJECT1_MDBTOOLS_DRIVER libmdbodbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/local/lib/odbc NO_DEFAULT_PATH
  DOC "mdbtools' ODBC driver, which register_driver registers")
set(PROJECT1_MDBTOOLS_DRIVER_PATH ${PROJECT1_MDBTOOLS_DRIVER})
if(NOT PROJECT1_MDBTOOLS_DRIVER_PATH)
  set(PROJECT1_MDBTOOLS_DRIVER_PATH /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc/libmdbodbc.so)
  string(REPLACE "//" "/" PROJECT1_MDBTOOLS_DRIVER_PATH ${PROJECT1_MDBTOOLS_DRIVER_PATH})
endif()
