# The script host: no display. It may use QtGui's QImage to write PNG files, nothing else of Qt.
add_library(torvelle_script_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/script/script_host.cpp)
target_link_libraries(torvelle_script_host PUBLIC torvelle_app Qt6::Gui)

# The desktop host: Qt 6 Widgets.
add_library(torvelle_qt_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt/qt_host.cpp)
target_link_libraries(torvelle_qt_host PUBLIC torvelle_app Qt6::Widgets)
set_target_properties(torvelle_qt_host PROPERTIES AUTOMOC ON)

add_executable(torvelle ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_definitions(torvelle PRIVATE TORVELLE_VERSION="${PROJECT_VERSION}")
target_link_libraries(torvelle PRIVATE torvelle_script_host torvelle_qt_host)
install(TARGETS torvelle RUNTIME DESTINATION bin)
