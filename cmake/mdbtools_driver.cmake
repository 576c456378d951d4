# mdbtools' ODBC driver, as the machine that runs the program has it: found by the driver
# registration script's rule (this machine's copy, else where Debian's odbc-mdbtools puts it).
# The installed registration tool writes this path into odbcinst.ini.
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/register-driver.sh --print-driver ${CMAKE_LIBRARY_ARCHITECTURE}
  OUTPUT_VARIABLE PROJECT1_MDBTOOLS_DRIVER_PATH OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "mdbtools' ODBC driver: ${PROJECT1_MDBTOOLS_DRIVER_PATH}")
