add_library(torvelle_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pixel_surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/back_buffer.cpp)
target_link_libraries(torvelle_render PUBLIC torvelle_field Threads::Threads)
torvelle_layer(torvelle_render render)
