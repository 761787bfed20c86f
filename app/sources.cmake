add_library(torvelle_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/torvelle_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_view.cpp)
target_link_libraries(torvelle_app PUBLIC torvelle_panel)
torvelle_layer(torvelle_app app)
