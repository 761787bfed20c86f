# What both hosts share: the command line and the frame-rate meter; recordings and PNG files
# come from media/.
add_library(torvelle_host_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/frame_rate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/stop_signals.cpp)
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
target_compile_definitions(torvelle_qt_host PRIVATE TORVELLE_APP_ID="${TORVELLE_APP_ID}"
  TORVELLE_VERSION="${PROJECT_VERSION}")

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
# The manual page, written by hand in res/, and the package's changelog, compressed as Debian
# keeps them; the copyright file beside it.
foreach(page torvelle.1 debian/changelog)
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/res/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/${page}
    COMMENT "Compressing ${page}")
  list(APPEND TORVELLE_COMPRESSED ${gz})
endforeach()
add_custom_target(torvelle_docs ALL DEPENDS ${TORVELLE_COMPRESSED})
add_dependencies(torvelle torvelle_docs)
install(FILES ${CMAKE_BINARY_DIR}/torvelle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvelle
  RENAME changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvelle)
# The help page. The help button looks for docs/torvelle.html below the current directory, then
# beside the executable: in share/torvelle (installed, whatever the prefix; not in share/doc,
# which a system may leave out) and in docs/ (the build tree, where the page is copied).
set(TORVELLE_HELP_DIR ${CMAKE_INSTALL_DATADIR}/torvelle)
set(TORVELLE_FULL_HELP_DIR ${CMAKE_INSTALL_FULL_DATADIR}/torvelle)
install(FILES ${PROJECT_SOURCE_DIR}/docs/torvelle.html DESTINATION ${TORVELLE_HELP_DIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/torvelle.html ${CMAKE_BINARY_DIR}/docs/torvelle.html
  COPYONLY)
# From the full paths, which are right also when a packager gives absolute ones; relative
# folders still make a path that holds under any prefix.
file(RELATIVE_PATH TORVELLE_HELP_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${TORVELLE_FULL_HELP_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/common/command_line.cpp PROPERTIES
  COMPILE_DEFINITIONS "TORVELLE_HELP_FROM_BIN=\"${TORVELLE_HELP_FROM_BIN}\"")
