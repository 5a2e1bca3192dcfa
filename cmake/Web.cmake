# The browser program, built with emscripten (scripts/web.sh does it all): the show alone, as
# show.js and show.wasm for the page web/index.html, linked statically against libopenmpt built
# from source; and its sound's renderer, show-music.js and show-music.wasm, a Web Worker with
# libopenmpt of its own that feeds the page's AudioWorkletProcessor (show-worklet.js, from
# music/web_worklet.js). The core's GL 1.1 calls go to the GL layer in platform/webgl/, which
# draws them with WebGL.
set(SHOW_WEB_DEPS "${CMAKE_BINARY_DIR}/../deps" CACHE PATH
  "Install prefix of the static libopenmpt (made by scripts/web.sh)")
set(SHOW_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(SHOW_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(SHOW_VERSION_PATCH ${PROJECT_VERSION_PATCH})
configure_file(${CMAKE_SOURCE_DIR}/cmake/showversion.h.in ${CMAKE_BINARY_DIR}/generated/showversion.h @ONLY)

foreach(needed lib/libopenmpt.a include/libopenmpt/libopenmpt.h)
  if(NOT EXISTS ${SHOW_WEB_DEPS}/${needed})
    message(FATAL_ERROR "No ${SHOW_WEB_DEPS}/${needed}: build the libraries with scripts/web.sh")
  endif()
endforeach()

# libopenmpt is built with exceptions, so that a damaged module is an error and not the end of
# the program: the program is linked with them. The show's own code is compiled without: with
# them every call in a scope that needs a clean-up goes through a JavaScript wrapper, and a
# frame loop below such a wrapper could not give control back to the browser (Asyncify).

file(GLOB SHOW_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/loop/*.cpp ${CMAKE_SOURCE_DIR}/shell/*.cpp ${CMAKE_SOURCE_DIR}/assets/*.cpp
  ${CMAKE_SOURCE_DIR}/render/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp ${CMAKE_SOURCE_DIR}/cmdline/*.cpp)
add_library(showcore_web OBJECT ${SHOW_CORE_SOURCES})
target_include_directories(showcore_web PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
  ${SHOW_WEB_DEPS}/include)
target_compile_options(showcore_web PRIVATE -include ${CMAKE_SOURCE_DIR}/platform/webgl/gl_names.h)

add_executable(show $<TARGET_OBJECTS:showcore_web>
  platform/queue.cpp platform/web_platform.cpp platform/webgl/gl_layer.cpp
  music/web_music.cpp music/song_timeline.cpp)
target_include_directories(show PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
  ${SHOW_WEB_DEPS}/include)
target_link_libraries(show PRIVATE ${SHOW_WEB_DEPS}/lib/libopenmpt.a)
set_target_properties(show PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/music/web_audio.js)
# Asyncify: the show gives control back to the browser at every swap (showWaitForFrame), while
# its frame loop waits (emscripten_sleep) and, loaded, behind the page's start screen
# (showWaitForViewer); calls through function pointers never wait, so they are left as they
# are. One program per play: the page makes a new instance (createShow) for "play again", with
# a fresh canvas and the data written into its files, and starts it behind the end screen.
target_link_options(show PRIVATE
  -fexceptions
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['showWaitForFrame','showWaitForViewer','emscripten_sleep']"
  -sASYNCIFY_IGNORE_INDIRECT=1 -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1 -sEXPORT_NAME=createShow -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','ENV']"
  --js-library ${CMAKE_SOURCE_DIR}/music/web_audio.js
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2)

# The sound's renderer, a worker of its own (music/web_render_worker.js takes the page's orders).
# Compiled with exceptions like libopenmpt: a module it cannot render is an error, not the end
# of the worker.
add_executable(show-music music/web_render.cpp)
target_include_directories(show-music PRIVATE ${CMAKE_SOURCE_DIR} ${SHOW_WEB_DEPS}/include)
target_compile_options(show-music PRIVATE -fexceptions)
target_link_libraries(show-music PRIVATE ${SHOW_WEB_DEPS}/lib/libopenmpt.a)
set_target_properties(show-music PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/music/web_render_worker.js)
target_link_options(show-music PRIVATE
  -fexceptions -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']"
  --pre-js ${CMAKE_SOURCE_DIR}/music/web_render_worker.js)
