# What both hosts share: the command line and the frame-rate meter; recordings and PNG files
# come from media/.
add_library(torvelle_host_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/frame_rate.cpp)
target_link_libraries(torvelle_host_common PUBLIC torvelle_app torvelle_media Qt6::Gui)
torvelle_layer(torvelle_host_common hosts)

# The script host: no display. It may use QtGui's QImage to write PNG files, nothing else of Qt.
add_library(torvelle_script_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/script/script_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_get.cpp)
target_link_libraries(torvelle_script_host PUBLIC torvelle_host_common)
torvelle_layer(torvelle_script_host hosts)

# The desktop host: Qt 6 Widgets.
add_library(torvelle_qt_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt/qt_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/desktop_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/canvas_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/panel_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt/about_box.cpp)
target_link_libraries(torvelle_qt_host PUBLIC torvelle_host_common Qt6::Widgets)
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
# The id under which desktops know the program: the desktop entry and the AppStream metainfo
# are named after it, and the window says it is that entry's (setDesktopFileName).
set(TORVELLE_APP_ID org.torvelle.Torvelle)
target_compile_definitions(torvelle_qt_host PRIVATE TORVELLE_APP_ID="${TORVELLE_APP_ID}")

# The manual page, made from the program's own --help and --version.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/torvelle.1
    COMMAND ${HELP2MAN} --no-info --section=1 --source=Torvelle
            "--name=a grid of sticks spinning about their cells"
            --output=${CMAKE_BINARY_DIR}/torvelle.1 $<TARGET_FILE:torvelle>
    DEPENDS torvelle
    COMMENT "Manual page torvelle(1)")
  add_custom_target(torvelle_man ALL DEPENDS ${CMAKE_BINARY_DIR}/torvelle.1)
  install(FILES ${CMAKE_BINARY_DIR}/torvelle.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page (make deps installs it)")
endif()

install(TARGETS torvelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/${TORVELLE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/${TORVELLE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/res/torvelle_32.xpm
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME torvelle.xpm)
install(FILES ${PROJECT_SOURCE_DIR}/res/torvelle_16.xpm
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps RENAME torvelle.xpm)
# Larger icons, drawn from res/icons/torvelle.svg (rsvg-convert -w N -h N).
foreach(size 48 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icons/torvelle_${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME torvelle.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/torvelle.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The help page; the help button looks for docs/torvelle.html below the current directory first,
# then for this installed copy.
install(FILES ${PROJECT_SOURCE_DIR}/docs/torvelle.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvelle)
