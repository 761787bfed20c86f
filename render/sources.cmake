# The drawing: the pixels, the lines, the walks over the cells and the back buffer.
add_library(torvelle_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pixel_surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_split.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/points_scalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/back_buffer.cpp)
target_link_libraries(torvelle_render PUBLIC torvelle_field Threads::Threads)
torvelle_layer(torvelle_render render)

# The coordinate arithmetic for one instruction set, in a library of its own objects compiled
# for it: the build's flags, then `flags`, then the exact flags again, so that whatever `flags`
# turns on, no fused multiply-add, fast-math or basic-block vectorizing comes with it. The
# drawing is told that the file is there (TORVELLE_<NAME>_POINTS) and asks the CPU before it
# runs its code.
function(torvelle_point_math name file)
  set(target torvelle_render_${name})
  add_library(${target} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${file})
  string(TOUPPER ${name} macro)
  target_compile_options(${target} PRIVATE ${ARGN} ${TORVELLE_EXACT_FLAGS})
  target_compile_definitions(${target} PRIVATE TORVELLE_${macro}_POINTS=1)
  target_compile_definitions(torvelle_render PRIVATE TORVELLE_${macro}_POINTS=1)
  target_link_libraries(${target} PRIVATE torvelle_field)
  torvelle_layer(${target} render)
  target_link_libraries(torvelle_render PRIVATE ${target})
endfunction()
if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  torvelle_point_math(sse2 points_sse2.cpp -msse2)
  torvelle_point_math(avx2 points_avx2.cpp -mavx2)
endif()
if(EMSCRIPTEN)
  torvelle_point_math(simd128 points_simd128.cpp -msimd128)
endif()
