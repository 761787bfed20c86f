add_library(torvelle_panel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/anchor_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_handlers.cpp)
target_link_libraries(torvelle_panel PUBLIC torvelle_field torvelle_ui torvelle_render torvelle_presets)
