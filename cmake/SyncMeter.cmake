# The sync meter's programs (bench/sync_meter.sh runs them):
#   bench/sync_scene.cpp -> sync_scene (the show's frame loop, platform and music layer on a cue module)
#   bench/sync_probe.cpp -> sync_probe (watches the X screen and the sound server's sink on one clock)
pkg_check_modules(PULSE_SIMPLE IMPORTED_TARGET libpulse-simple)
pkg_check_modules(X11 IMPORTED_TARGET x11)

add_executable(sync_scene ${CMAKE_SOURCE_DIR}/bench/sync_scene.cpp)
target_link_libraries(sync_scene PRIVATE toolcommon showcore platform_sdl music_openmpt)

if(PULSE_SIMPLE_FOUND AND X11_FOUND)
  add_executable(sync_probe ${CMAKE_SOURCE_DIR}/bench/sync_probe.cpp)
  target_link_libraries(sync_probe PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::X11 Threads::Threads)
endif()
