# The browser host: the same core in WebAssembly, the page in build-web/.
# Where the page goes: the folder a static server serves.
set(TORVELLE_WEB_OUT ${CMAKE_BINARY_DIR} CACHE PATH "Folder of the page, its script and its WebAssembly")
add_library(torvelle_web_compat STATIC ${CMAKE_CURRENT_LIST_DIR}/compat/libc_compat.cpp)
torvelle_layer(torvelle_web_compat hosts)
# The core's libraries use what the compatibility code provides.
target_link_libraries(torvelle_tools PUBLIC torvelle_web_compat)
target_link_libraries(torvelle_field PUBLIC torvelle_web_compat)
target_link_libraries(torvelle_presets PUBLIC torvelle_web_compat)

# The PNG writer and the frame-rate meter are the desktop's own: Save Frame writes the bytes
# that the script's `png` writes.
add_executable(torvelle_web
  ${CMAKE_CURRENT_LIST_DIR}/web_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_main.cpp
  ${PROJECT_SOURCE_DIR}/media/png_file.cpp
  ${PROJECT_SOURCE_DIR}/media/deflate.cpp
  ${PROJECT_SOURCE_DIR}/hosts/common/frame_rate.cpp)
target_link_libraries(torvelle_web PRIVATE torvelle_app torvelle_web_compat)
torvelle_layer(torvelle_web hosts)
if(TORVELLE_WEB_THREADS)
  set(TORVELLE_WEB_NAME torvelle-mt)
  # The thread that draws ahead and the helpers, one fewer than the browser's cores and at most
  # seven (as on the desktop), made before main so that std::thread never waits for the
  # browser to start a worker.
  target_link_options(torvelle_web PRIVATE
    "-sPTHREAD_POOL_SIZE=Math.max(2,Math.min(navigator.hardwareConcurrency||2,8))")
else()
  set(TORVELLE_WEB_NAME torvelle)
endif()
set_target_properties(torvelle_web PROPERTIES OUTPUT_NAME ${TORVELLE_WEB_NAME} SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${TORVELLE_WEB_OUT})
set(TORVELLE_WEB_LIBRARY ${CMAKE_CURRENT_LIST_DIR}/library_torvelle.js)
set_property(TARGET torvelle_web APPEND PROPERTY LINK_DEPENDS ${TORVELLE_WEB_LIBRARY})
target_link_options(torvelle_web PRIVATE
  --js-library ${TORVELLE_WEB_LIBRARY}
  -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2GB
  -sABORTING_MALLOC=0
  -sEXIT_RUNTIME=0
  -sENVIRONMENT=$<IF:$<BOOL:${TORVELLE_WEB_THREADS}>,web$<COMMA>worker,web>
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','ccall','cwrap','UTF8ToString','addRunDependency','removeRunDependency']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']")

# The page beside the program: its HTML, its script, the tab's icon and the help page.
set(TORVELLE_WEB_PAGE
  ${CMAKE_CURRENT_LIST_DIR}/page/index.html
  ${CMAKE_CURRENT_LIST_DIR}/page/torvelle_page.js
  ${CMAKE_CURRENT_LIST_DIR}/page/torvelle_page.css
  ${CMAKE_CURRENT_LIST_DIR}/page/gif_worker.js
  ${PROJECT_SOURCE_DIR}/res/icons/torvelle.svg)
add_custom_target(torvelle_web_page ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVELLE_WEB_OUT}/docs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TORVELLE_WEB_PAGE} ${TORVELLE_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/docs/torvelle.html
          ${TORVELLE_WEB_OUT}/docs
  DEPENDS ${TORVELLE_WEB_PAGE} ${PROJECT_SOURCE_DIR}/docs/torvelle.html
  COMMENT "The page")

# The GIF encoder of recordings, from npm at the version package-lock.json pins, installed in
# the build folder and served beside the page.
find_program(TORVELLE_NPM npm REQUIRED)
set(TORVELLE_NPM_DIR ${CMAKE_BINARY_DIR}/npm)
add_custom_command(OUTPUT ${TORVELLE_WEB_OUT}/gifenc.esm.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVELLE_NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/package.json
          ${CMAKE_CURRENT_LIST_DIR}/package-lock.json ${TORVELLE_NPM_DIR}
  COMMAND ${TORVELLE_NPM} ci --prefix ${TORVELLE_NPM_DIR} --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E copy ${TORVELLE_NPM_DIR}/node_modules/gifenc/dist/gifenc.esm.js
          ${TORVELLE_WEB_OUT}/gifenc.esm.js
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package.json ${CMAKE_CURRENT_LIST_DIR}/package-lock.json
  COMMENT "The GIF encoder (npm ci)")
add_custom_target(torvelle_web_gifenc ALL DEPENDS ${TORVELLE_WEB_OUT}/gifenc.esm.js)
