# The window layer: controls from a template, their notifications, and the Host interface.
add_library(torvelle_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp)
torvelle_layer(torvelle_ui ui)
