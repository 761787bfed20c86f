include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# Gives `target`, whose sources live in `folder`, an include path that holds only the folders
# that folder may include (a directory of links below the build tree).
function(torvelle_layer target folder)
  if(NOT DEFINED TORVELLE_LAYER_${folder})
    message(FATAL_ERROR "no layer named ${folder}")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${dir})
  foreach(allowed IN LISTS TORVELLE_LAYER_${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${allowed} ${dir}/${allowed} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
