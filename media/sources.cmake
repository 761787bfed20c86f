# Recordings and image files, for the hosts: the recorder and its worker, the FFmpeg encoder, and
# the PNG writer and its deflate (our own, which the browser compiles too, so that its Save Frame
# writes the same bytes). Files are put in place whole through tools/.
add_library(torvelle_media STATIC
  ${CMAKE_CURRENT_LIST_DIR}/png_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp)
target_link_libraries(torvelle_media PUBLIC torvelle_tools Threads::Threads
  PRIVATE PkgConfig::FFMPEG)
torvelle_layer(torvelle_media media)
