# Compiler settings of the browser build, before any library is made.
#
# The float arithmetic stays as on Linux: no fused multiply-add (-ffp-contract=off, set for every
# build), no fast-math, and WebAssembly's own float instructions are IEEE single and double.
# Exceptions are caught (Emscripten's JavaScript-based ones, whose libraries come built), so
# that the core's handling of a failed allocation works; an allocation that cannot be had
# fails instead of aborting (ABORTING_MALLOC=0).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The C and C++ libraries' gaps, filled for every source file (see the header).
set(TORVELLE_WEB_COMPAT ${CMAKE_CURRENT_LIST_DIR}/compat/libc_compat.h)
add_compile_options("SHELL:-include ${TORVELLE_WEB_COMPAT}")
# Threads in WebAssembly need a cross-origin isolated page (SharedArrayBuffer), so the page comes
# twice: torvelle.js on one thread for any static server, and, with TORVELLE_WEB_THREADS,
# torvelle-mt.js with the desktop's two threads (drawing ahead and the second band), which the
# page loads when the server isolates it (`make serve`). The one-thread build is told so
# (TORVELLE_THREADS) and never tries to make a thread.
option(TORVELLE_WEB_THREADS "Build the page's two-thread program (torvelle-mt.js)" OFF)
if(TORVELLE_WEB_THREADS)
  set(TORVELLE_THREADS 1)
  add_compile_options(-pthread)
  add_link_options(-pthread)
else()
  set(TORVELLE_THREADS 0)
endif()
