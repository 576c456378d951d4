# The installed layout, one for `cmake --install` and for the Debian package (whose
# dh_auto_install runs these rules), in GNUInstallDirs' folders:
#   bin/taiwan-address-entry        a link to the program
#   libexec/taiwan-address-entry/   Project1, project1-reader, libmdbsetup.so, register_data_source,
#                                   register_driver and a link to the database: the program finds
#                                   the database and its reader beside its real executable
#   share/taiwan-address-entry/commondb1.mdb   the reference database
#   share/applications, share/icons/hicolor/scalable/apps, share/metainfo, share/man/man1
# Nothing is written outside the prefix: register_driver registers the driver where unixODBC
# keeps its drivers (the package's postinst runs it), and the program registers the data source.
include(GNUInstallDirs)

# No folder of this build in what is installed: the debug information and any __FILE__ name
# source files relative to the tree, as Debian's own build flags have them.
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_FLAGS " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
endforeach()

set(PROJECT1_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/taiwan-address-entry)
set(PROJECT1_DATA_DIR ${CMAKE_INSTALL_DATADIR}/taiwan-address-entry)

# mdbtools' ODBC driver, as the machine that runs the program has it: where Debian's
# odbc-mdbtools puts it, unless this machine has it elsewhere.
find_file(PROJECT1_MDBTOOLS_DRIVER libmdbodbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/local/lib/odbc NO_DEFAULT_PATH
  DOC "mdbtools' ODBC driver, which register_driver registers")
set(mdbtools_driver ${PROJECT1_MDBTOOLS_DRIVER})
if(NOT mdbtools_driver)
  set(mdbtools_driver /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc/libmdbodbc.so)
  string(REPLACE "//" "/" mdbtools_driver ${mdbtools_driver})
endif()

# Registers mdbtools' driver under the name the program asks for, with the setup library beside
# this tool, counted as ODBC driver packages count theirs, or takes one registration back; it
# edits only the driver's lines of odbcinst.ini, with the setup library's own editor.
add_executable(register_driver tools/register_driver.cpp
  platform/odbcsetup/ini_text.cpp platform/odbcsetup/config_file.cpp platform/module_path.cpp)
target_include_directories(register_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(register_driver PRIVATE PROJECT1_MDBTOOLS_DRIVER="${mdbtools_driver}")
target_link_libraries(register_driver PRIVATE PkgConfig::ODBC Qt6::Core)

# The ODBC configuration of this build: the driver section in build/odbc/odbcinst.ini.
set(PROJECT1_ODBCSYSINI ${CMAKE_BINARY_DIR}/odbc)
add_custom_target(register-driver ALL
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/register-driver.sh ${PROJECT1_ODBCSYSINI} $<TARGET_FILE:mdbsetup>
  DEPENDS mdbsetup
  COMMENT "Registering the Access driver in ${PROJECT1_ODBCSYSINI}/odbcinst.ini")

# At the end of the folder's CMakeLists, where every target stands, wherever it is defined.
cmake_language(DEFER CALL install TARGETS Project1 project1-reader register_data_source register_driver
  RUNTIME DESTINATION ${PROJECT1_PROGRAM_DIR})
# unixODBC loads the setup library; it is not run, so it is not executable (Debian policy 8.1).
cmake_language(DEFER CALL install TARGETS mdbsetup LIBRARY DESTINATION ${PROJECT1_PROGRAM_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/commondb1.mdb DESTINATION ${PROJECT1_DATA_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/project1.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/project1.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/org.example.project1.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/taiwan-address-entry.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# project1_install_link(LINK TARGET): a relative symbolic link, both paths relative to the
# prefix, so that it holds wherever the tree is installed.
function(project1_install_link link target)
  get_filename_component(link_folder /${link} DIRECTORY)
  file(RELATIVE_PATH relative ${link_folder} /${target})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    message(STATUS \"Installing: \${link} -> ${relative}\")
    get_filename_component(folder \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    file(CREATE_LINK \"${relative}\" \"\${link}\" SYMBOLIC)")
endfunction()
project1_install_link(${CMAKE_INSTALL_BINDIR}/taiwan-address-entry ${PROJECT1_PROGRAM_DIR}/Project1)
project1_install_link(${PROJECT1_PROGRAM_DIR}/commondb1.mdb ${PROJECT1_DATA_DIR}/commondb1.mdb)
