# The script host: no display. It may use QtGui's QImage to write PNG files, nothing else of Qt.
add_library(torvelle_script_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/script/script_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_get.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/png_file.cpp)
target_link_libraries(torvelle_script_host PUBLIC torvelle_app Qt6::Gui)
torvelle_layer(torvelle_script_host hosts)

# The desktop host: Qt 6 Widgets.
add_library(torvelle_qt_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt/qt_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/desktop_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/canvas_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/panel_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/about_box.cpp)
target_link_libraries(torvelle_qt_host PUBLIC torvelle_app Qt6::Widgets)
torvelle_layer(torvelle_qt_host hosts)
set_target_properties(torvelle_qt_host PROPERTIES AUTOMOC ON)
# The window icon, compiled in.
qt_add_resources(torvelle_qt_host torvelle_icons
  PREFIX /icons
  BASE ${PROJECT_SOURCE_DIR}/res
  FILES ${PROJECT_SOURCE_DIR}/res/torvelle_32.xpm ${PROJECT_SOURCE_DIR}/res/torvelle_16.xpm)

add_executable(torvelle ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_definitions(torvelle PRIVATE TORVELLE_VERSION="${PROJECT_VERSION}")
target_link_libraries(torvelle PRIVATE torvelle_script_host torvelle_qt_host)
torvelle_layer(torvelle hosts)

include(GNUInstallDirs)
install(TARGETS torvelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/torvelle.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/torvelle_32.xpm
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME torvelle.xpm)
install(FILES ${PROJECT_SOURCE_DIR}/res/torvelle_16.xpm
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps RENAME torvelle.xpm)
# The help page; the help button looks for docs/torvelle.html below the current directory first,
# then for this installed copy.
install(FILES ${PROJECT_SOURCE_DIR}/docs/torvelle.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvelle)
