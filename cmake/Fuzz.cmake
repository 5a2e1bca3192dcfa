# Fuzz targets: every fuzz/fuzz_*.cpp becomes an executable of its name, linked with the show's
# core and the headless layers.
#   SHOW_FUZZ=ON  libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer; the whole build
#                 is instrumented, so configure it with clang: CC=clang CXX=clang++
#                 (scripts/fuzz.sh does this in build-fuzz).
#   SHOW_FUZZ=OFF each target gets fuzz/standalone_main.cpp instead and runs its entry point
#                 over the files and directories named on its command line.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)

if(SHOW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SHOW_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Read at the end of this directory, so these reach every target, those defined above too.
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
endif()

foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(SHOW_FUZZ)
    add_executable(${name} ${src})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/standalone_main.cpp)
  endif()
  target_link_libraries(${name} PRIVATE showcore platform_headless music_scripted)
endforeach()
