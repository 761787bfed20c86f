# The templates, strings and tooltips of the windows: data that the panel and the hosts share.
add_library(torvelle_res STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp)
target_link_libraries(torvelle_res PUBLIC torvelle_ui)
torvelle_layer(torvelle_res res)
