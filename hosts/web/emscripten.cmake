# Compiler settings of the browser build, before any library is made.
#
# The float arithmetic stays as on Linux: no fused multiply-add (-ffp-contract=off, set for every
# build), no fast-math, and WebAssembly's own float instructions are IEEE single and double.
# Exceptions are caught (Emscripten's JavaScript-based ones, whose libraries come built), so
# that the core's handling of a failed allocation works; an allocation that cannot be had
# fails instead of aborting (ABORTING_MALLOC=0).
# Float-to-int conversions saturate (-mnontrapping-fptoint): that is the drawing's own rule for
# a coordinate, which then takes one instruction instead of a test and a branch.
add_compile_options(-fexceptions -mnontrapping-fptoint)
add_link_options(-fexceptions)
# The C and C++ libraries' gaps, filled for every source file (see the header).
set(TORVELLE_WEB_COMPAT ${CMAKE_CURRENT_LIST_DIR}/compat/libc_compat.h)
add_compile_options("SHELL:-include ${TORVELLE_WEB_COMPAT}")
# Threads in WebAssembly need a cross-origin isolated page (SharedArrayBuffer), so the page comes
# twice: torvelle.js on one thread for any static server, and, with TORVELLE_WEB_THREADS,
# torvelle-mt.js with the desktop's threads (drawing ahead and the helpers), which the
# page loads when the server isolates it (`make serve`). The one-thread build is told so
# (TORVELLE_THREADS) and never tries to make a thread.
option(TORVELLE_WEB_THREADS "Build the page's threaded program (torvelle-mt.js)" OFF)
if(TORVELLE_WEB_THREADS)
  set(TORVELLE_THREADS 1)
  add_compile_options(-pthread)
  add_link_options(-pthread)
else()
  set(TORVELLE_THREADS 0)
endif()

# The banded drawing's, the step's and the number texts' tests in WebAssembly under Node (`make
# test-web` builds and runs them): each arithmetic the browser has, the vector ones included,
# against the plain walk and the law cell by cell, bit for bit as on the desktop, and the
# numbers read and written as the desktop reads and writes them. GoogleTest is built here from
# Debian's sources (the googletest package).
set(TORVELLE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(EXISTS ${TORVELLE_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TORVELLE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(test band_render_test step_test number_text_test)
    add_executable(${test}_web EXCLUDE_FROM_ALL
      ${PROJECT_SOURCE_DIR}/tests/${test}.cpp
      ${PROJECT_SOURCE_DIR}/tests/counting_new.cpp)
    target_include_directories(${test}_web PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${test}_web PRIVATE torvelle_render gtest_main)
    target_link_options(${test}_web PRIVATE
      -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
      -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=1MB)
  endforeach()
endif()
