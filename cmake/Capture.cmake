# capture: the show rendered off line to a video file, from the same shell, scenes and assets.
#   music/offline_music.cpp  -> music_offline (libopenmpt, no device; advanced by the caller)
#   capture/*.cpp            -> executable capture (headless OSMesa platform, music_offline)
#   capture/tests/test_*.cpp -> one GoogleTest executable each, on music_offline
#   tests/script/capture_*.sh -> script tests of the program, run through ffprobe
add_library(music_offline STATIC ${CMAKE_SOURCE_DIR}/music/offline_music.cpp)
target_include_directories(music_offline PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(music_offline PUBLIC PkgConfig::OPENMPT)

file(GLOB CAPTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/capture/*.cpp)
set(CAPTURE_LIB_SOURCES ${CAPTURE_SOURCES})
list(REMOVE_ITEM CAPTURE_LIB_SOURCES ${CMAKE_SOURCE_DIR}/capture/main.cpp)
add_library(capturecore STATIC ${CAPTURE_LIB_SOURCES})
target_include_directories(capturecore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(capturecore PUBLIC cmdline PkgConfig::ZLIB)

add_executable(capture ${CMAKE_SOURCE_DIR}/capture/main.cpp)
target_compile_definitions(capture PRIVATE SHOW_VERSION="${PROJECT_VERSION}")
target_link_libraries(capture PRIVATE capturecore showcore platform_headless music_offline
  PkgConfig::ZLIB Threads::Threads)
# The assets are made next to the program (build/data), where capture looks for them first.
if(TARGET assets)
  add_dependencies(capture assets)
endif()

if(SHOW_TESTS)
  file(GLOB CAPTURE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/capture/tests/test_*.cpp)
  foreach(src ${CAPTURE_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE capturecore testsupport toolcommon showcore platform_headless
      music_offline GTest::gtest_main PkgConfig::ZLIB Threads::Threads)
    target_compile_definitions(${name} PRIVATE SHOW_DATA_DIR="${SHOW_DATA_DIR}"
      CAPTURE_PROGRAM="$<TARGET_FILE:capture>")
    add_dependencies(${name} capture)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endforeach()

  file(GLOB CAPTURE_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/script/capture_*.sh)
  foreach(script ${CAPTURE_SCRIPT_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME ${name} COMMAND bash ${script} $<TARGET_FILE:capture> ${SHOW_DATA_DIR})
    # Exit code 77: ffmpeg is not installed.
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()
