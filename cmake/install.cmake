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

set(PROJECT1_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/taiwan-address-entry)
set(PROJECT1_DATA_DIR ${CMAKE_INSTALL_DATADIR}/taiwan-address-entry)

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
