# The field: the grid of spinners, its parameters, the step, the generator, reading numbers.
add_library(torvelle_field STATIC
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spinner_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/turn_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_timers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rounded_trig.cpp)
torvelle_layer(torvelle_field field)
target_link_libraries(torvelle_field PUBLIC torvelle_tools)
if(EMSCRIPTEN)
  # The browser turns pairs of cells in WebAssembly's vectors (TurnPairs).
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/turn_table.cpp PROPERTIES
    COMPILE_OPTIONS -msimd128)
endif()
