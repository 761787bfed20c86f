add_library(torvelle_panel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/anchor_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_page.cpp)
target_link_libraries(torvelle_panel PUBLIC torvelle_field torvelle_ui torvelle_res torvelle_render
  torvelle_presets)
torvelle_layer(torvelle_panel panel)
# The help button falls back on the page that `cmake --install` puts into the documentation
# directory.
include(GNUInstallDirs)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/help_page.cpp PROPERTIES
  COMPILE_DEFINITIONS "TORVELLE_DOC_DIR=\"${CMAKE_INSTALL_FULL_DATADIR}/doc/torvelle\"")
