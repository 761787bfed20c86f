# General tools that know nothing of the program: the helper threads, the atomic file writer and
# the file output built on it, the copy of a frame's rows.
add_library(torvelle_tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/side_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_copy.cpp)
torvelle_layer(torvelle_tools tools)
target_link_libraries(torvelle_tools PUBLIC Threads::Threads)
target_compile_definitions(torvelle_tools PUBLIC TORVELLE_THREADS=${TORVELLE_THREADS}
  TORVELLE_MAX_HELPERS=${TORVELLE_MAX_HELPERS})
