# Targets of the show. Sources are picked up by folder, so a new file needs no edit here:
#   cmdline/                             -> cmdline (the command-line reader every program uses)
#   loop/ shell/ assets/ render/ scenes/ -> showcore (everything but the entry and the two seams)
#   platform/queue.cpp + a backend      -> platform_sdl (the real one) or platform_headless
#                                          (OSMesa, scripted ticks; tests and off-line tools)
#   music/openmpt_music.cpp             -> music_openmpt (libopenmpt, SDL audio, with
#   music/server_latency.cpp               the sound server's report of the stream)
#   music/scripted_music.cpp            -> music_scripted (position set by tests)
#   tools/rarpacker/ tools/musicwriter/ -> toolcommon (writers shared by the asset makers and tests)
#   tools/NAME/*.cpp                    -> executable NAME
#   tests/test_*.cpp                    -> one GoogleTest executable each; test_music_* files get
#                                          the real music layer, test_offline_* the off-line one
#                                          (music_offline, cmake/Capture.cmake), the others the
#                                          scripted one
#   bench/bench_*.cpp                   -> one executable each
find_package(Threads REQUIRED)

file(GLOB CMDLINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmdline/*.cpp)
add_library(cmdline STATIC ${CMDLINE_SOURCES})
target_include_directories(cmdline PUBLIC ${CMAKE_SOURCE_DIR})

file(GLOB SHOW_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/loop/*.cpp ${CMAKE_SOURCE_DIR}/shell/*.cpp ${CMAKE_SOURCE_DIR}/assets/*.cpp
  ${CMAKE_SOURCE_DIR}/render/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp)
list(REMOVE_ITEM SHOW_CORE_SOURCES ${CMAKE_SOURCE_DIR}/shell/main.cpp)
add_library(showcore STATIC ${SHOW_CORE_SOURCES})
target_include_directories(showcore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(showcore PUBLIC cmdline)
# showversion.h: the project's version (project() in CMakeLists.txt) for every --version.
configure_file(${CMAKE_SOURCE_DIR}/cmake/showversion.h.in ${CMAKE_BINARY_DIR}/generated/showversion.h @ONLY)
target_include_directories(showcore PUBLIC ${CMAKE_BINARY_DIR}/generated)

add_library(platform_common OBJECT platform/queue.cpp)
target_include_directories(platform_common PUBLIC ${CMAKE_SOURCE_DIR})

add_library(platform_sdl STATIC platform/sdl_platform.cpp $<TARGET_OBJECTS:platform_common>)
target_include_directories(platform_sdl PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_sdl PUBLIC PkgConfig::SDL2 OpenGL::OpenGL ${GLU_LIBRARY})

# OSMesa must come before GLU on the link line so that every gl* call, GLU's included,
# resolves to the off-screen implementation.
add_library(platform_headless STATIC platform/headless_platform.cpp $<TARGET_OBJECTS:platform_common>)
target_include_directories(platform_headless PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_headless PUBLIC PkgConfig::OSMESA ${GLU_LIBRARY})

# The song's positions over time, for starting the show part-way; every show build has it.
add_library(music_timeline STATIC music/song_timeline.cpp)
target_include_directories(music_timeline PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(music_timeline PUBLIC PkgConfig::OPENMPT)
target_link_libraries(showcore PUBLIC music_timeline)

add_library(music_openmpt STATIC music/openmpt_music.cpp music/server_latency.cpp)
target_include_directories(music_openmpt PUBLIC ${CMAKE_SOURCE_DIR})
# The sound server's client library is loaded at run time (music/server_latency.cpp), not linked.
target_link_libraries(music_openmpt PUBLIC PkgConfig::OPENMPT PkgConfig::SDL2 Threads::Threads ${CMAKE_DL_LIBS})

add_library(music_scripted STATIC music/scripted_music.cpp)
target_include_directories(music_scripted PUBLIC ${CMAKE_SOURCE_DIR})

add_executable(show shell/main.cpp)
target_link_libraries(show PRIVATE showcore platform_sdl music_openmpt)

set(SHOW_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(SHOW_SAMPLES_DIR ${CMAKE_SOURCE_DIR}/../shared/rar-samples)

set(TOOL_LIBRARY_DIRS rarpacker musicwriter icowriter)
file(GLOB TOOL_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/rarpacker/*.cpp
     ${CMAKE_SOURCE_DIR}/tools/musicwriter/*.cpp ${CMAKE_SOURCE_DIR}/tools/icowriter/*.cpp)
add_library(toolcommon STATIC ${TOOL_COMMON_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(toolcommon PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(toolcommon PUBLIC showcore)

# Everything an off-line program of ours may need, in link order.
set(SHOW_OFFLINE_LIBS toolcommon showcore platform_headless music_scripted
    PkgConfig::FREETYPE PkgConfig::ZLIB Threads::Threads)

file(GLOB TOOL_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${TOOL_DIRS})
  get_filename_component(tool ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT tool IN_LIST TOOL_LIBRARY_DIRS)
    file(GLOB tool_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(tool_sources)
      add_executable(${tool} ${tool_sources})
      target_link_libraries(${tool} PRIVATE ${SHOW_OFFLINE_LIBS})
    endif()
  endif()
endforeach()

include(cmake/Assets.cmake OPTIONAL)

if(SHOW_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.cpp)
  file(GLOB TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(testsupport STATIC ${TEST_SUPPORT} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(testsupport PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(testsupport PUBLIC toolcommon showcore GTest::gtest)
  foreach(src ${TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    if(name MATCHES "^test_music")
      set(music_lib music_openmpt)
    elseif(name MATCHES "^test_offline")
      set(music_lib music_offline)
    else()
      set(music_lib music_scripted)
    endif()
    target_link_libraries(${name} PRIVATE testsupport toolcommon showcore platform_headless ${music_lib}
      GTest::gtest_main PkgConfig::FREETYPE PkgConfig::ZLIB Threads::Threads)
    target_compile_definitions(${name} PRIVATE
      SHOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SHOW_SAMPLES_DIR="${SHOW_SAMPLES_DIR}"
      SHOW_DATA_DIR="${SHOW_DATA_DIR}" SHOW_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy")
  endforeach()
  # The browser build's GL layer on a stand-in for WebGL of the test's own: no GL library.
  add_executable(test_gl_layer ${CMAKE_SOURCE_DIR}/tests/webgl/test_gl_layer.cpp
    ${CMAKE_SOURCE_DIR}/platform/webgl/gl_layer.cpp)
  target_include_directories(test_gl_layer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(test_gl_layer PRIVATE GTest::gtest_main)
  gtest_discover_tests(test_gl_layer DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  include(cmake/ScriptTests.cmake OPTIONAL)
endif()

if(SHOW_BENCH)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${SHOW_OFFLINE_LIBS})
    target_compile_definitions(${name} PRIVATE
      SHOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SHOW_DATA_DIR="${SHOW_DATA_DIR}")
  endforeach()
  # The empty-frame anchor of bench/show_fps.sh: the real window and present path.
  add_executable(present_anchor bench/present_anchor.cpp)
  target_link_libraries(present_anchor PRIVATE showcore platform_sdl music_scripted)
endif()

include(cmake/Fuzz.cmake OPTIONAL)
include(cmake/Capture.cmake OPTIONAL)
if(SHOW_BENCH)
  include(cmake/SyncMeter.cmake)
endif()

include(cmake/Install.cmake OPTIONAL)
