# The Windows program, cross-built with cmake/mingw-w64-x86_64.cmake (scripts/windows.sh does
# it all): the show alone, as a GUI-subsystem executable linked statically against SDL2 and
# libopenmpt built from source, with its icon and version information as resources.
set(SHOW_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/../deps" CACHE PATH
  "Install prefix of the static SDL2 and libopenmpt (made by scripts/windows.sh)")
set(SHOW_ICON_FILE "" CACHE FILEPATH "The show's icon file, made by the icongen tool")
# The version of project() in CMakeLists.txt, as on Linux.
set(SHOW_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(SHOW_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(SHOW_VERSION_PATCH ${PROJECT_VERSION_PATCH})
configure_file(${CMAKE_SOURCE_DIR}/cmake/showversion.h.in ${CMAKE_BINARY_DIR}/generated/showversion.h @ONLY)

foreach(needed lib/libSDL2.a lib/libopenmpt.a include/SDL2/SDL.h include/libopenmpt/libopenmpt.h)
  if(NOT EXISTS ${SHOW_WINDOWS_DEPS}/${needed})
    message(FATAL_ERROR "No ${SHOW_WINDOWS_DEPS}/${needed}: build the libraries with scripts/windows.sh")
  endif()
endforeach()
if(NOT EXISTS "${SHOW_ICON_FILE}")
  message(FATAL_ERROR "SHOW_ICON_FILE must name the icon made by icongen")
endif()

enable_language(RC)
# The warning options are for the compilers, not for the resource compiler.
get_directory_property(show_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
foreach(option ${show_compile_options})
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:${option}>)
endforeach()
find_package(Threads REQUIRED)

file(GLOB SHOW_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/loop/*.cpp ${CMAKE_SOURCE_DIR}/shell/*.cpp ${CMAKE_SOURCE_DIR}/assets/*.cpp
  ${CMAKE_SOURCE_DIR}/render/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp ${CMAKE_SOURCE_DIR}/cmdline/*.cpp)
configure_file(${CMAKE_SOURCE_DIR}/platform/show.rc.in ${CMAKE_BINARY_DIR}/show.rc @ONLY)

add_executable(show WIN32 ${SHOW_SOURCES}
  platform/queue.cpp platform/sdl_platform.cpp platform/windows_console.cpp
  music/openmpt_music.cpp music/server_latency.cpp music/song_timeline.cpp
  ${CMAKE_BINARY_DIR}/show.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/show.rc PROPERTIES OBJECT_DEPENDS ${SHOW_ICON_FILE})
target_include_directories(show PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
  ${SHOW_WINDOWS_DEPS}/include ${SHOW_WINDOWS_DEPS}/include/SDL2)
# The music layer's SDL is only its audio; SDL's own WinMain is not used.
target_compile_definitions(show PRIVATE SDL_MAIN_HANDLED)
# -static: no libstdc++, libgcc or winpthread DLLs beside the program. -s: no symbols. No link
# time in the PE header: two builds of one commit give the same bytes.
target_link_options(show PRIVATE -static -s -Wl,--no-insert-timestamp)
target_link_libraries(show PRIVATE
  ${SHOW_WINDOWS_DEPS}/lib/libopenmpt.a ${SHOW_WINDOWS_DEPS}/lib/libSDL2.a
  opengl32 glu32 gdi32 winmm imm32 ole32 oleaut32 version setupapi uuid cfgmgr32 rpcrt4
  Threads::Threads)

# The sync meter's cue scene (bench/sync_scene.cpp) for Windows, built only when asked for
# (`cmake --build build-windows/show --target sync_scene`): bench/sync_meter.sh plays it under
# Wine to measure the Windows build's sound drivers. Its figures go to stdout, where the meter
# reads them (the console code attaches it to the meter's redirection).
set(SYNC_SCENE_SOURCES ${SHOW_SOURCES})
list(REMOVE_ITEM SYNC_SCENE_SOURCES ${CMAKE_SOURCE_DIR}/shell/main.cpp)
file(GLOB SYNC_SCENE_WRITER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/musicwriter/*.cpp)
add_executable(sync_scene EXCLUDE_FROM_ALL bench/sync_scene.cpp ${SYNC_SCENE_SOURCES} ${SYNC_SCENE_WRITER_SOURCES}
  platform/queue.cpp platform/sdl_platform.cpp platform/windows_console.cpp
  music/openmpt_music.cpp music/server_latency.cpp music/song_timeline.cpp)
target_include_directories(sync_scene PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
  ${SHOW_WINDOWS_DEPS}/include ${SHOW_WINDOWS_DEPS}/include/SDL2)
target_compile_definitions(sync_scene PRIVATE SDL_MAIN_HANDLED)
target_link_options(sync_scene PRIVATE -static)
target_link_libraries(sync_scene PRIVATE
  ${SHOW_WINDOWS_DEPS}/lib/libopenmpt.a ${SHOW_WINDOWS_DEPS}/lib/libSDL2.a
  opengl32 glu32 gdi32 winmm imm32 ole32 oleaut32 version setupapi uuid cfgmgr32 rpcrt4
  Threads::Threads)
