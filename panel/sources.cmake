add_library(torvelle_panel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/anchor_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_page.cpp)
target_link_libraries(torvelle_panel PUBLIC torvelle_field torvelle_ui torvelle_res torvelle_render
  torvelle_presets)
torvelle_layer(torvelle_panel panel)
