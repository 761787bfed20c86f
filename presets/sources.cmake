add_library(torvelle_presets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_folder.cpp)
target_link_libraries(torvelle_presets PUBLIC torvelle_field)
torvelle_layer(torvelle_presets presets)
